// The built-in model tables. A name such as "KV7100-QNMR" gives the family in its third character and the number of
// cameras in its fourth. The "QM-" names stand for a whole family when the host, not the server, names the model.
#include "foundation/sysinfo/models.h"

#include "foundation/base/text.h"
#include "foundation/packet/codec_id.h"
#include "foundation/sysinfo/sysinfo.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr size_t kNormalNameLength = 11;
constexpr size_t kShortestLongName = 14;

enum DefaultProtocol : uint32_t { kHttp = 0, kTcp = 1, kUdp = 2 };
enum DefaultMedia : uint32_t { kVideoOnly = 2, kAudioAndVideo = 3 };

// What the models of one family have in common.
struct Family {
    const char* video;
    const char* rx = "";
    const char* tx = "";
    const char* quad = ""; // only models with several cameras have it
    const char* ptz = "/cgi-bin/camctrl.cgi";
    const char* preset = "/cgi-bin/admin/preset.cgi";
    const char* getDi = "/cgi-bin/getdi.cgi";
    const char* setDo = "/cgi-bin/setdo.cgi";
    uint32_t motionWindows = 3;
    const char* size = "0";
    uint32_t quality = 0;
    DefaultProtocol protocol = kUdp;
    uint32_t flag = 0;
};

constexpr Family k2K{.video = "/cgi-bin/video.jpg",
                     .quad = "/cgi-bin/videoall.jpg",
                     .ptz = "/cgi-bin/control.cgi",
                     .preset = "/cgi-bin/preset.cgi",
                     .motionWindows = 1,
                     .size = "2",
                     .quality = 3,
                     .protocol = kHttp};

constexpr Family Make3K(const char* video, DefaultProtocol protocol)
{
    return {.video = video,
            .preset = "/setup/preset.cgi",
            .getDi = "/setup/getdi.cgi",
            .setDo = "/setup/setdo.cgi",
            .size = "2",
            .quality = 2,
            .protocol = protocol,
            .flag = 2};
}

constexpr Family k3KSilent = Make3K("/cgi-bin/video.263", kHttp);
constexpr Family k3K = Make3K("/cgi-bin/video.vam", kUdp);
constexpr Family k456K{.video = "/cgi-bin/control.cgi",
                       .rx = "/cgi-bin/downstream.cgi",
                       .tx = "/cgi-bin/upstream.cgi",
                       .quad = "/cgi-bin/quad.cgi",
                       .flag = 3};
constexpr Family k7K{.video = "/live.sdp", .quad = "/cgi-bin/quad.cgi", .flag = 5};

constexpr CodecSet kSilent;
constexpr CodecSet kSpeech = CodecId::G7221 | CodecId::G729A;
constexpr CodecSet kAacAndAmr = CodecId::Aac | CodecId::Gamr;

struct Model {
    std::string_view name;
    const Family& family;
    uint32_t cameras, serialPorts, inputs, outputs;
    CodecSet videoCodecs, audioCodecs;
};

