// What TMX/1.0 calls the protocol and the codecs, for both the composers and the parser.
#pragma once

#include "foundation/packet/codec_id.h"

#include <string_view>

namespace korvane {

inline constexpr std::string_view kTmxVersion = "TMX/1.0";

struct TmxCodecName {
    CodecId codec;
    std::string_view type;
    std::string_view subtype;
};

inline constexpr TmxCodecName kTmxCodecNames[] = {
    {CodecId::G7221, "audio", "g7221"}, {CodecId::G729A, "audio", "g729"}, {CodecId::Aac, "audio", "aac"},
    {CodecId::Jpeg, "video", "jpeg"},   {CodecId::H263, "video", "h263"},  {CodecId::Mpeg4, "video", "mp4v"},
};

} // namespace korvane
