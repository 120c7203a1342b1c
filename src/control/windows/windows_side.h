// The windows' side of WindowsFace: each member hands the features' request to the bar, an editor, full screen or the
// joystick. One for each control, held beside the windows' states.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/windows_face.h"

namespace korvane {

class WindowsSide final : public WindowsFace {
public:
    explicit WindowsSide(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    void SetRecordState(EControlButtonState button, EAVIRecordState state) override;
    void SetButtonMask(LONG clear, LONG set) override;
    void UpdatePanelForFamily() override;
    void OfferTalkButtons(bool offered) override;
    void SetTalkButtonLatched(bool latched) override;
    void ResetTalkButton() override;
    void UpdateTalkTooltip(bool idle) override;
    void EnableAudioButtons(bool talkEnabled, bool speakerActive, bool microphoneActive) override;
    void ShowVolumes() override;
    void SetRtspState(ERtspState state, bool pauseUnavailable) override;
    void ShowRtspSlider(bool wanted) override;
    void EnableRtspSlider(bool enable) override;
    void SetRtspSliderPos(uint32_t position) override;
    void ApplyTexts() override;

    bool IsMotionEditMode() const override;
    void ShowMotionLevels(std::span<const uint32_t, 3> levels, std::span<const bool, 3> alerts) override;

    bool IsFullScreen() const override;
    std::optional<RECT> FullScreenPicture() const override;

    bool ShowsJoystickIndicator() const override;
    void DrawJoystickIndicator(const TAvSyncDrawInfo& info) override;

private:
    CKorvaneCtrl& ctrl_;
};

} // namespace korvane
