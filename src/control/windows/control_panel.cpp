/*
 * Builds the bar's buttons and panes, works out which of them show and where, and passes clicks
 * on. The button mask, the stream family and the stop-only setting go through OccupiedSlots into
 * Layout, which places everything; the state setters then change faces, tooltips and activity
 * without moving anything. The bar remembers the last record, talk and RTSP states, so that
 * ApplyTexts can rebuild the tooltips and a click can carry the state it was made in. Children
 * need the bar's window, so Create makes that first.
 */
#include "control/windows/control_panel.h"

#include "control/display.h"
#include "control/family.h"
#include "control/features/playback.h"
#include "control/texts.h"
#include "control/windows/art/art.h"
#include "control/windows/zoom.h"

namespace korvane {
namespace {

// Resize hides the bar in a client area smaller than this; the width is also the one the bar is
// created with.
constexpr Size kSmallestClient{160, 86};
constexpr int kSliderTop = 10;
constexpr int kSliderHeight = 22;

// The second number is the first cell in the bitmap. A face takes four cells, so 0, 4 and 8 select
// the first, second and third face of a strip.
constexpr ButtonFace kReadyFace{IDB_RECORD, 0};
constexpr ButtonFace kRecordingFace{IDB_RECORD, 4};
constexpr ButtonFace kTalkFace{IDB_MICROPHONE, 8};
constexpr ButtonFace kPauseFace{IDB_PLAYBACK, 0};
constexpr ButtonFace kPlayFace{IDB_PLAYBACK, 4};
constexpr ButtonFace kStopFace{IDB_PLAYBACK, 8};
constexpr ButtonFace kFullScreenFace{IDB_FULL_SCREEN, 0};

// Expects the remembered look, which is none, play or pause, so the last line's Resume stands for
// a paused stream. Stop-only style shows the stop face for both play and pause.
std::pair<ButtonFace, Text> PlayButtonLook(ERtspState state, bool stopOnly)
{
    if (state == eRtspStateNone)
        return {kPlayFace, Text::Play};
    if (stopOnly)
        return {kStopFace, Text::Stop};
    return state == eRtspStatePlay ? std::pair{kPauseFace, Text::Pause} : std::pair{kPlayFace, Text::Resume};
}

} // namespace

bool CControlPanel::Create(bool pushToTalk)
{
    const HWND owner = ctrl_.ControlWindow();
    if (!CScrollPane::Create(owner, Rect::Of({kSmallestClient.width, kBarHeight}), kDefaultStyle & ~WS_VISIBLE))
        return false;
    // Both talk buttons are made whatever `pushToTalk` says. They share one slot, and Layout shows
    // the one that applies.
    for (const auto& [button, face] : {std::pair{&avi_.button, kReadyFace},
                                       {&mp4_.button, kReadyFace},
                                       {&toggleTalk_, kTalkFace},
                                       {&pushTalk_, kTalkFace},
                                       {&playPause_, kPlayFace},
                                       {&stop_, kStopFace},
                                       {&fullScreen_, kFullScreenFace}}) {
        if (!button->Create(Handle(), kBarButtonSize, face))
            return false;
    }
    pushToTalk_ = pushToTalk;
    pushTalk_.EnablePushNotify();
    // SwitchFullScreen refuses to work in a restricted process, so the button is inactive there
    // from the start.
    fullScreen_.SetActive(!IsRestrictedProcess());
    return zoom.Create(owner, Handle(), ctrl_.zoom.maxFactor) && speaker.Create(owner, Handle()) &&
           microphone.Create(owner, Handle()) && slider.Create(owner, Handle());
}

// A slot needs its bit in the mask and, for some, a stream family that supports it. Full screen
// alone depends on neither.
BarSlots<bool> CControlPanel::OccupiedSlots() const
{
    const bool talk = IsEffectiveFamily(ctrl_, Family::K456) || IsServerFamily(ctrl_, Family::K7DualStream);
    const bool rtsp = IsEffectiveFamily(ctrl_, Family::K7);
    BarSlots<bool> occupied{};
    occupied[BarSlot::Zoom] = buttons_ & ebutDigitalZoom;
    occupied[BarSlot::Avi] = buttons_ & ebutAVIConvert;
    occupied[BarSlot::Mp4] = buttons_ & ebutMP4Convert;
    occupied[BarSlot::Talk] = talk && (buttons_ & ebutTalk);
    occupied[BarSlot::PlayPause] = occupied[BarSlot::Stop] = rtsp && (buttons_ & ebutRtspPlayStop);
    occupied[BarSlot::Speaker] = !IsEffectiveFamily(ctrl_, Family::K2) && (buttons_ & ebutPlayVolume);
    occupied[BarSlot::Microphone] = talk && (buttons_ & ebutMicVolume);
    occupied[BarSlot::FullScreen] = true;
    occupied[BarSlot::Slider] = rtsp && (buttons_ & ebutRtspSlider);
    return occupied;
}

// Has to run again when the mask, the family, the bar's width or the wish for a slider changes,
// since positions depend on which slots before them are occupied.
void CControlPanel::Layout()
{
    const BarSlots<bool> occupied = OccupiedSlots();
    const BarSlots<int> lefts = LayOutBar(occupied);
    const auto put = [&](CBitmapButton& button, BarSlot slot, bool shown = true) {
        MoveTo(button.Handle(), {lefts[slot], kBarButtonTop});
        Show(button.Handle(), shown && occupied[slot]);
    };
    zoom.ShowInBar(occupied[BarSlot::Zoom]);
    put(avi_.button, BarSlot::Avi);
    put(mp4_.button, BarSlot::Mp4);
    put(toggleTalk_, BarSlot::Talk, !pushToTalk_);
    put(pushTalk_, BarSlot::Talk, pushToTalk_);
    put(playPause_, BarSlot::PlayPause);
    // In stop-only style the slot stays occupied although its button is hidden, so the items to
    // the right keep their places.
    put(stop_, BarSlot::Stop, !ctrl_.playback.stopOnly);
    speaker.ShowInBar(occupied[BarSlot::Speaker], lefts[BarSlot::Speaker]);
    microphone.ShowInBar(occupied[BarSlot::Microphone], lefts[BarSlot::Microphone]);
    put(fullScreen_, BarSlot::FullScreen);

    // The slider takes what is left of the bar. With only full screen and the slider occupied it
    // starts at 29, and in a bar 160 wide gets 131. The floor of 0 covers a bar that ends before
    // the slider's slot.
    const int sliderWidth = std::max<int>(com::ClientSize(Handle()).cx - lefts[BarSlot::Slider], 0);
    Place(slider.Handle(), Rect::At(lefts[BarSlot::Slider], kSliderTop, {sliderWidth, kSliderHeight}));
    Show(slider.Handle(), occupied[BarSlot::Slider] && sliderWanted_);
    UpdateRtspButtons();
    com::Invalidate(Handle());
}

// For the K456 family a strip of kPanelStatusWidth is left free at the right, and the client must
// be wider by as much to hold the bar. When it does not fit, the bar keeps its old bounds but is
// hidden, and the whole height is returned. The result follows the fit alone, not whether ShowBar
// has hidden the bar.
int CControlPanel::Resize(Size client)
{
    const int kept = IsEffectiveFamily(ctrl_, Family::K456) ? kPanelStatusWidth : 0;
    fits_ = client.Holds({kSmallestClient.width + kept, kSmallestClient.height});
    if (fits_)
        Place(Handle(), {0, client.height - kBarHeight, client.width - kept, client.height});
    Layout();
    UpdateVisibility();
    return fits_ ? client.height - kBarHeight : client.height;
}

// Clears before it sets, so a bit given in both masks ends up set: 6 with `clear` 2 and `set` 2
// stays 6.
void CControlPanel::SetButtonMask(LONG clear, LONG set)
{
    buttons_ = (buttons_ & ~clear) | set;
    Layout();
}

void CControlPanel::ShowBar(bool show)
{
    wanted_ = show;
    UpdateVisibility();
}

// Two conditions that change independently, the host's wish and the fit, must both hold. A talk
// press still held when the bar goes is ended here, so that the control hears of its release.
void CControlPanel::UpdateVisibility()
{
    Show(Handle(), wanted_ && fits_);
    if (!wanted_ || !fits_)
        pushTalk_.CancelPress();
}

void CControlPanel::ApplyTexts()
{
    const auto text = [&](Text id) { return GetLangText(ctrl_, id); };
    const std::wstring hide = text(Text::HidePanel);
    zoom.SetTexts(text(Text::DigitalZoom), hide, text(Text::DisableDigitalZoom), text(Text::ZoomFactors));
    zoom.SetFont(GetLangFont(ctrl_));
    speaker.SetTexts(text(Text::Volume), hide, text(Text::AudioOn), text(Text::Mute));
    microphone.SetTexts(text(Text::MicVolume), hide, text(Text::MicOn), text(Text::Mute));
    fullScreen_.SetToolTipText(text(IsRestrictedProcess() ? Text::AudioDisabledShort : Text::Fullscreen));
    // These setters get back the state they stored themselves. Nothing changes but the language of
    // the tooltips.
    SetTalkText(talkText_);
    SetRecordState(ebutAVIConvert, avi_.state);
    SetRecordState(ebutMP4Convert, mp4_.state);
    UpdateRtspButtons();
}

void CControlPanel::SetTalkText(Text text)
{
    talkText_ = text;
    for (CBitmapButton* button : {&toggleTalk_, &pushTalk_})
        button->SetToolTipText(GetLangText(ctrl_, text));
}

void CControlPanel::EnableTalk(bool enabled, bool starting)
{
    toggleTalk_.SetActive(enabled);
    pushTalk_.SetActive(enabled || (starting && pushTalk_.IsPressed()));
}

// Any `which` other than ebutMP4Convert means the AVI button. A state of eAVINone makes the button
// inactive, but its tooltip is still kept up to date.
void CControlPanel::SetRecordState(EControlButtonState which, EAVIRecordState state)
{
    const bool mp4 = which == ebutMP4Convert;
    const bool recording = state == eAVIRecord;
    Text text = recording ? Text::StopAvi : Text::StartAvi;
    if (mp4)
        text = recording ? Text::StopMp4 : Text::StartMp4;
    // Takes precedence over the start and stop texts, so the tooltip gives the reason instead of
    // an action.
    if (mp4 && IsRestrictedProcess())
        text = Text::Mp4Disabled;

    RecordButton& record = mp4 ? mp4_ : avi_;
    record.state = state;
    record.button.SetFace(recording ? kRecordingFace : kReadyFace);
    record.button.SetToolTipText(GetLangText(ctrl_, text));
    record.button.SetActive(state != eAVINone);
}

// Passing states do not touch the look. Going from pause to eRtspStatePlayBefore, the button keeps
// its play face and merely turns inactive, instead of flickering through another picture.
void CControlPanel::SetRtspState(ERtspState state, bool pauseUnavailable)
{
    rtspState_ = state;
    pauseUnavailable_ = pauseUnavailable;
    if (state == eRtspStateNone || state == eRtspStatePlay || state == eRtspStatePause)
        rtspLook_ = state;
    if (state == eRtspStateNone)
        slider.AwaitSeek(false);
    UpdateRtspButtons();
}

void CControlPanel::UpdateRtspButtons()
{
    const bool stopOnly = ctrl_.playback.stopOnly;
    const bool starting = rtspState_ == eRtspStatePlayBefore;
    const auto [face, text] = PlayButtonLook(rtspLook_, stopOnly);
    playPause_.SetFace(face);
    playPause_.SetToolTipText(GetLangText(ctrl_, text));
    // In stop-only style the button stops what plays, and so has nothing to do while nothing plays.
    playPause_.SetActive(!starting && (stopOnly ? rtspState_ != eRtspStateNone : !pauseUnavailable_));
    stop_.SetToolTipText(GetLangText(ctrl_, Text::Stop));
    stop_.SetActive(!starting && rtspState_ != eRtspStateNone);
}

// The thumb goes back to the start both when the slider is shown and when it is hidden.
void CControlPanel::ShowRtspSlider(bool wanted)
{
    sliderWanted_ = wanted;
    SetTrackbarPosition(slider.Handle(), 0);
    Layout();
}

// The host may destroy the control, and the bar with it, before this returns.
void CControlPanel::Tell(UINT message, WPARAM wParam) const
{
    SendMessageW(ctrl_.ControlWindow(), message, wParam, 0);
}

void CControlPanel::OnCommand(HWND child, WORD notification)
{
    // The panes are asked first, and the first one that claims the child ends the handling.
    if (notification != BN_CLICKED || zoom.OnButtonClicked(child) || speaker.OnButtonClicked(child) ||
        microphone.OnButtonClicked(child))
        return;
    // In stop-only style the play button stops only what is playing. In other states its click
    // goes out as play/pause with the present state.
    const bool playStops = ctrl_.playback.stopOnly && rtspState_ == eRtspStatePlay;
    if (child == toggleTalk_.Handle()) {
        // The latch flips before the message is sent, so the control receives the new state. Each
        // branch ends with Tell, because no member may be touched once the bar could be gone.
        toggleTalk_.SetLatched(!toggleTalk_.IsLatched());
        Tell(UM_TALK_BUTTON, toggleTalk_.IsLatched());
    } else if (child == stop_.Handle() || (child == playPause_.Handle() && playStops)) {
        Tell(UM_RTSP_STOP, 0);
    } else if (child == playPause_.Handle()) {
        Tell(UM_RTSP_PLAYPAUSE, rtspState_);
    } else if (child == avi_.button.Handle()) {
        Tell(UM_AVI_RECORD_BUTTON, avi_.state);
    } else if (child == mp4_.button.Handle()) {
        Tell(UM_MP4_RECORD_BUTTON, mp4_.state);
    } else if (child == fullScreen_.Handle()) {
        Tell(UM_FULLSCREEN_BUTTON, TRUE);
    }
}

// The push-to-talk button's news becomes the message that the toggle button sends: 1 for a press,
// 0 for a release. The control need not know which style is in use.
com::Handled CControlPanel::OnMessage(const com::Message& message)
{
    if (message.id != UM_PUSH_BUTTON)
        return CScrollPane::OnMessage(message);
    Tell(UM_TALK_BUTTON, message.lParam == kPushed);
    return 0;
}

} // namespace korvane
