// The 7K family's frame parsers: MPEG-4 Visual (RFC 3016), AAC (RFC 3640), octet-aligned AMR (RFC 4867), and media that
// bring their DataPacket header in the RTP extension. They read the ReceivedRtp that comes with each packet.
#pragma once

#include "streaming/parsers/media_data_parser.h"

namespace korvane {

std::unique_ptr<FrameParser> SC_7K_CreateVideoParser(MediaDataParser& host);
std::unique_ptr<FrameParser> SC_7K_CreateAudioParser(MediaDataParser& host);

inline void SC_7K_RegisterParsers()
{
    MediaDataParser_Register(ParserType::RtpVideo, SC_7K_CreateVideoParser);
    MediaDataParser_Register(ParserType::RtpAmr, SC_7K_CreateAudioParser);
    MediaDataParser_Register(ParserType::RtpAac, SC_7K_CreateAudioParser);
}

} // namespace korvane
