#include "control/features/playback.h"

#include "control/connection.h"
#include "control/features/caption.h"
#include "control/features/engine.h"
#include "control/windows_face.h"
#include "foundation/base/text.h"

namespace korvane {
namespace {

constexpr LRESULT kHandled = 1;

void SetState(CKorvaneCtrl& ctrl, ERtspState state)
{
    ctrl.playback.state = state;
    ctrl.windowsFace.SetRtspState(state, state == eRtspStatePlay && ctrl.connection.currentProtocol == eProtMulticast);
    ctrl.PostCtrlMessage(UM_RTSP_STATUS, state);
}

void OnRtspStateChange(CKorvaneCtrl& ctrl, ERtspState state, bool rangeIsKnown)
{
    SetState(ctrl, state);
    if (rangeIsKnown)
        ctrl.windowsFace.ShowRtspSlider(ctrl.playback.rangeEnd != 0);
    ctrl.windowsFace.EnableRtspSlider(ctrl.connection.status == ctrlRunning);
}

// The server goes on from another place than the last picture, so what it sends is no use before a key frame.
void AwaitKeyFrame(CKorvaneCtrl& ctrl, bool await)
{
    SetChannelOption(ctrl, channel_option::Pause{await});
}

void OnRtspPlayPause(CKorvaneCtrl& ctrl, ERtspState state, bool aboutToStop)
{
    if (state == eRtspStateNone) {
        if (ctrl.connection.status == ctrlStopped)
            ctrl.connection.userStopped = false;
        ConnectBody(ctrl, Attempt::ByHost);
    } else if (state == eRtspStatePause) {
        if (!aboutToStop)
            AwaitKeyFrame(ctrl, true);
        // A server that does not play on is seen by its silence.
        IgnoreResult(StreamMgr_RtspPlay(ctrl.engine.connection.get()));
        SetState(ctrl, eRtspStatePlay);
    } else {
        AwaitKeyFrame(ctrl, false);
        // A server that does not pause is seen as it goes on.
        IgnoreResult(StreamMgr_RtspPause(ctrl.engine.connection.get()));
        SetState(ctrl, eRtspStatePause);
    }
}

void OnRtspStop(CKorvaneCtrl& ctrl)
{
    ctrl.connection.userStopped = true;
    if (ctrl.playback.state == eRtspStatePause)
        OnRtspPlayPause(ctrl, eRtspStatePause, true);
    StopByUser(ctrl, Wait::UntilClosed);
    SetState(ctrl, eRtspStateNone);
}

void OnRtspSeek(CKorvaneCtrl& ctrl, uint32_t position)
{
    if (PlaybackDuration(ctrl) == 0)
        return;
    AwaitKeyFrame(ctrl, true);
    SetChannelOption(ctrl, channel_option::Flush{});
    if (!Failed(StreamMgr_RtspSeek(ctrl.engine.connection.get(), position)))
        SetState(ctrl, eRtspStatePlay);
}

void FormatRtspPosition(const CKorvaneCtrl& ctrl, uint32_t position, char* text)
{
    if (!text)
        return;
    const uint32_t duration = PlaybackDuration(ctrl);
    const auto seconds = static_cast<uint32_t>(uint64_t{duration} * position / kSliderRange);
    CopyText({text, kPositionTextSize}, com::ToAnsi(FormatPlaybackTime(seconds, duration)));
}

// The host's three methods take the way of the bar's buttons.
LONG PressButton(CKorvaneCtrl& ctrl, UINT message, bool applies)
{
    if (applies && ctrl.ControlWindow())
        SendMessageW(ctrl.ControlWindow(), message, ctrl.playback.state, 0);
    return kDone;
}

} // namespace

com::Handled OnPlaybackMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    const auto state = [&] { return static_cast<ERtspState>(message.wParam); };
    switch (message.id) {
    case UM_RTSP_STATE:
        if (state() == eRtspStateNone || !ctrl.connection.IsEndedByHost())
            OnRtspStateChange(ctrl, state(), message.lParam != 0);
        return kHandled;
    case UM_RTSP_PLAYPAUSE: OnRtspPlayPause(ctrl, state(), message.lParam != 0); return kHandled;
    case UM_RTSP_STOP: OnRtspStop(ctrl); return kHandled;
    case UM_RTSP_SEEK: OnRtspSeek(ctrl, message.wParam); return kHandled;
    case UM_RTSP_POSITION: ctrl.windowsFace.SetRtspSliderPos(message.wParam); return kHandled;
    case UM_RTSP_POSITION_TEXT:
        FormatRtspPosition(ctrl, message.wParam, reinterpret_cast<char*>(message.lParam));
        return kHandled;
    case UM_RTSP_RESTART:
        ConnectOrReportFailure(ctrl, ctrl.connection.quietAttempt ? Attempt::Automatic : Attempt::ByHost);
        return 0;
    }
    return com::kUnhandled;
}

uint32_t PlaybackDuration(const CKorvaneCtrl& ctrl)
{
    const uint32_t start = ctrl.playback.rangeStart;
    const uint32_t end = ctrl.playback.rangeEnd;
    return end > start ? end - start : 0;
}

STDMETHODIMP CKorvaneCtrl::RtspPlay(LONG* plRet)
{
    return Method(plRet, [&] {
        const bool applies = playback.state == eRtspStateNone || playback.state == eRtspStatePause;
        return PressButton(*this, UM_RTSP_PLAYPAUSE, applies);
    });
}

STDMETHODIMP CKorvaneCtrl::RtspPause(LONG* plRet)
{
    return Method(plRet, [&] {
        const bool applies = playback.state == eRtspStatePlayBefore || playback.state == eRtspStatePlay;
        return PressButton(*this, UM_RTSP_PLAYPAUSE, applies);
    });
}

STDMETHODIMP CKorvaneCtrl::RtspStop(LONG* plRet)
{
    return Method(plRet, [&] { return PressButton(*this, UM_RTSP_STOP, playback.state != eRtspStateNone); });
}

} // namespace korvane
