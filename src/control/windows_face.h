// What the features ask of the control's windows: the bar, the region editors, full screen and the joystick. The
// windows implement it (windows/windows_side.h), so that no feature knows a window class and the windows may know
// every feature. Window thread only, unless a member says otherwise. Without a window each member does nothing, or
// answers as a control without windows does.
#pragma once

#include "avsync/avsync_types.h"
#include "control/korvane_decoder.h"

#include <optional>
#include <span>

namespace korvane {

class WindowsFace {
public:
    virtual ~WindowsFace() = default;

    // The bar's buttons and the panel's texts.
    virtual void SetRecordState(EControlButtonState button, EAVIRecordState state) = 0;
    virtual void SetButtonMask(LONG clear, LONG set) = 0;
    // After the server's family, or anything that decides the talk buttons, has changed.
    virtual void UpdatePanelForFamily() = 0;
    // EnableTwoWayAudio adds the talk buttons to ControlButtonOpts, or takes them out.
    virtual void OfferTalkButtons(bool offered) = 0;
    virtual void SetTalkButtonLatched(bool latched) = 0;
    virtual void ResetTalkButton() = 0;
    virtual void UpdateTalkTooltip(bool idle) = 0;
    virtual void EnableAudioButtons(bool talkEnabled, bool speakerActive, bool microphoneActive) = 0;
    // Shows the volumes and mutes of the registry settings.
    virtual void ShowVolumes() = 0;
    virtual void SetRtspState(ERtspState state, bool pauseUnavailable) = 0;
    virtual void ShowRtspSlider(bool wanted) = 0;
    virtual void EnableRtspSlider(bool enable) = 0;
    virtual void SetRtspSliderPos(uint32_t position) = 0;
    // The editors' and the panel's texts, in the language now chosen.
    virtual void ApplyTexts() = 0;

    // Any thread.
    virtual bool IsMotionEditMode() const = 0;
    // The three motion windows' levels and alert flags for every picture, on the render thread.
    virtual void ShowMotionLevels(std::span<const uint32_t, 3> levels, std::span<const bool, 3> alerts) = 0;

    // Any thread.
    virtual bool IsFullScreen() const = 0;
    // Where the picture lies on the full screen, inside the black bars; nothing outside full screen.
    virtual std::optional<RECT> FullScreenPicture() const = 0;

    // Any thread: EnableJoystick, when the joystick's pointer is drawn over the picture.
    virtual bool ShowsJoystickIndicator() const = 0;
    // On the render thread.
    virtual void DrawJoystickIndicator(const TAvSyncDrawInfo& info) = 0;
};

} // namespace korvane