constexpr Model kModels[] = {
    {"KV2000-QNMR", k2K, 1, 1, 1, 1, CodecId::Jpeg, kSilent},
    {"KV2100-QNMR", k2K, 1, 1, 1, 1, CodecId::Jpeg, kSilent},
    {"KV2400-QNMR", k2K, 4, 2, 4, 4, CodecId::Jpeg, kSilent},
    {"KV3000-QNMR", k3K, 1, 1, 1, 1, CodecId::H263, kSpeech},
    {"KV3100-QNMR", k3K, 1, 1, 1, 1, CodecId::H263, kSpeech},
    {"KV3110-QNMR", k3KSilent, 1, 0, 1, 1, CodecId::H263, kSilent},
    {"KV4000-QNMR", k456K, 1, 1, 1, 1, CodecId::Mpeg4, kSpeech},
    {"KV4100-QNMR", k456K, 1, 0, 1, 1, CodecId::Mpeg4, kSpeech},
    {"KV5000-QNMR", k456K, 1, 1, 1, 1, CodecId::Mpeg4, kSpeech},
    {"KV5100-QNMR", k456K, 1, 1, 1, 1, CodecId::Mpeg4, kSpeech},
    {"KV6000-QNMR", k456K, 1, 1, 1, 1, CodecId::Mpeg4 | CodecId::Jpeg, kSpeech | kAacAndAmr},
    {"KV6100-QNMR", k456K, 1, 1, 1, 1, CodecId::Mpeg4 | CodecId::Jpeg, kSpeech | kAacAndAmr},
    {"KV6400-QNMR", k456K, 4, 2, 4, 4, CodecId::Mpeg4 | CodecId::Jpeg, kSpeech | kAacAndAmr},
    {"KV7000-QNMR", k7K, 1, 1, 1, 1, CodecId::Mpeg4, kAacAndAmr},
    {"KV7100-QNMR", k7K, 1, 1, 1, 1, CodecId::Mpeg4, kAacAndAmr},
    {"KV7400-QNMR", k7K, 4, 2, 4, 4, CodecId::Mpeg4 | CodecId::Jpeg, kAacAndAmr},
    {"QK5100-QNMR", k7K, 1, 0, 0, 0, CodecId::Mpeg4, kAacAndAmr}, // numbered like a 456K model, but speaks RTSP
    {"QM-D04-QNMR", k2K, 4, 2, 4, 4, CodecId::Jpeg, kSilent},
    {"QM-B02-QNMR", k3K, 1, 1, 1, 1, CodecId::H263, kSpeech},
    {"QM-C03-QNMR", k456K, 1, 1, 1, 1, CodecId::Mpeg4, kSpeech | kAacAndAmr},
    {"QM-A0x", k7K, 1, 1, 1, 1, CodecId::Mpeg4, kAacAndAmr},
    {"QM-A01", k7K, 1, 1, 1, 1, CodecId::Mpeg4, kAacAndAmr},
    {"QM-E0x-KESH", k7K, 1, 0, 0, 0, CodecId::Mpeg4, kAacAndAmr},
};

struct NamePair {
    std::string_view prefix;
    std::string_view name;
};

// Every model answers to its own first six characters; these are sold under further numbers.
constexpr NamePair kAliases[] = {
    {"KV210", "KV2100-QNMR"}, {"KV240", "KV2400-QNMR"}, {"KV310", "KV3100-QNMR"}, {"KV311", "KV3110-QNMR"},
    {"KV410", "KV4100-QNMR"}, {"KV510", "KV5100-QNMR"}, {"KV610", "KV6100-QNMR"}, {"KV640", "KV6400-QNMR"},
    {"KV710", "KV7100-QNMR"}, {"KV740", "KV7400-QNMR"}, {"QK510", "QK5100-QNMR"},
};

constexpr NamePair kLongNames[] = {{"KORVSRV24", "KV2400"}, {"KORVCAM61", "KV6100"}, {"KORVCAM71", "KV7100"}};

constexpr NamePair kFamilyNames[] = {{"QM-A", "7"}, {"QM-B", "3"}, {"QM-C", "6"}, {"QM-D", "2"}, {"QM-E", "7"}};

const NamePair* FindPrefix(std::span<const NamePair> table, std::string_view name)
{
    const auto row = std::ranges::find_if(table, [&](auto& pair) { return StartsWithNoCase(name, pair.prefix); });
    return row == table.end() ? nullptr : &*row;
}

const Model* FindModel(std::string_view name)
{
    if (const NamePair* alias = FindPrefix(kAliases, name))
        name = alias->name;
    const Model* model = std::ranges::find_if(
        kModels, [&](const Model& row) { return StartsWithNoCase(name, row.name.substr(0, kModelKeyLength)); });
    return model == std::end(kModels) ? nullptr : model;
}

