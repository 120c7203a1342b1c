// The parser of a server's sysinfo.cgi answer: lines of key=value.
#include "foundation/base/text.h"
#include "foundation/packet/codec_id.h"
#include "foundation/sysinfo/models.h"
#include "foundation/sysinfo/sysinfo.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr size_t kLongestLine = 298;
constexpr size_t kModelLength = 20;
constexpr size_t kCameraCountIndex = 3;
constexpr size_t kNameLength = 32;
constexpr size_t kAccessNameLength = 256;
constexpr size_t kVersionDigits = 4;

struct NamedBit {
    std::string_view name;
    uint32_t bit;
};

// The servers' own names of codecs.
struct NamedCodec {
    std::string_view name;
    CodecId codec;
};

constexpr NamedCodec kVideoCodecs[] = {{"JPEG", CodecId::Jpeg}, {"H263", CodecId::H263}, {"MP4V", CodecId::Mpeg4}};
constexpr NamedCodec kAudioCodecs[] = {
    {"G722", CodecId::G7221}, {"G729", CodecId::G729A}, {"GAMR", CodecId::Gamr}, {"AAC4", CodecId::Aac}};
constexpr NamedBit kProtocols[] = {
    {"SG_JPEG_HTTP", 0x1},   {"MP_MJPEG_HTTP", 0x2},  {"3000_V_HTTP", 0x4},     {"3000_AV_TCP", 0x8},
    {"3000_AV_UDP", 0x10},   {"6000_AV_HTTP", 0x20},  {"6000_AV_UDP", 0x40},    {"6000_TALK_HTTP", 0x80},
    {"RTSP_RTP_UDP", 0x100}, {"RTSP_RTP_TCP", 0x200}, {"RTSP_RTP_HTTP", 0x400}, {"RTSP_RTP_MCAST", 0x800},
    {"RTP_MCAST", 0x1000},
};

constexpr std::pair<std::string_view, uint32_t TSysInfo::*> kNumberKeys[] = {
    {"Event", &TSysInfo::Event},
    {"RTSPPort", &TSysInfo::RTSPPort},
    {"CameraNumber", &TSysInfo::CameraNumber},
    {"UartNumber", &TSysInfo::UartNumber},
    {"DINumber", &TSysInfo::DINumber},
    {"DONumber", &TSysInfo::DONumber},
    {"MotionDetectionMethod", &TSysInfo::MotionDetectionMethod},
};

template <typename Visit>
void ForEachPair(std::string_view answer, Visit visit)
{
    while (!answer.empty()) {
        std::string_view line = TakeLine(answer);
        if (line.size() > kLongestLine || line.find('=') == std::string_view::npos)
            continue;
        const std::string_view key = Trim(TakeUntil(line, '='));
        visit(key, Trim(line));
    }
}

std::optional<uint32_t> OneDigit(std::string_view text, int base)
{
    return text.size() == 1 ? ParseNumber<uint32_t>(text, base) : std::nullopt;
}

void StoreNumber(std::string_view value, uint32_t& field)
{
    field = ParseNumber<uint32_t>(value).value_or(field);
}

// "0102" is version 1.2.
void StoreVersion(std::string_view value, uint32_t& field)
{
    if (const auto number = ParseNumber<uint32_t>(value); number && value.size() <= kVersionDigits)
        field = *number / 100 << 16 | *number % 100;
}

uint32_t ListBits(std::string_view list, std::span<const NamedBit> names)
{
    uint32_t bits = 0;
    while (!list.empty()) {
        const auto found = std::ranges::find(names, Trim(TakeUntil(list, ',')), &NamedBit::name);
        bits |= found == names.end() ? 0 : found->bit;
    }
    return bits;
}

CodecSet ListCodecs(std::string_view list, std::span<const NamedCodec> names)
{
    CodecSet codecs;
    while (!list.empty()) {
        const auto found = std::ranges::find(names, Trim(TakeUntil(list, ',')), &NamedCodec::name);
        if (found != names.end())
            codecs |= found->codec;
    }
    return codecs;
}

void StorePlain(std::string_view key, std::string_view value, TSysInfo& info)
{
    for (const auto& [name, field] : kNumberKeys) {
        if (key == name)
            StoreNumber(value, info.*field);
    }
    if (key == "HostName")
        info.HostName = value.substr(0, kNameLength);
    else if (key == "RTSPAccessName")
        info.RTSPAccessName = value.substr(0, kAccessNameLength);
    else if (key == "CapVersion")
        StoreVersion(value, info.CapVersion);
    else if (key == "VideoCodec")
        info.VideoCodec = ListCodecs(value, kVideoCodecs);
    else if (key == "AudioCodec")
        info.AudioCodec = ListCodecs(value, kAudioCodecs);
    else if (key == "StreamingProtocol")
        info.StreamingProtocol = ListBits(value, kProtocols);
}

// A model with one camera writes "Location" and "Preset5"; one with several "Location2" and "Preset2-5".
void StorePerCamera(std::string_view key, std::string_view value, uint32_t cameras, TSysInfo& info)
{
    const auto cameraOf = [cameras](std::string_view text, std::string_view name) -> std::optional<uint32_t> {
        if (cameras == 0 || !text.starts_with(name))
            return std::nullopt;
        if (cameras > 1)
            return OneDigit(text.substr(name.size()), 16);
        return text == name ? std::optional{0u} : std::nullopt;
    };
    if (const auto camera = cameraOf(key, "Location"))
        info.Location[*camera] = value.substr(0, kNameLength);
    if (const auto camera = cameraOf(key, "PTZEnabled"))
        StoreNumber(value, info.PTZEnabled[*camera]);

    const size_t suffix = cameras > 1 ? 2 : 1;
    if (key.size() < suffix || (cameras > 1 && key[key.size() - suffix] != '-'))
        return;
    const auto camera = cameraOf(key.substr(0, key.size() - suffix), "Preset");
    const auto number = OneDigit(key.substr(key.size() - 1), 10);
    if (camera && number)
        info.Preset[*camera][*number] = value.substr(0, kNameLength);
}

Result Parse(std::string_view answer, TSysInfo& info)
{
    info = {};
    info.PTZEnabled.fill(kSysInfoAbsent);
    info.CapVersion = info.Event = kSysInfoAbsent;
    info.CameraNumber = info.MotionDetectionMethod = 1;

    // The model decides how the other keys are spelled, wherever its line stands.
    std::string model;
    ForEachPair(answer, [&](std::string_view key, std::string_view value) {
        if (key == "Model")
            model = ShortenLongModelName(value).value_or(std::string{value}).substr(0, kModelLength);
    });
    const auto cameras = model.size() > kCameraCountIndex ? OneDigit({&model[kCameraCountIndex], 1}, 16) : std::nullopt;
    if (!cameras)
        return kFailed;
    info.Model = model;

    ForEachPair(answer, [&](std::string_view key, std::string_view value) {
        StorePlain(key, value, info);
        StorePerCamera(key, value, *cameras, info);
    });
    return kOk;
}

} // namespace

Result SysInfo_ParseSysInfo(std::string_view answer, TSysInfo* info)
{
    if (!info)
        return kErrNullArgument;
    return CatchOutOfMemory([&] { return Parse(answer.substr(0, answer.find('\0')), *info); });
}

} // namespace korvane
