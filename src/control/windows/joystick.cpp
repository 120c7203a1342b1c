/*
 * Runs the joystick for the control: a session object does the polling and talks to the camera,
 * while this code decides when it exists and when its timer ticks. StartJoystick creates the
 * session, KeepPollingJoystick matches the timer to the current state, and each tick passes
 * through OnJoystickMessage to the session's Poll. The indicator takes its speeds from the atomics
 * in JoystickState and never touches the session.
 */
#include "control/windows/joystick.h"

#include "com/gdi.h"
#include "control/display.h"
#include "control/windows/joystick_session.h"

namespace korvane {
namespace {

constexpr COLORREF kIndicatorColor = RGB(0, 255, 0);
constexpr int kPointerPerSpeed = 10; // pixels
constexpr int kTickPerSpeed = 5;
constexpr int kZoomRadius = 40;

// `from` and `to` are multiples of `direction`, so a longer direction vector gives a longer line.
void DrawLine(HDC dc, POINT centre, POINT direction, int from, int to)
{
    MoveToEx(dc, centre.x + direction.x * from, centre.y + direction.y * from, nullptr);
    LineTo(dc, centre.x + direction.x * to, centre.y + direction.y * to);
}

void ApplyEnabled(CKorvaneCtrl& ctrl)
{
    // Once the timer is off no poll would send the stop, so a camera in motion is halted here.
    if (const auto session = ctrl.joystick.session; session && !ctrl.joystick.enabled)
        session->StopCamera();
    KeepPollingJoystick(ctrl);
}

} // namespace

void StartJoystick(CKorvaneCtrl& ctrl)
{
    // The session must be in place first, because KeepPollingJoystick runs no timer without one.
    ctrl.joystick.session = std::make_shared<JoystickSession>(ctrl, ctrl.joystick.intervalMs);
    KeepPollingJoystick(ctrl);
}

void StopJoystick(CKorvaneCtrl& ctrl)
{
    ctrl.StopTimer(TimerId::Joystick);
    ctrl.joystick.polling = false;
    // The session leaves the control's state before the camera is stopped; the local pointer keeps
    // it alive for that last call.
    if (const auto session = std::exchange(ctrl.joystick.session, nullptr))
        session->StopCamera();
}

void KeepPollingJoystick(CKorvaneCtrl& ctrl)
{
    const auto session = ctrl.joystick.session;
    const bool wanted = session && ctrl.joystick.enabled && session->MayHaveController();
    // Only a change gets past here, so repeated calls neither restart a running timer nor stop an
    // idle one.
    if (std::exchange(ctrl.joystick.polling, wanted) == wanted)
        return;
    if (wanted)
        ctrl.StartTimer(TimerId::Joystick, session->periodMs);
    else
        ctrl.StopTimer(TimerId::Joystick);
}

void ShowJoystickSettings(CKorvaneCtrl& ctrl)
{
    if (const auto session = ctrl.joystick.session)
        RunJoystickDialogs(*session);
}

// The request holds up the window thread, so without a joystick it waits until the names are needed.
void LoadPresetNames(CKorvaneCtrl& ctrl)
{
    if (const auto session = ctrl.joystick.session) {
        // The mark stays for a disabled joystick, and the settings dialog loads the names before
        // it lists the actions.
        session->presetsOutdated = true;
        if (ctrl.joystick.enabled)
            session->LoadPresetNames();
    }
}

void DrawJoystickIndicator(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info)
{
    const JoystickState& joystick = ctrl.joystick;
    const Speeds speeds{joystick.pan, joystick.tilt, joystick.zoom};
    if (speeds == Speeds{})
        return;
    const AvSyncInsets margins = PictureMargins(ctrl);
    const SIZE area = ctrl.display.videoArea;
    const POINT centre{info.x + margins.left + area.cx / 2, info.y + margins.top + area.cy / 2};

    const com::SavedDc saved{info.dc};
    SelectObject(info.dc, GetStockObject(DC_PEN));
    SelectObject(info.dc, GetStockObject(NULL_BRUSH));
    SetDCPenColor(info.dc, kIndicatorColor);
    // Screen y grows downwards, hence the negated tilt. A pan of 3 with no tilt draws 30 pixels to
    // the right.
    DrawLine(info.dc, centre, {speeds.pan, -speeds.tilt}, 0, kPointerPerSpeed);
    if (speeds.zoom == 0)
        return;
    Ellipse(info.dc, centre.x - kZoomRadius, centre.y - kZoomRadius, centre.x + kZoomRadius, centre.y + kZoomRadius);
    // Inwards from the circle when zooming in, outwards from the centre when zooming out.
    const int start = speeds.zoom > 0 ? kZoomRadius : 0;
    // Zoom 2 draws each tick from 40 to 30 pixels off the centre, zoom -2 from 0 to 10.
    for (const POINT direction : {POINT{0, -1}, {1, 0}, {0, 1}, {-1, 0}})
        DrawLine(info.dc, centre, direction, start, start - kTickPerSpeed * speeds.zoom);
}

com::Handled OnJoystickMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (!IsTimer(message, TimerId::Joystick))
        return com::kUnhandled;
    // The copied pointer keeps the session alive through Poll, even if the control drops it
    // meanwhile.
    if (const auto session = ctrl.joystick.session)
        session->Poll();
    return 0;
}

KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, EnableJoystick, joystick.enabled, ApplyEnabled)
KORVANE_PROPERTY(LONG, UpdateJoystickInterval, joystick.intervalMs)
KORVANE_PROPERTY(LONG, JoystickSpeedLvs, joystick.speedLevels)

} // namespace korvane
