// What TMX/1.0 calls the protocol and the codecs, for both the composers and the parser.
#pragma once

#include "foundation/packet/codec_id.h"

#include <string_view>

namespace korvane {

inline constexpr std::string_view kTmxVersion = "TMX/1.0";

struct TmxCodecName {
    uint32_t codec;
    std::string_view type;
    std::string_view subtype;
};

inline constexpr TmxCodecName kTmxCodecNames[] = {
    {kCodecG7221, "audio", "g7221"}, {kCodecG729A, "audio", "g729"}, {kCodecAac, "audio", "aac"},
    {kCodecJpeg, "video", "jpeg"},   {kCodecH263, "video", "h263"},  {kCodecMpeg4, "video", "mp4v"},
};

} // namespace korvane
