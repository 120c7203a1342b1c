#include "control/features/server_config.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/proxy.h"
#include "control/server.h"
#include "foundation/base/text.h"
#include "foundation/file/path.h"
#include "foundation/net/url.h"
#include "serverconfig/vocabulary.h"

namespace korvane {
namespace {

using Phase = ServerConfigState::Phase;

constexpr LONG kValueRefused = 3001;
constexpr LONG kNotForDualStream = 3002;

// What the configuration's transfers need of the control: which server, and how to reach it.
class ServerReach {
public:
    explicit ServerReach(const CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    bool IsDualStream() const { return ctrl_.family.modelType == esrv7KDualStream; }
    TProxySettings Proxy() const { return GetProxySettings(ctrl_); }
    // No host while neither the control nor the request names a server.
    RequestTarget Target(std::wstring_view request) const { return GetRequestCredentials(ctrl_, request); }
    bool IgnoreSslCertificate() const { return ctrl_.server.ignoreSslCertificate; }
    uint32_t ConnectTimeoutMs() const { return ctrl_.connection.ConnectTimeout(); }

private:
    const CKorvaneCtrl& ctrl_;
};

Result ReopenSlot(ServerConfigState& config, const ServerReach& reach)
{
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(ServerConfig_CloseSlot(std::exchange(config.slot, nullptr)));

    const TProxySettings proxy = reach.Proxy();
    if (proxy.kind == ProxyKind::None)
        return ServerConfig_OpenSlot(config.manager, &config.slot);
    const std::string address =
        proxy.kind == ProxyKind::Own ? UrlHost(proxy.host) + Format(":%u", proxy.port) : com::ToAnsi(proxy.server);
    return ServerConfig_OpenSlotEx(config.manager, &config.slot, address.c_str(), com::ToAnsi(proxy.bypass).c_str());
}

// A server that is sent a file with this entry set goes back to its factory settings.
bool ClearResetEntry(HServerConfigSlot slot)
{
    std::string value;
    const Result read = ServerConfig_GetValue(slot, &value, kConfigEntryResetSystem, kFirstValue);
    if (Failed(read))
        return read == kConfigErrNotFound;

    const std::string_view setting = Trim(value);
    std::string cleared = "0";
    if (EqualsNoCase(setting, "yes"))
        cleared = {setting[0] == 'Y' ? 'N' : 'n', setting[1] == 'E' ? 'O' : 'o'};
    else if (setting != "1")
        return true;
    return ServerConfig_SetValue(slot, cleared, kConfigEntryResetSystem, kFirstValue) == kOk;
}

LONG Load(ServerConfigState& config, const ServerReach& reach)
{
    if (Failed(ReopenSlot(config, reach)))
        return kNoResources;
    const RequestTarget target = reach.Target(L"/cgi-bin/test");
    if (target.host.empty())
        return kNoServerAddress;

    const HServerConfigSlot slot = config.slot;
    const TServerConfigConn connection{.host = target.host,
                                       .user = target.user,
                                       .password = target.password,
                                       .httpPort = target.port,
                                       .secure = target.ssl,
                                       .ignoreCertificate = reach.IgnoreSslCertificate(),
                                       .timeoutMs = reach.ConnectTimeoutMs()};
    // The refresh itself resolves the model from the firmware version.
    return ServerConfig_Refresh(slot, connection, false) == kOk && ClearResetEntry(slot) ? kDone : kServerRefused;
}

// Runs a transfer, after which a configuration is loaded if it succeeded, and otherwise as `afterFailure` says.
template <typename Transfer>
LONG During(ServerConfigState& config, Phase phase, Phase afterFailure, Transfer transfer)
{
    config.phase = phase;
    LONG outcome = kNoResources;
    CatchOutOfMemory([&] { return outcome = transfer(); });
    config.phase = outcome == kDone ? Phase::Loaded : afterFailure;
    return outcome;
}

LONG Refresh(ServerConfigState& config, const ServerReach& reach)
{
    if (reach.IsDualStream())
        return kNotForDualStream;
    return During(config, Phase::Loading, Phase::NothingLoaded, [&] { return Load(config, reach); });
}

// The reading members load the configuration on first use.
bool EnsureLoaded(ServerConfigState& config, const ServerReach& reach)
{
    if (config.phase == Phase::NothingLoaded)
        Refresh(config, reach);
    return config.phase == Phase::Loaded;
}

struct EntryName {
    std::string section;
    std::string key;
};

EntryName NameOf(ServerConfigState& config, const ServerReach& reach, LONG entry)
{
    EntryName name;
    if (EnsureLoaded(config, reach))
        // An entry that the copy does not hold has no name.
        IgnoreResult(ServerConfig_GetEntryName(config.slot, entry, &name.section, &name.key));
    return name;
}

} // namespace

bool StartServerConfig(CKorvaneCtrl& ctrl)
{
    return ServerConfig_Create(&ctrl.serverConfig.manager, 1, 0, kServerConfigVersion) == kOk;
}

void StopServerConfig(CKorvaneCtrl& ctrl)
{
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(ServerConfig_Release(&ctrl.serverConfig.manager));
    ctrl.serverConfig = {};
}

// A page may set a password, as the user asks it to, but never read one: `Password` reads empty to it too.
STDMETHODIMP CKorvaneCtrl::get_ServerConfig(LONG lCfgIndex, LONG lExtraIdx, BSTR* pVal)
{
    return Getter(pVal, [&] {
        std::string value;
        if (EnsureLoaded(serverConfig, ServerReach{*this}) && !(IsUntrusted() && ConfigEntryHoldsSecret(lCfgIndex)))
            // An entry that the copy does not hold reads as empty.
            IgnoreResult(ServerConfig_GetValue(serverConfig.slot, &value, lCfgIndex, lExtraIdx));
        return com::ToWide(value);
    });
}

STDMETHODIMP CKorvaneCtrl::get_ServerConfigSection(LONG lCfgIndex, BSTR* pVal)
{
    return Getter(pVal, [&] { return com::ToWide(NameOf(serverConfig, ServerReach{*this}, lCfgIndex).section); });
}

STDMETHODIMP CKorvaneCtrl::get_ServerConfigEntry(LONG lCfgIndex, BSTR* pVal)
{
    return Getter(pVal, [&] { return com::ToWide(NameOf(serverConfig, ServerReach{*this}, lCfgIndex).key); });
}

STDMETHODIMP CKorvaneCtrl::RefreshServerConfig(LONG* plRet)
{
    return Method(plRet, [&] { return Refresh(serverConfig, ServerReach{*this}); });
}

STDMETHODIMP CKorvaneCtrl::SetServerConfig(LONG lCfgIndex, LONG lExtraIdx, BSTR bstrValue, LONG* plRet)
{
    return Method(plRet, [&] {
        if (serverConfig.phase != Phase::Loaded)
            return kNotAvailableYet;
        const auto value = ExactAnsiPath(com::View(bstrValue));
        return value && ServerConfig_SetValue(serverConfig.slot, *value, lCfgIndex, lExtraIdx) == kOk ? kDone
                                                                                                      : kValueRefused;
    });
}

STDMETHODIMP CKorvaneCtrl::UpdateServerConfig(LONG* plRet)
{
    return Method(plRet, [&] {
        if (ServerReach{*this}.IsDualStream())
            return kNotForDualStream;
        if (serverConfig.phase != Phase::Loaded)
            return kNotAvailableYet;
        // The edits stay loaded after a failure, for reading and for another try; only a success or a refresh
        // replaces them. A file that the server took only in place of its own has arrived all the same.
        return During(serverConfig, Phase::Uploading, Phase::Loaded,
                      [&] { return Failed(ServerConfig_Update(serverConfig.slot, false)) ? kServerRefused : kDone; });
    });
}

STDMETHODIMP CKorvaneCtrl::SetServerDateTime(BSTR bstrDate, BSTR bstrTime, LONG* plRet)
{
    return Method(plRet, [&] {
        if (serverConfig.phase != Phase::Loaded)
            return kNotAvailableYet;
        // A character that the code page lacks would reach the server as "?".
        const auto date = ExactAnsiPath(com::View(bstrDate));
        const auto time = ExactAnsiPath(com::View(bstrTime));
        if (!date || date->empty() || date->size() > kConfigMaxDateLength || !time || time->empty() ||
            time->size() > kConfigMaxTimeLength)
            return kBadArgument;
        const TServerDateTime request{.date = *date, .time = *time};
        return ServerConfig_SetDateTime(serverConfig.slot, &request, false) == kOk ? kDone : kServerRefused;
    });
}

} // namespace korvane
