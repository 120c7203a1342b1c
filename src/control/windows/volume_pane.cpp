#include "control/windows/volume_pane.h"

#include "control/features/volume.h"
#include "control/windows/art/art.h"

namespace korvane {
namespace {

constexpr Size kPopupSize{150, 100};
constexpr Rect kRest{-4, -8, 28, 32};
constexpr int kMuteButtonSize = 20;
constexpr int kButtonGap = 2;
constexpr Rect kScale{16, 40, 128, 52};
constexpr Rect kSlider{7, 60, 137, 90};
// What moves the scale and the slider clear of the buttons when the popup grows upwards or to the left.
constexpr Point kFlippedShift{6, -30};
constexpr Point kButtonInDetachedPopup{4, 5};

} // namespace

bool CVolumeControlPane::Create(HWND owner, HWND bar)
{
    const bool speaker = kind_ == Kind::Speaker;
    const Design design{.windowClass = L"VolumeControlPane",
                        .size = kPopupSize,
                        .rest = kRest,
                        .mayGoLeft = true,
                        .closedFace = speaker ? ButtonFace{IDB_ZOOM_SPEAKER, 12} : ButtonFace{IDB_MICROPHONE, 4},
                        .openFace = speaker ? ButtonFace{IDB_ZOOM_SPEAKER, 8} : ButtonFace{IDB_MICROPHONE, 0}};
    if (!PopupPane::Create(owner, bar, design))
        return false;
    scaleArt_ = LoadArt(IDB_VOLUME_SCALE);
    scale_ = CreateChild(L"STATIC", SS_BITMAP, kScale);
    SendMessageW(scale_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaleArt_.get()));
    slider_ = CreateTrackbar(Handle(), kSlider, TBS_BOTH | TBS_NOTICKS, 0, kFullVolume);
    return muteButton_.Create(bar, kMuteButtonSize, {speaker ? IDB_SPEAKER_MUTE : IDB_MICROPHONE_MUTE});
}

void CVolumeControlPane::SetTexts(std::wstring title, std::wstring hideText, std::wstring onText, std::wstring muteText)
{
    SetTitles(std::move(title), std::move(hideText));
    onText_ = std::move(onText);
    muteText_ = std::move(muteText);
    ShowMute(muteButton_.IsLatched());
}

void CVolumeControlPane::SetVolume(int volume, bool muted)
{
    SetTrackbarPosition(slider_, volume);
    ShowMute(muted);
}

void CVolumeControlPane::SetActive(bool volumeButton, bool muteButton)
{
    volumeAvailable_ = volumeButton;
    muteButton_.SetActive(muteButton);
    barButton_.SetActive(volumeButton && !muteButton_.IsLatched());
}

void CVolumeControlPane::ShowMute(bool muted)
{
    muteButton_.SetLatched(muted);
    muteButton_.SetToolTipText(muted ? onText_ : muteText_);
    barButton_.SetActive(volumeAvailable_ && !muted);
}

void CVolumeControlPane::ShowInBar(bool shown, int left)
{
    if (!shown)
        HidePopup();
    SetHome({left, kBarButtonTop});
    if (!IsOpen())
        PlaceMuteButton(false);
    Show(barButton_.Handle(), shown);
    Show(muteButton_.Handle(), shown);
}

void CVolumeControlPane::PlaceMuteButton(bool leftOfButton)
{
    const Point button = ButtonCorner();
    const int left = leftOfButton ? button.x - kButtonGap - kMuteButtonSize : button.x + kBarButtonSize + kButtonGap;
    if (const HWND holder = GetParent(barButton_.Handle()); holder != GetParent(muteButton_.Handle()))
        SetParent(muteButton_.Handle(), holder);
    MoveTo(muteButton_.Handle(), {left, button.y + kBarButtonSize - kMuteButtonSize});
}

void CVolumeControlPane::ToggleMute()
{
    const bool muted = !muteButton_.IsLatched();
    ShowMute(muted);
    SendMessageW(owner_, UM_MUTE_BUTTON, static_cast<WPARAM>(kind_), muted);
    if (muted)
        HidePopup();
}

bool CVolumeControlPane::OnButtonClicked(HWND button)
{
    if (button != muteButton_.Handle())
        return PopupPane::OnButtonClicked(button);
    ToggleMute();
    return true;
}

void CVolumeControlPane::OnOpen(const Opening& opening)
{
    if (opening.atPoint) {
        SetParent(barButton_.Handle(), Handle());
        MoveTo(barButton_.Handle(), kButtonInDetachedPopup);
    }
    PlaceMuteButton(opening.leftwards);
    const Point shift{opening.leftwards ? kFlippedShift.x : 0, opening.upwards ? kFlippedShift.y : 0};
    Place(scale_, kScale.Moved(shift.x, shift.y));
    Place(slider_, kSlider.Moved(shift.x, shift.y));
}

void CVolumeControlPane::OnClosed()
{
    PlaceMuteButton(false);
}

void CVolumeControlPane::OnTrackbar()
{
    SendMessageW(owner_, UM_VOLUME_CHANGE, static_cast<WPARAM>(kind_), TrackbarPosition(slider_));
}

} // namespace korvane
