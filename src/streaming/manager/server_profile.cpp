#include "streaming/manager/server_profile.h"

#include "streaming/client/streamingclient.h"

namespace korvane {
namespace {

constexpr CodecSet kProfileVideoCodecs = CodecId::Jpeg | CodecId::H263 | CodecId::Mpeg4;
constexpr CodecSet kProfileAudioCodecs = CodecId::G7221 | CodecId::G729A | CodecId::Aac | CodecId::Gamr;

struct NamedSize {
    std::string_view name;
    PictureSize size;
};

constexpr NamedSize k2KSizes[] = {
    {"1", {176, 144}}, {"2", {352, 288}}, {"3", {704, 576}}, {"4", {352, 288}}, {"5", {704, 576}},
};

constexpr NamedSize k3KSizes[] = {
    {"CIF", {352, 288}},  {"QCIF2", {352, 288}}, {"SIF", {352, 240}},  {"QSIF2", {352, 240}},
    {"QCIF", {176, 144}}, {"QSIF", {176, 120}},  {"CIF2", {704, 576}}, {"SIF2", {704, 480}},
    {"CMS", {320, 240}},  {"QCMS2", {320, 240}}, {"CMS2", {640, 480}}, {"QCMS", {160, 120}},
};
constexpr PictureSize kOther3KSize{352, 240};

PictureSize SizeNamed(std::span<const NamedSize> sizes, std::string_view name, PictureSize otherwise)
{
    const auto found = std::ranges::find(sizes, name, &NamedSize::name);
    return found == sizes.end() ? otherwise : found->size;
}

} // namespace

ServerFamily StreamMgr_FamilyFromModel(std::string_view model, bool jpegOnly, CodecSet audioCodecs)
{
    if (model.starts_with(kUndetectableModel))
        return ServerFamily::Server7K;
    const ServerFamily rtspModel = jpegOnly ? ServerFamily::Server2K : ServerFamily::Server7K;
    switch (SysInfo_FamilyDigit(model)) {
    case '2': return ServerFamily::Server2K;
    case '3': return !audioCodecs.Empty() ? ServerFamily::Server3K : ServerFamily::Server3KVideoOnly;
    case '4':
    case '5':
    case '6': return model.starts_with("QK") ? rtspModel : ServerFamily::Server456K;
    case '7': return rtspModel;
    default: return ServerFamily::Unknown;
    }
}

TStreamMgrServerProfile StreamMgr_ProfileFromDesc(const TServerDesc& desc, bool jpegOnly)
{
    return {.defaultSize = desc.DefaultVSize,
            .defaultQuality = desc.DefaultQuality,
            .defaultProtocol = static_cast<StreamProtocol>(desc.DefaultProtocol),
            .defaultMedia = desc.DefaultMediaType,
            .videoCodecs = desc.VideoCodec & kProfileVideoCodecs,
            .audioCodecs = desc.AudioCodec & kProfileAudioCodecs,
            .family = StreamMgr_FamilyFromModel(desc.ServerName, jpegOnly, desc.AudioCodec),
            .videoUrl = desc.VideoUrl,
            .txUrl = desc.TxUrl,
            .rxUrl = desc.RxUrl,
            .model = desc.ServerName};
}

std::optional<TStreamMgrServerProfile> StreamMgr_LookupProfile(std::string_view model)
{
    TServerDesc desc;
    if (Failed(SysInfo_LookupServerDesc(model, &desc)))
        return std::nullopt;
    return StreamMgr_ProfileFromDesc(desc, false);
}

std::vector<CodecId> StreamMgr_ChooseCodecs(CodecSet offered, std::span<const CodecId> preferred)
{
    std::vector<CodecId> chosen;
    const auto take = [&](CodecId codec) {
        if (offered.Has(codec) && chosen.size() < kScMaxCodecs)
            chosen.push_back(codec);
        offered = offered.Without(codec);
    };
    std::ranges::for_each(preferred, take);
    // Then what is left, one bit at a time.
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        take(CodecFromWire(bit));
    return chosen;
}

PictureSize StreamMgr_ResolutionToSize(std::string_view name, ServerFamily family)
{
    if (family == ServerFamily::Server2K)
        return SizeNamed(k2KSizes, name, {});
    if (family == ServerFamily::Server3K || family == ServerFamily::Server3KVideoOnly)
        return SizeNamed(k3KSizes, name, kOther3KSize);
    return {};
}

} // namespace korvane
