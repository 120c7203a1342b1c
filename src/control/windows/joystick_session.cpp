/*
 * Turns the selected controller's readings into camera requests and button actions. Poll starts
 * the reader when it is first needed, hands the speeds to Steer, then offers the released buttons
 * to the assigner or, if none is set, to the registry's map of actions. Steer feeds one Steering
 * for moving and one for zooming, and sends the requests they produce. Requests and events can let
 * the host close the control, so ctrl.closing is read afresh between the steps.
 */
#include "control/windows/joystick_session.h"

#include "control/family.h"
#include "control/features/commands.h"
#include "control/features/mp4.h"
#include "control/features/playback.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/texts.h"
#include "control/windows/full_screen.h"
#include "control/windows/joystick.h"
#include "control/windows/shell_library.h"

namespace korvane {
namespace {

constexpr size_t kMaxSysInfoAnswer = 10239;

// In the order of FixedAction.
constexpr Text kActionNames[] = {
    Text::TogglePlayPause, Text::StopStreaming, Text::Snapshot,        Text::Fullscreen,
    Text::ToggleRecording, Text::Pan,           Text::Patrol,          Text::StopCamera,
    Text::ZoomIn,          Text::ZoomOut,       Text::DigitalOutputOn, Text::DigitalOutputOff,
};
// GetActionName uses the action's number as the index, so a new FixedAction needs its text at the
// same position. The assertion catches a missing text, but not a wrong order.
static_assert(std::size(kActionNames) == kFixedActionCount && kJoystickMapLength == kMostActions);

// Empty when the server has no page for it.
std::string SteeringRequest(CKorvaneCtrl& ctrl, const std::string& command)
{
    const std::string url = com::ToAnsi(GetEffectiveUrl(ctrl, Page::Ptz));
    if (url.empty())
        return {};
    // A page without a query gets the camera selector first: "/p" becomes "/p?", the selector, "&"
    // and the command. "/p?c=1" keeps its own query and becomes "/p?c=1&" and the command, without
    // the selector.
    return url + (url.find('?') == url.npos ? '?' + CameraSelector(CommandReach{ctrl}) : "") + '&' + command;
}

} // namespace

void JoystickSession::RestartReader(HWND window)
{
    // The stop goes out before the search, because no poll can send it while the search holds the
    // window thread.
    StopCamera();
    // Set whatever Initialize returns, so that a failed search is not repeated at every poll.
    readerStarted_ = true;
    if (!ctrl.closing)
        reader.Initialize(window, ctrl.joystick.speedLevels);
    KeepPollingJoystick(ctrl);
}

void JoystickSession::Steer(Speeds speeds)
{
    ctrl.joystick.pan = speeds.pan;
    ctrl.joystick.tilt = speeds.tilt;
    ctrl.joystick.zoom = speeds.zoom;
    for (Steering* steering : {&move_, &zoom_}) {
        // Read once for each Steering, because the event fired for the first may close the
        // control. The one value then decides the speeds, the kind of request and the event
        // together.
        const bool closing = ctrl.closing;
        const auto command = steering->Next(closing ? Speeds{} : speeds);
        const std::string request = command ? SteeringRequest(ctrl, *command) : "";
        if (request.empty())
            continue;
        // The control's end would abort a stop that is still on its way.
        const bool sent = (closing ? HttpRequestSync(ctrl, request) : HttpRequestAsync(ctrl, request)) >= 0;
        // Settle hears the outcome of each request that was tried, also while closing. The host
        // gets the event only when Settle agrees and the control is not closing.
        if (steering->Settle(sent) && !closing)
            FireEPtzSend(CommandReach{ctrl}, request);
    }
}

void JoystickSession::Poll()
{
    if (!ctrl.joystick.enabled)
        return StopCamera();
    // The search for controllers takes a while, so it waits until they are needed.
    if (!readerStarted_)
        RestartReader();
    const auto [speeds, clicks] = reader.Poll();
    Steer(speeds);
    for (size_t index = 0; index < clicks.size() && !ctrl.closing; ++index) {
        if (!clicks[index])
            continue;
        // Bits count from 0 and buttons from 1, so bit 0 is button 1.
        const int button = static_cast<int>(index) + 1;
        if (assigner)
            return assigner(button);
        if (const auto action = ActionOfButton(ctrl.registry.joystickMap, button))
            RunAction(*action);
    }
}

void JoystickSession::LoadPresetNames()
{
    std::string answer;
    if (HttpRequestSync(ctrl, "/cgi-bin/sysinfo.cgi", {.answer = &answer, .maxAnswerSize = kMaxSysInfoAnswer}) < 0)
        return;
    // Reached only with an answer; after a failure presetsOutdated keeps its value along with the
    // names.
    presets = PresetActions{answer};
    presetsOutdated = false;
}

std::wstring JoystickSession::GetActionName(int action) const
{
    if (action >= 0 && action < kFixedActionCount)
        return GetLangText(ctrl, kActionNames[action]);
    const auto preset = presets.Find(action);
    if (!preset)
        return {};
    // Index 0 of stream 1 reads "(Stream2) ", the text and " 1"; without a stream it is the other
    // text and " 1".
    const std::wstring number = L' ' + std::to_wstring(preset->index + 1);
    if (!preset->stream)
        return GetLangText(ctrl, Text::Preset) + number;
    return L"(Stream" + std::to_wstring(*preset->stream + 1) + L") " + GetLangText(ctrl, Text::EPreset) + number;
}

void JoystickSession::RunAction(int action)
{
    if (action < kFixedActionCount)
        return RunFixedAction(static_cast<FixedAction>(action));
    // The recall goes by name, so the names are read anew first. If that fails, the names already
    // held are used, and a preset without a name is not recalled.
    LoadPresetNames();
    if (const auto preset = presets.Find(action); preset && !preset->name.empty()) {
        RecallPresetByName(CommandReach{ctrl}, StrUtil_UrlEncode(com::ToWide(preset->name)), ctrl.server.camera,
                           preset->stream.value_or(0));
    }
}

void JoystickSession::RunFixedAction(FixedAction action)
{
    // Sent rather than posted, so the window has handled the press before this returns.
    const auto press = [&](UINT barButton, WPARAM state) { SendMessageW(ctrl.ControlWindow(), barButton, state, 0); };
    const auto command = [&](const wchar_t* word) {
        SendCameraCommand(CommandReach{ctrl}, com::Bstr{word}.Get(), Confirmation::None);
    };
    const PlaybackState& playback = ctrl.playback;
    switch (action) {
    case FixedAction::TogglePlayPause:
        // With stopOnly a playing stream is stopped here instead of paused, and the StopStreaming
        // action does nothing.
        if (playback.stopOnly && playback.state == eRtspStatePlay)
            return press(UM_RTSP_STOP, 0);
        return press(UM_RTSP_PLAYPAUSE, playback.state);
    case FixedAction::StopStreaming:
        if (!playback.stopOnly)
            press(UM_RTSP_STOP, 0);
        return;
    case FixedAction::Snapshot: return OpenSnapshot();
    // Passes the state that is wanted, whereas the play and record messages pass the present one.
    case FixedAction::FullScreen: return press(UM_FULLSCREEN_BUTTON, !ctrl.fullScreen.active);
    case FixedAction::ToggleRecording: return press(UM_MP4_RECORD_BUTTON, ctrl.mp4.status);
    case FixedAction::Pan: return command(L"pan");
    case FixedAction::Patrol: return command(L"patrol");
    case FixedAction::StopCamera: return command(L"stop");
    case FixedAction::ZoomIn: return command(L"tele");
    case FixedAction::ZoomOut: return command(L"wide");
    case FixedAction::OutputOn:
    case FixedAction::OutputOff:
        SendDigitalOutQuery(CommandReach{ctrl}, action == FixedAction::OutputOn ? "do0=1" : "do0=0",
                            HttpCompletion::DigitalOutChange);
        return;
    }
}

void JoystickSession::OpenSnapshot()
{
    com::Bstr url;
    // The getter can succeed with an empty text, which is not opened.
    if (SUCCEEDED(ctrl.get_SnapshotUrl(url.Address())) && !com::View(url.Get()).empty())
        ShellOpen(nullptr, url.Get());
}

} // namespace korvane
