// The speaker's or the microphone's share of the bar: a button that opens a volume slider, and a mute button. The owner
// gets UM_VOLUME_CHANGE and UM_MUTE_BUTTON. Window thread only.
#pragma once

#include "control/windows/popup_pane.h"

namespace korvane {

class CVolumeControlPane final : public PopupPane {
public:
    enum class Kind : WPARAM { Speaker = 1, Microphone = 2 };

    explicit CVolumeControlPane(Kind kind) : kind_(kind) {}

    bool Create(HWND owner, HWND bar);
    void SetTexts(std::wstring title, std::wstring hideText, std::wstring onText, std::wstring muteText);
    // Sends nothing.
    void SetVolume(int volume, bool muted);
    // The volume button is also inactive while the sound is muted.
    void SetActive(bool volumeButton, bool muteButton);
    void ShowInBar(bool shown, int left);
    void ToggleMute();

    bool OnButtonClicked(HWND button) override;

private:
    void OnOpen(const Opening& opening) override;
    void OnClosed() override;
    void OnTrackbar() override;
    void PlaceMuteButton(bool leftOfButton);
    void ShowMute(bool muted);

    const Kind kind_;
    CBitmapButton muteButton_;
    GdiObject<HBITMAP> scaleArt_;
    HWND scale_ = nullptr;
    HWND slider_ = nullptr;
    std::wstring onText_;
    std::wstring muteText_;
    bool volumeAvailable_ = true;
};

} // namespace korvane
