// The 3K family's media parsers. The video parser cuts a continuous H.263 stream into pictures; the audio parser joins
// units of 20 ms into frames of 80 ms. Except over HTTP, every buffer carries a TBrevantPacketInfo.
#pragma once

#include "streaming/parsers/media_data_parser.h"

namespace korvane {

std::unique_ptr<FrameParser> Parser3K_CreateVideo(MediaDataParser& host);
std::unique_ptr<FrameParser> Parser3K_CreateAudio(MediaDataParser& host);

inline void SC_3K_RegisterParsers()
{
    MediaDataParser_Register(ParserType::Video3KStream, Parser3K_CreateVideo);
    MediaDataParser_Register(ParserType::Video3KPackets, Parser3K_CreateVideo);
    MediaDataParser_Register(ParserType::Audio3KG7221, Parser3K_CreateAudio);
    MediaDataParser_Register(ParserType::Audio3KG729, Parser3K_CreateAudio);
}

} // namespace korvane