TServerDesc Describe(const Model& model, std::string_view name)
{
    const Family& family = model.family;
    return {
        .ServerName = std::string{name.substr(0, kServerNameLength)},
        .CamNum = model.cameras,
        .ComNum = model.serialPorts,
        .DiNum = model.inputs,
        .DoNum = model.outputs,
        .VideoCodec = model.videoCodecs,
        .AudioCodec = model.audioCodecs,
        .VideoUrl = family.video,
        .RxUrl = family.rx,
        .TxUrl = family.tx,
        .QuadUrl = model.cameras > 1 ? family.quad : "",
        .PtzUrl = family.ptz,
        .RecallUrl = "/cgi-bin/recall.cgi",
        .PresetUrl = family.preset,
        .GetDiUrl = model.inputs ? family.getDi : "",
        .SetDoUrl = model.outputs ? family.setDo : "",
        .UartUrl = model.serialPorts ? "/cgi-bin/senddata.cgi" : "",
        .MDWinNum = family.motionWindows,
        .DefaultVSize = family.size,
        .DefaultQuality = family.quality,
        .DefaultProtocol = family.protocol,
        .DefaultMediaType = !model.audioCodecs.Empty() ? kAudioAndVideo : kVideoOnly,
        .Flag = family.flag,
    };
}

} // namespace

std::optional<std::string> ShortenLongModelName(std::string_view model)
{
    const NamePair* row = FindPrefix(kLongNames, model);
    if (!row)
        return std::nullopt;
    return std::string{row->name}.append(model.substr(row->prefix.size()));
}

char SysInfo_FamilyDigit(std::string_view model)
{
    if (const NamePair* row = FindPrefix(kFamilyNames, model))
        return row->name[0];
    return model.size() > 2 ? model[2] : '\0';
}

Result SysInfo_NormalizeModelName(std::string_view model, std::string* name)
{
    if (!name)
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        const auto shortened = model.size() >= kShortestLongName ? ShortenLongModelName(model) : std::nullopt;
        if (!shortened && (model.size() < kNormalNameLength || !FindModel(model)))
            return kFailed;
        *name = shortened.value_or(std::string{model}).substr(0, kNormalNameLength);
        return kOk;
    });
}

Result SysInfo_LookupServerDesc(std::string_view name, TServerDesc* desc)
{
    if (!desc)
        return kErrNullArgument;
    const Model* model = FindModel(name);
    if (!model)
        return kFailed;
    return CatchOutOfMemory([&] {
        *desc = Describe(*model, name);
        return kOk;
    });
}

Result SysInfo_GetServerDesc(std::string_view model, TServerDesc* desc)
{
    std::string name;
    const Result result = SysInfo_NormalizeModelName(model, &name);
    return result == kOk ? SysInfo_LookupServerDesc(name, desc) : result;
}

Result SysInfo_OverrideDesc(const TSysInfo& info, TServerDesc* desc, uint32_t mask)
{
    if (!desc)
        return kErrNullArgument;
    const auto take = [mask](uint32_t bit, uint32_t value, uint32_t& field) {
        if ((mask & bit) && value != 0)
            field = value;
    };
    take(kSysInfoCameraNumber, info.CameraNumber, desc->CamNum);
    take(kSysInfoDiNumber, info.DINumber, desc->DiNum);
    take(kSysInfoDoNumber, info.DONumber, desc->DoNum);
    const auto takeCodecs = [mask](uint32_t bit, CodecSet value, CodecSet& field) {
        if ((mask & bit) && !value.Empty())
            field = value;
    };
    takeCodecs(kSysInfoVideoCodec, info.VideoCodec, desc->VideoCodec);
    takeCodecs(kSysInfoAudioCodec, info.AudioCodec, desc->AudioCodec);
    return CatchOutOfMemory([&] {
        if ((mask & kSysInfoAccessName) && !info.RTSPAccessName.empty())
            desc->VideoUrl = ("/" + info.RTSPAccessName).substr(0, kServerUrlLength);
        return kOk;
    });
}

Result SysInfo_DescFromSysInfo(const TSysInfo& info, TServerDesc* desc, uint32_t mask)
{
    return CatchOutOfMemory([&] {
        const std::string series = FindPrefix(kFamilyNames, info.Model) ? "KV" : info.Model.substr(0, 2);
        const Result result = SysInfo_LookupServerDesc(series + SysInfo_FamilyDigit(info.Model) + "000", desc);
        if (result != kOk)
            return result;
        desc->ServerName = info.Model.substr(0, kModelKeyLength);
        return SysInfo_OverrideDesc(info, desc, mask);
    });
}

} // namespace korvane
