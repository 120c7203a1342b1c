#include "control/connection.h"
#include "control/korvane_ctrl.h"

namespace korvane {
namespace {

// These fire their event with wParam as its only argument.
constexpr std::pair<UINT, HostEvent> kRelayedEvents[] = {
    {UM_VIDEO_SIGNAL, HostEvent::OnVideoSignalChange},
    {UM_HTTP_REQUEST_FAILED, HostEvent::OnHttpRequestFailed},
    {UM_TALK_STATUS, HostEvent::OnTalkStatus},
    {UM_VIDEO_CODEC, HostEvent::OnVideoCodec},
    {UM_PROTOCOL_ROLLING_EVENT, HostEvent::OnProtocolRolling},
    {UM_RTSP_STATUS, HostEvent::OnRtspStatus},
    {UM_DO_CHANGE, HostEvent::OnDOChange},
};

void FireMotionAlert(CKorvaneCtrl& ctrl, uint32_t alerts, uint32_t levels)
{
    constexpr ULONG kWindows = 3;
    com::Variant table = com::Variant::Array(VT_VARIANT, kWindows, 2);
    if (const com::ArrayAccess<com::Variant> cells{table.parray}) {
        for (ULONG window = 0; window < kWindows; ++window) {
            cells.Elements()[window] = (alerts >> window & 1) != 0;
            cells.Elements()[kWindows + window] = static_cast<long>(levels >> 8 * window & 0xFF);
        }
    }
    ctrl.Fire(HostEvent::OnMDAlert, {com::Variant::Reference(&table)});
}

// News posted before the host called Disconnect, perhaps inside an event, is not told after it: the host would take it
// for a connection that it has just ended.
bool IsNewsOfAStoppedConnection(const CKorvaneCtrl& ctrl, const com::Message& message)
{
    // Packet input runs while the host's stop still stands.
    if (!ctrl.connection.userStopped || ctrl.connection.status == ctrlRunning)
        return false;
    return (message.id == UM_CONNECTION_STATE && message.wParam == kConnectionOk) ||
           (message.id == UM_RTSP_STATUS && message.wParam != eRtspStateNone);
}

} // namespace

com::Handled OnEventMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    const auto first = static_cast<long>(message.wParam);
    const auto second = static_cast<long>(message.lParam);
    if (IsNewsOfAStoppedConnection(ctrl, message))
        return 0;
    switch (message.id) {
    case UM_CONNECTION_STATE:
        ctrl.Fire(message.wParam == kConnectionOk ? HostEvent::OnConnectionOK : HostEvent::OnConnectionBroken,
                  {second});
        return 0;
    case UM_MD_ALERT: FireMotionAlert(ctrl, message.wParam, message.lParam); return 0;
    case UM_DIDO_ALERT: ctrl.Fire(HostEvent::OnDIDOAlert, {first, second}); return 0;
    case UM_MAX_RECONNECTION: ctrl.Fire(HostEvent::OnReachMaxReconnection); return 0;
    }
    for (const auto& [id, event] : kRelayedEvents) {
        if (id == message.id) {
            ctrl.Fire(event, {first});
            return 0;
        }
    }
    return com::kUnhandled;
}

} // namespace korvane
