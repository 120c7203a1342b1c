#include "control/windows/windows_side.h"

#include "control/windows/bar.h"
#include "control/windows/full_screen.h"
#include "control/windows/joystick.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "control/windows/region_editor.h"

namespace korvane {

void WindowsSide::SetRecordState(EControlButtonState button, EAVIRecordState state)
{
    SetBarRecordState(ctrl_, button, state);
}

void WindowsSide::SetButtonMask(LONG clear, LONG set)
{
    SetBarButtonMask(ctrl_, clear, set);
}

void WindowsSide::UpdatePanelForFamily()
{
    korvane::UpdatePanelForFamily(ctrl_);
}

void WindowsSide::OfferTalkButtons(bool offered)
{
    BarState& bar = ctrl_.bar;
    bar.buttons = offered ? bar.buttons | kTalkButtons : bar.buttons & ~kTalkButtons;
}

void WindowsSide::SetTalkButtonLatched(bool latched)
{
    korvane::SetTalkButtonLatched(ctrl_, latched);
}

void WindowsSide::ResetTalkButton()
{
    korvane::ResetTalkButton(ctrl_);
}

void WindowsSide::UpdateTalkTooltip(bool idle)
{
    korvane::UpdateTalkTooltip(ctrl_, idle);
}

void WindowsSide::EnableAudioButtons(bool talkEnabled, bool speakerActive, bool microphoneActive)
{
    korvane::EnableAudioButtons(ctrl_, talkEnabled, speakerActive, microphoneActive);
}

void WindowsSide::ShowVolumes()
{
    SetBarVolumes(ctrl_);
}

void WindowsSide::SetRtspState(ERtspState state, bool pauseUnavailable)
{
    SetBarRtspState(ctrl_, state, pauseUnavailable);
}

void WindowsSide::ShowRtspSlider(bool wanted)
{
    korvane::ShowRtspSlider(ctrl_, wanted);
}

void WindowsSide::EnableRtspSlider(bool enable)
{
    korvane::EnableRtspSlider(ctrl_, enable);
}

void WindowsSide::SetRtspSliderPos(uint32_t position)
{
    korvane::SetRtspSliderPos(ctrl_, position);
}

void WindowsSide::ApplyTexts()
{
    ctrl_.motionEditor.editor->ApplyTexts();
    ctrl_.maskEditor.editor->ApplyTexts();
    ApplyPanelTexts(ctrl_);
}

bool WindowsSide::IsMotionEditMode() const
{
    return korvane::IsMotionEditMode(ctrl_);
}

void WindowsSide::ShowMotionLevels(std::span<const uint32_t, 3> levels, std::span<const bool, 3> alerts)
{
    HandleMotionAlertData(ctrl_, levels, alerts);
}

bool WindowsSide::IsFullScreen() const
{
    return ctrl_.fullScreen.active;
}

std::optional<RECT> WindowsSide::FullScreenPicture() const
{
    RECT area;
    if (!ctrl_.fullScreen.active || !GetClientRect(GetFullScreenWindow(ctrl_), &area))
        return std::nullopt;
    const SIZE margins = ctrl_.fullScreen.margins;
    InflateRect(&area, -margins.cx, -margins.cy);
    return area;
}

bool WindowsSide::ShowsJoystickIndicator() const
{
    return ctrl_.joystick.enabled;
}

void WindowsSide::DrawJoystickIndicator(const TAvSyncDrawInfo& info)
{
    korvane::DrawJoystickIndicator(ctrl_, info);
}

} // namespace korvane
