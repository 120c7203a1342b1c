// The control bar as the rest of the control sees it. Window thread only; without a bar these do nothing.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

inline constexpr LONG kTalkButtons = ebutTalk | ebutMicVolume;

struct BarState {
    std::atomic<LONG> buttons{0xFF & ~ebutAVIConvert}; // ControlButtonOpts
    std::atomic<EPanelBtnStyle> panelButtonStyle{eBtnDefault};
    std::shared_ptr<class CControlPanel> panel; // while the control has its window
};

// With the volumes, the talk style and ControlButtonOpts as they are. Also adds the control's window to the keyboard
// hook, and the destruction, which may come without a creation, takes it out.
void CreateBar(CKorvaneCtrl& ctrl);
void DestroyBar(CKorvaneCtrl& ctrl);
// For DrawHwnd: the bar moves to another parent.
void SetBarParent(CKorvaneCtrl& ctrl, HWND parent);
// Returns the height left above the bar.
LONG ResizeBar(CKorvaneCtrl& ctrl, SIZE client);
void ShowBar(CKorvaneCtrl& ctrl, bool show);
void RepaintBar(CKorvaneCtrl& ctrl);
void ApplyPanelTexts(CKorvaneCtrl& ctrl);
void UpdatePanelForFamily(CKorvaneCtrl& ctrl);
void SetBarButtonMask(CKorvaneCtrl& ctrl, LONG clear, LONG set);
// Shows the volumes and mutes of the registry settings.
void SetBarVolumes(CKorvaneCtrl& ctrl);

void SetBarRecordState(CKorvaneCtrl& ctrl, EControlButtonState button, EAVIRecordState state);

void SetTalkButtonLatched(CKorvaneCtrl& ctrl, bool latched);
void ResetTalkButton(CKorvaneCtrl& ctrl);
void UpdateTalkTooltip(CKorvaneCtrl& ctrl, bool idle);
// With TalkState::unsupported set, the talk buttons say why.
void EnableAudioButtons(CKorvaneCtrl& ctrl, bool talkEnabled, bool speakerActive, bool microphoneActive);

// The state itself is PlaybackState::state; its owner stores it and posts UM_RTSP_STATUS.
void SetBarRtspState(CKorvaneCtrl& ctrl, ERtspState state, bool pauseUnavailable);
void ShowRtspSlider(CKorvaneCtrl& ctrl, bool wanted);
void EnableRtspSlider(CKorvaneCtrl& ctrl, bool enable);
void SetRtspSliderPos(CKorvaneCtrl& ctrl, uint32_t position);

// Opens the zoom, speaker or microphone popup at the cursor, or closes it. Returns the outcome for the host.
LONG TogglePopupAtCursor(CKorvaneCtrl& ctrl, EControlButtonState pane);

MessageHandler OnBarMessage;

} // namespace korvane
