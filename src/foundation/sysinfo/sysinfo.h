// Server descriptions: what a model can do and where its CGI pages are, from the built-in tables, from the server's
// own sysinfo.cgi answer, or from the Data.xml cache. Plain functions over records that the caller owns; any thread.
#pragma once

#include "foundation/base/result.h"
#include "foundation/packet/codec_id.h"

#include <array>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr size_t kServerNameLength = 19;
inline constexpr size_t kServerUrlLength = 39;

struct TServerDesc {
    std::string ServerName;
    uint32_t CamNum = 0;
    uint32_t ComNum = 0;
    uint32_t DiNum = 0;
    uint32_t DoNum = 0;
    CodecSet VideoCodec;
    CodecSet AudioCodec;
    std::string VideoUrl; // a URL is empty when the model has no such page
    std::string RxUrl;
    std::string TxUrl;
    std::string QuadUrl;
    std::string PtzUrl;
    std::string RecallUrl;
    std::string PresetUrl;
    std::string GetDiUrl;
    std::string SetDoUrl;
    std::string UartUrl;
    uint32_t MDWinNum = 0;
    std::string DefaultVSize;
    uint32_t DefaultQuality = 0;
    uint32_t DefaultProtocol = 0;  // 0 HTTP, 1 TCP, 2 UDP
    uint32_t DefaultMediaType = 0; // bit 0 audio, bit 1 video
    uint32_t Flag = 0;

    bool operator==(const TServerDesc&) const = default;
};

inline constexpr size_t kSysInfoCameras = 16;
inline constexpr size_t kSysInfoPresets = 20;
// PTZEnabled, CapVersion and Event when the answer does not give them.
inline constexpr uint32_t kSysInfoAbsent = 0xFFFFFFFF;

struct TSysInfo {
    std::string Model;
    std::string HostName;
    std::array<std::string, kSysInfoCameras> Location;
    std::array<std::array<std::string, kSysInfoPresets>, kSysInfoCameras> Preset;
    std::string RTSPAccessName;
    std::array<uint32_t, kSysInfoCameras> PTZEnabled{};
    uint32_t CapVersion = 0; // major << 16 | minor
    uint32_t Event = 0;
    uint32_t RTSPPort = 0;
    uint32_t CameraNumber = 0;
    uint32_t UartNumber = 0;
    uint32_t DINumber = 0;
    uint32_t DONumber = 0;
    CodecSet VideoCodec;
    CodecSet AudioCodec;
    uint32_t MotionDetectionMethod = 0;
    uint32_t StreamingProtocol = 0;
};

// Which of a TSysInfo's values replace those of a description.
inline constexpr uint32_t kSysInfoAccessName = 0x8;
inline constexpr uint32_t kSysInfoCameraNumber = 0x100;
inline constexpr uint32_t kSysInfoDiNumber = 0x400;
inline constexpr uint32_t kSysInfoDoNumber = 0x800;
inline constexpr uint32_t kSysInfoVideoCodec = 0x1000;
inline constexpr uint32_t kSysInfoAudioCodec = 0x2000;
inline constexpr uint32_t kSysInfoAllFields = 0xFFFFFFFF;

// The character that names a model's family, '2' to '7' for ours; 0 for a name that is too short.
char SysInfo_FamilyDigit(std::string_view model);

// -1 without a Model line whose fourth character (the camera count) is a hexadecimal digit.
Result SysInfo_ParseSysInfo(std::string_view answer, TSysInfo* info);

// A known name cut to its 11 characters. Shorter names are unknown here and to SysInfo_GetServerDesc, but
// SysInfo_LookupServerDesc finds them. All three return -1 for an unknown name and then leave the output alone.
Result SysInfo_NormalizeModelName(std::string_view model, std::string* name);
Result SysInfo_LookupServerDesc(std::string_view name, TServerDesc* desc);
Result SysInfo_GetServerDesc(std::string_view model, TServerDesc* desc);

// Replaces the fields named by the mask with the server's values where those are not empty or 0.
Result SysInfo_OverrideDesc(const TSysInfo& info, TServerDesc* desc, uint32_t mask);
// The generic description of the model's family with those replacements, named by the model's first six characters.
Result SysInfo_DescFromSysInfo(const TSysInfo& info, TServerDesc* desc, uint32_t mask);

struct TSysInfoQuery {
    uint16_t port = 80;
    bool secure = false; // by HTTPS
    bool ignoreCertificate = false;
    bool useFixedPassword = false;
    std::string fixedPassword; // see NetClientOption::FixedPassword
    std::string host;
    std::string password;
    std::string user;
    std::string proxy;
    std::string proxyBypass;
};

// Windows only; these two block for up to 20 seconds. Failures are -1, the cache's codes or NetClient's.
Result SysInfo_FetchSysInfo(const TSysInfoQuery& query, TSysInfo* info);
// From the cache, else from the server (which must be of that model), and then into the cache.
Result SysInfo_QueryServerDesc(const TSysInfoQuery& query, std::string_view model, TServerDesc* desc);

// The cache is Data.xml in the current directory, keyed by a model's first six characters.
inline constexpr Result kSysInfoNotCached{-2}; // -1 means that there is no readable cache
Result SysInfo_FindInCache(std::string_view model, TServerDesc* desc);
// Also 0 when nothing was stored: the entry exists or has no room, or the file is somebody else's.
Result SysInfo_StoreInCache(const TServerDesc& desc);

} // namespace korvane
