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

} // namespace

com::Handled OnEventMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    const auto first = static_cast<long>(message.wParam);
    const auto second = static_cast<long>(message.lParam);
    switch (message.id) {
    case UM_CONNECTION_STATE:
        if (message.wParam == kConnectionOk && ctrl.connection.IsEndedByHost())
            return 0;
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
