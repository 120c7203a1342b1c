#include "control/features/warnings.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/features/talk.h"
#include "control/texts.h"
#include "control/timed_message_box.h"

namespace korvane {
namespace {

constexpr size_t kMaxWaitingWarnings = 20;
constexpr UINT kWarningTimeoutMs = 20000;

Text ByFamily(const CKorvaneCtrl& ctrl, Text for456K, Text for7K)
{
    if (IsEffectiveFamily(ctrl, Family::K456))
        return for456K;
    return IsEffectiveFamily(ctrl, Family::K7) ? for7K : Text::ConnectFailure;
}

Text RollingText(const CKorvaneCtrl& ctrl, StreamProtocol protocol)
{
    const bool is7K = IsEffectiveFamily(ctrl, Family::K7);
    if (protocol == StreamProtocol::Tcp && (is7K || IsEffectiveFamily(ctrl, Family::K3)))
        return Text::ChangedToTcp;
    return protocol == StreamProtocol::Udp && is7K ? Text::ChangedToUdp : Text::ChangedToHttp;
}

std::optional<Text> AudioRefusedText(const CKorvaneCtrl& ctrl, bool byAudioMode)
{
    if (!MayTalkToServer(ctrl))
        return byAudioMode ? Text::ClosedTalkNotAuthorized : Text::ClosedListeningNotAuthorized;
    if (byAudioMode)
        return ByFamily(ctrl, Text::ListeningNotAllowed, Text::NoAudioInMedia);
    return std::nullopt;
}

std::optional<Text> WarningText(const CKorvaneCtrl& ctrl, Warning warning, LPARAM parameter)
{
    switch (warning) {
    case Warning::AuthFailed: return Text::InvalidLogin;
    case Warning::ConnectionClosed: return Text::ConnectionClosed;
    case Warning::ProtocolRolled: return RollingText(ctrl, static_cast<StreamProtocol>(parameter));
    case Warning::ConnectionFailed: return Text::ConnectionFailed;
    case Warning::VideoOnly:
        return parameter ? ByFamily(ctrl, Text::VideoOnlyByAudioMode, Text::VideoOnlyNoAudio)
                         : Text::VideoOnlyNotAuthorized;
    case Warning::AudioRefused: return AudioRefusedText(ctrl, parameter != 0);
    case Warning::TalkBusy: return Text::TalkBusy;
    case Warning::ConnectionLimit: return Text::ConnectionLimit;
    case Warning::TalkNotAllowed: return Text::TalkNotAllowed;
    case Warning::Timeout: return Text::ConnectionTimeout;
    case Warning::TalkAuthFailed: return Text::TalkAuthFailed;
    case Warning::UnknownHost: return Text::UnknownHost;
    case Warning::NoCaptureDevice: return Text::NoCaptureDevice;
    case Warning::AviFailed: return Text::RecordingFailed;
    case Warning::Mp4Failed: return static_cast<Text>(static_cast<WPARAM>(Text::RecordingFailed) + parameter);
    }
    return std::nullopt;
}

void ShowWarning(CKorvaneCtrl& ctrl, Warning warning, LPARAM parameter)
{
    const std::optional<Text> id = WarningText(ctrl, warning, parameter);
    if (!id)
        return;
    const std::wstring text = FormatLangText(ctrl, *id, GetLangText(ctrl, AudioModeName(ctrl.connection.audioMode)));
    const std::wstring caption = GetLangText(ctrl, Text::Warning);

    // The warning may have waited behind another box, and a newer connection is not the one to stop.
    if (warning == Warning::AudioRefused && ctrl.connection.audioRefused && !MayTalkToServer(ctrl))
        StopByUser(ctrl, Wait::UntilClosed);
    if (warning == Warning::TalkBusy || warning == Warning::TalkNotAllowed)
        UpdateAudioButtons(ctrl.talk, TalkReach{ctrl});

    if (!ctrl.connection.quietAttempt && ctrl.warnings.displayErrorMsg && !text.empty() && !caption.empty())
        TimedMessageBoxW(MB_OK, text.c_str(), caption.c_str(), kWarningTimeoutMs, IDOK, ctrl.ControlWindow());
}

} // namespace

com::Handled OnWarningMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id != UM_WARNING)
        return com::kUnhandled;
    WarningState& warnings = ctrl.warnings;
    if (warnings.waiting.size() < kMaxWaitingWarnings)
        warnings.waiting.emplace_back(static_cast<Warning>(message.wParam), message.lParam);
    // An open box runs a message loop, which brings further warnings here.
    if (std::exchange(warnings.showing, true))
        return 0;
    while (!warnings.waiting.empty()) {
        const auto next = warnings.waiting.front();
        warnings.waiting.pop_front();
        com::Guarded([&] {
            if (!ctrl.closing)
                ShowWarning(ctrl, next.first, next.second);
            return S_OK;
        });
    }
    warnings.showing = false;
    return 0;
}

KORVANE_PROPERTY(VARIANT_BOOL, DisplayErrorMsg, warnings.displayErrorMsg)

} // namespace korvane
