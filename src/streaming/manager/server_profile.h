// What a model name says about a server: its family, its defaults, its codecs and its picture sizes. Pure functions.
#pragma once

#include "foundation/probe/frame_probe.h"
#include "foundation/sysinfo/sysinfo.h"
#include "streaming/client/stream_types.h"

#include <optional>
#include <span>
#include <vector>

namespace korvane {

// Models whose names begin like this are RTSP servers without description pages.
inline constexpr std::string_view kUndetectableModel = "QM-E0x-KESH";

struct TStreamMgrServerProfile {
    std::string defaultSize;
    uint32_t defaultQuality = 0;
    StreamProtocol defaultProtocol = StreamProtocol::Http;
    uint32_t defaultMedia = 0;
    CodecSet videoCodecs;
    CodecSet audioCodecs;
    ServerFamily family = ServerFamily::Unknown;
    std::string videoUrl;
    std::string txUrl;
    std::string rxUrl;
    std::string model;
};

// Such a server is described by its parameter pages, and its texts are UTF-8.
constexpr bool StreamMgr_IsNewCapVersion(uint32_t capVersion)
{
    constexpr uint32_t kVersion1 = 0x10000;
    return capVersion != kSysInfoAbsent && (capVersion == 0 || capVersion > kVersion1);
}

// An RTSP model that sends only JPEG is reached like a 2K server.
ServerFamily StreamMgr_FamilyFromModel(std::string_view model, bool jpegOnly, CodecSet audioCodecs);
TStreamMgrServerProfile StreamMgr_ProfileFromDesc(const TServerDesc& desc, bool jpegOnly);
// From the built-in table.
std::optional<TStreamMgrServerProfile> StreamMgr_LookupProfile(std::string_view model);

// The offered codecs, the preferred ones first and the others by rising identifier; at most five.
std::vector<CodecId> StreamMgr_ChooseCodecs(CodecSet offered, std::span<const CodecId> preferred);

// 0 by 0 when the name says nothing in that family.
PictureSize StreamMgr_ResolutionToSize(std::string_view name, ServerFamily family);

} // namespace korvane
