// The strip of buttons along the bottom of the control. It never acts on the stream: a click becomes a message to the
// control's window, and the control then says what to show. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/text_ids.h"
#include "control/windows/rtsp_slider.h"
#include "control/windows/scroll_pane.h"
#include "control/windows/volume_pane.h"
#include "control/windows/zoom_pane.h"

namespace korvane {

class CControlPanel final : public CScrollPane {
public:
    explicit CControlPanel(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}
    ~CControlPanel() override { Destroy(); }

    // Hidden until the first Resize.
    bool Create(bool pushToTalk);
    // For the control's client size. Returns the height that is left above the bar.
    int Resize(Size client);
    void Layout();
    void SetButtonMask(LONG clear, LONG set);
    void ShowBar(bool show);
    // Takes the control's present texts and font.
    void ApplyTexts();

    void SetTalkLatched(bool latched) { toggleTalk_.SetLatched(latched); }
    void SetTalkText(Text text);
    // While talk is `starting`, a push-to-talk button that is held stays active, or it would end its own press.
    void EnableTalk(bool enabled, bool starting);

    void SetRecordState(EControlButtonState button, EAVIRecordState state);
    void SetRtspState(ERtspState state, bool pauseUnavailable);
    void ShowRtspSlider(bool wanted);

    CDigitalZoomPane zoom;
    CVolumeControlPane speaker{CVolumeControlPane::Kind::Speaker};
    CVolumeControlPane microphone{CVolumeControlPane::Kind::Microphone};
    CRtspSlider slider;

private:
    struct RecordButton {
        CBitmapButton button;
        EAVIRecordState state = eAVINone;
    };

    com::Handled OnMessage(const com::Message& message) override;
    void OnCommand(HWND child, WORD notification) override;
    HBRUSH GetCtlColorBrush(HDC, HWND) override { return GetSysColorBrush(COLOR_BTNFACE); }

    BarSlots<bool> OccupiedSlots() const;
    void UpdateVisibility();
    void UpdateRtspButtons();
    void Tell(UINT message, WPARAM wParam) const;

    CKorvaneCtrl& ctrl_;
    RecordButton avi_;
    RecordButton mp4_;
    CBitmapButton toggleTalk_;
    CBitmapButton pushTalk_;
    CBitmapButton playPause_;
    CBitmapButton stop_;
    CBitmapButton fullScreen_;

    LONG buttons_ = 0; // EControlButtonState
    bool pushToTalk_ = false;
    bool wanted_ = true;
    bool fits_ = false;
    bool sliderWanted_ = false;
    Text talkText_ = Text::Talk;
    ERtspState rtspState_ = eRtspStateNone;
    ERtspState rtspLook_ = eRtspStateNone; // the last state that has a look of its own
    bool pauseUnavailable_ = false;
};

} // namespace korvane
