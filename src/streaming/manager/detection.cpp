// Asks a server of unknown family about itself: sysinfo.cgi first, and a getparam.cgi page where that is missing or
// says too little. Each answer is dealt with on the HTTP client's thread, which then asks on or connects.
#include "foundation/base/text.h"
#include "foundation/packet/codec_id.h"
#include "streaming/manager/connection.h"

#include <utility>

namespace korvane {
namespace {

constexpr size_t kShortModelLength = 11;
constexpr size_t kMaxModel = 20;
constexpr size_t kMaxHostName = 32;
constexpr size_t kMaxAccessName = 255;
constexpr size_t kMaxSerialNumber = 63;
constexpr std::string_view kDefaultRtspUrl = "/live.sdp";
constexpr uint32_t kDefaultRtspPort = 554;

std::string_view PathOf(DetectionPage page)
{
    switch (page) {
    case DetectionPage::SysInfo: return "/cgi-bin/sysinfo.cgi";
    case DetectionPage::AdminParams: return "/cgi-bin/admin/getparam.cgi?network.accessname&network.rtspport";
    default:
        return "/cgi-bin/viewer/getparam.cgi?system_info_modelname&system_hostname&videoin&network_rtsp&network_rtsp"
               "&system_info_serialnumber&network_sip_port&network_rtsp_port&network_http";
    }
}

// What sysinfo.cgi says about these models is not to be checked against the built-in table.
bool IsUnlistedModel(std::string_view model)
{
    return model.find("QK") != model.npos;
}

uint16_t PortOf(std::string_view text)
{
    const int number = LeadingNumber(text);
    return number > 0 && number <= UINT16_MAX ? static_cast<uint16_t>(number) : 0;
}

std::string UrlOf(std::string_view accessName)
{
    return accessName.empty() ? "" : "/" + std::string{accessName.substr(0, kMaxAccessName)};
}

// The built-in row, where there is one, supplies what the server does not say.
TServerDesc DescriptionOf(const TSysInfo& info)
{
    TServerDesc desc;
    if (Failed(SysInfo_GetServerDesc(info.Model, &desc)))
        // Without a description of its own, the model keeps the defaults.
        IgnoreResult(SysInfo_LookupServerDesc(info.Model, &desc));
    IgnoreResult(SysInfo_OverrideDesc(info, &desc, kSysInfoAllFields));
    desc.ServerName = info.Model.substr(0, kShortModelLength);
    return desc;
}

bool ParseViewerParams(std::string_view answer, uint32_t stream, TSysInfo& info)
{
    constexpr std::pair<std::string_view, CodecId> kCodecs[] = {
        {"mjpeg", CodecId::Jpeg}, {"h263", CodecId::H263}, {"mpeg4", CodecId::Mpeg4}};
    const auto codecName = StreamMgr_GetCgiValue(answer, Format("videoin_c0_s%u_codectype", stream));
    const auto* codec = std::ranges::find_if(kCodecs, [&](const auto& each) { return each.first == codecName; });
    if (codec == std::end(kCodecs))
        return false;

    const char* const transport = codec->second == CodecId::Jpeg ? "http" : "rtsp";
    const auto accessName = StreamMgr_GetCgiValue(answer, Format("network_%s_s%u_accessname", transport, stream));
    const auto model = StreamMgr_GetCgiValue(answer, "system_info_modelname");
    const auto hostName = StreamMgr_GetCgiValue(answer, "system_hostname");
    const auto port = StreamMgr_GetCgiValue(answer, "network_rtsp_port");
    if (!accessName || !model || !hostName || !port)
        return false;
    info.Model = model->substr(0, kMaxModel);
    info.HostName = hostName->substr(0, kMaxHostName);
    info.VideoCodec = codec->second;
    info.RTSPAccessName = accessName->substr(0, kMaxAccessName);
    info.RTSPPort = PortOf(*port);
    return true;
}

void OnPageDone(void* context, std::optional<ESCEvent> failure, std::string_view answer);

Result RequestPage(TStreamMgrConn& conn, DetectionPage page)
{
    {
        const Lock lock{conn.lock};
        conn.run.page = page;
    }
    const Result result = SC_HttpGet(conn.instance, conn.sc, {PathOf(page), kCgiAnswerLimit, OnPageDone, &conn});
    if (result == kOk)
        StreamMgr_CatchUpWithStop(conn);
    return result;
}

// The steps below return true when a request or the connection itself is under way, and false, having told the control
// why, when the run is over.

bool AskFor(TStreamMgrConn& conn, DetectionPage page)
{
    const Result result = RequestPage(conn, page);
    if (result != kOk && !conn.stopRequested)
        conn.ReportFailure(result);
    return result == kOk;
}

void ReportUnreadable(TStreamMgrConn& conn)
{
    std::unique_lock lock{conn.lock};
    const bool reported = std::exchange(conn.run.unreadableReported, true);
    lock.unlock();
    if (!reported)
        conn.Notify(stream_status::DetectionUnreadable{});
}

bool ApplyDetection(TStreamMgrConn& conn, TStreamMgrTarget target, bool fromParameterPage)
{
    const TServerDesc desc = DescriptionOf(conn.sysInfo);
    const bool jpegOnly = desc.VideoCodec == CodecId::Jpeg;
    target.model = desc.ServerName;
    {
        const Lock lock{conn.lock};
        conn.detected = {std::move(target), StreamMgr_ProfileFromDesc(desc, jpegOnly && fromParameterPage),
                         conn.run.page == DetectionPage::ViewerParams};
        conn.capVersion = conn.sysInfo.CapVersion;
        if (jpegOnly)
            conn.settings.media = kMediaVideo;
        if (conn.detected.profile->family != ServerFamily::Server7K)
            conn.settings.target.url.clear();
        conn.settings.target.model = conn.sysInfo.Model;
    }
    const uint32_t flags =
        (jpegOnly ? kDetectedJpegOnly : kDetectedServer) | (fromParameterPage ? kDetectedFromParameterPage : 0);
    conn.Notify(stream_status::Detected{flags, &conn.sysInfo});

    const Result result = StreamMgr_ConnectNow(conn);
    if (result != kOk && !conn.stopRequested)
        conn.ReportFailure(result);
    return result == kOk;
}

TStreamMgrTarget TargetOf(const TSysInfo& info)
{
    return {info.RTSPPort, UrlOf(info.RTSPAccessName)};
}

bool OnSysInfo(TStreamMgrConn& conn, std::string_view answer)
{
    TSysInfo& info = conn.sysInfo;
    if (Failed(SysInfo_ParseSysInfo(answer, &info))) {
        ReportUnreadable(conn);
        return AskFor(conn, DetectionPage::ViewerParams);
    }
    TServerDesc row;
    const bool isKnown = IsUnlistedModel(info.Model) || !Failed(SysInfo_GetServerDesc(info.Model, &row));
    if (!isKnown || StreamMgr_IsNewCapVersion(info.CapVersion))
        return AskFor(conn, DetectionPage::ViewerParams);
    if (SysInfo_FamilyDigit(info.Model) == '7' && (info.RTSPPort == 0 || info.RTSPAccessName.empty()))
        return AskFor(conn, DetectionPage::AdminParams);
    return ApplyDetection(conn, TargetOf(info), false);
}

bool OnAdminParams(TStreamMgrConn& conn, std::string_view answer)
{
    const auto accessName = StreamMgr_GetCgiValue(answer, "network.accessname");
    const auto port = StreamMgr_GetCgiValue(answer, "network.rtspport");
    if (accessName && port)
        return ApplyDetection(conn, {PortOf(*port), UrlOf(*accessName)}, true);
    ReportUnreadable(conn);
    return false;
}

bool OnViewerParams(TStreamMgrConn& conn, std::string_view answer)
{
    std::unique_lock lock{conn.lock};
    const bool understood = ParseViewerParams(answer, conn.settings.streamIndex, conn.sysInfo);
    conn.run.sip = StreamMgr_ParseSipParams(answer);
    lock.unlock();
    if (understood)
        return ApplyDetection(conn, TargetOf(conn.sysInfo), true);
    ReportUnreadable(conn);
    return false;
}

bool OnPageFailed(TStreamMgrConn& conn, DetectionPage page, ESCEvent failure)
{
    if (failure == ESCEvent::RetryWithIpv4) {
        std::unique_lock lock{conn.lock};
        const bool repeated = std::exchange(conn.run.pageRepeated, true);
        lock.unlock();
        if (!repeated) {
            // Options of our own client fail only without one.
            IgnoreResult(SC_SetParam(conn.instance, conn.sc, sc_param::ForceIpv4{true}));
            return AskFor(conn, page);
        }
    }
    if (page == DetectionPage::SysInfo && failure == ESCEvent::WrongServerType)
        return AskFor(conn, DetectionPage::ViewerParams);
    // A viewer may not read the administrator's page.
    if (page == DetectionPage::AdminParams)
        return ApplyDetection(conn, {kDefaultRtspPort, std::string{kDefaultRtspUrl}}, true);
    StreamMgr_ReportCgiFailure(conn, failure);
    return false;
}

bool GoOn(TStreamMgrConn& conn, std::optional<ESCEvent> failure, std::string_view answer)
{
    std::unique_lock lock{conn.lock};
    const DetectionPage page = conn.run.page;
    lock.unlock();
    if (failure)
        return OnPageFailed(conn, page, *failure);
    switch (page) {
    case DetectionPage::SysInfo: return OnSysInfo(conn, answer);
    case DetectionPage::AdminParams: return OnAdminParams(conn, answer);
    default: return OnViewerParams(conn, answer);
    }
}

void OnPageDone(void* context, std::optional<ESCEvent> failure, std::string_view answer)
{
    auto& conn = *static_cast<TStreamMgrConn*>(context);
    try {
        if (!conn.stopRequested && GoOn(conn, failure, answer))
            return;
    } catch (const std::bad_alloc&) {
        conn.ReportFailure(kErrOutOfMemory);
    }
    StreamMgr_OnRunEnded(conn);
}

// For a known model that is, or may be, an RTSP server: is there a target that says enough?
DetectionNeed NeedOfRtspModel(const ConnSettings& settings, const TStreamMgrTarget& detected)
{
    const TStreamMgrTarget& given = settings.target;
    const bool hasDetectedUrl = !detected.url.empty();
    if (settings.protocol == StreamProtocol::Http || settings.protocol == StreamProtocol::Multicast)
        return given.url.empty() ? DetectionNeed{!hasDetectedUrl, true} : DetectionNeed{false, false};

    const std::string& url = hasDetectedUrl ? detected.url : given.url;
    if (url.empty())
        return {true, true};
    constexpr size_t kSchemeLength = 4;
    if (url.find("://") != kSchemeLength)
        return {false, hasDetectedUrl};
    if (detected.port == 0 && given.port == 0)
        return {true, true};
    return {false, detected.port != 0};
}

} // namespace

DetectionNeed StreamMgr_NeedDetection(const ConnSettings& settings, const DetectedServer& detected)
{
    const std::string& model = settings.target.model;
    if (model.empty() || EqualsNoCase(model, "Auto"))
        return {true, true};
    if (model.starts_with(kUndetectableModel))
        return {false, false};

    TServerDesc row;
    if (Failed(SysInfo_GetServerDesc(model, &row)))
        return settings.standardRtspServer ? DetectionNeed{false, false} : DetectionNeed{!detected.profile, true};
    const char digit = SysInfo_FamilyDigit(model);
    if (digit >= '2' && digit <= '6' && !IsUnlistedModel(model))
        return {false, false};
    return NeedOfRtspModel(settings, detected.target);
}

Result StreamMgr_StartDetection(TStreamMgrConn& conn)
{
    conn.sysInfo = {};
    {
        const Lock lock{conn.lock};
        const ConnSettings& settings = conn.settings;
        if (settings.host.empty())
            return kErrBadArgument;
        conn.detected = {};
        const Result result = SC_SetServer(conn.instance, conn.sc, settings.host.c_str(), settings.user.c_str(),
                                           settings.password.c_str(), settings.EffectiveHttpPort());
        if (Failed(result))
            return result;
    }
    return RequestPage(conn, DetectionPage::SysInfo);
}

void StreamMgr_ReportCgiFailure(TStreamMgrConn& conn, ESCEvent failure)
{
    if (failure == ESCEvent::AuthFailed)
        conn.Notify(stream_status::AuthFailed{});
    else if (failure == ESCEvent::HostNotResolved)
        conn.Notify(stream_status::UnknownHost{});
    else
        conn.ReportFailure(failure == ESCEvent::ConnectFailed ? kStreamErrConnectFailed : kOk);
}

std::optional<std::string_view> StreamMgr_GetCgiValue(std::string_view answer, std::string_view key)
{
    for (size_t at = answer.find(key); at != answer.npos; at = answer.find(key, at + 1)) {
        std::string_view rest = answer.substr(at + key.size());
        if (!rest.starts_with('='))
            continue;
        std::string_view value = rest.substr(1, rest.find_first_of("\r\n") - 1);
        if (!value.starts_with('\''))
            return value;
        value.remove_prefix(1);
        return TakeUntil(value, '\'');
    }
    return std::nullopt;
}

SipIdentity StreamMgr_ParseSipParams(std::string_view answer)
{
    const std::string_view serialNumber = StreamMgr_GetCgiValue(answer, "system_info_serialnumber").value_or("");
    return {std::string{serialNumber.substr(0, kMaxSerialNumber)},
            PortOf(StreamMgr_GetCgiValue(answer, "network_sip_port").value_or(""))};
}

} // namespace korvane
