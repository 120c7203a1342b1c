#include "control/features/overlay.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/features/caption.h"
#include "control/features/engine.h"
#include "control/features/media_store.h"
#include "control/features/playback.h"
#include "control/features/talk.h"
#include "control/server.h"
#include "control/texts.h"
#include "control/windows_face.h"

#include <algorithm>

namespace korvane {

// ---- What the overlays reach of the control ----

const ConnectionState& OverlayReach::Connection() const
{
    return ctrl_.connection;
}
CaptionReach OverlayReach::Caption() const
{
    return CaptionReach{ctrl_};
}
bool OverlayReach::Closing() const
{
    return ctrl_.closing;
}
LCID OverlayReach::Locale() const
{
    return ctrl_.texts.locale;
}
std::wstring OverlayReach::LangText(Text id) const
{
    return GetLangText(ctrl_, id);
}
std::wstring OverlayReach::ConnectingToHostText() const
{
    return FormatLangText(ctrl_, Text::ConnectingToHost, ctrl_.server.host.Get());
}
HFONT OverlayReach::CaptionFont() const
{
    return GetCaptionFont(ctrl_);
}
int OverlayReach::BorderWidth() const
{
    return GetBorderWidth(ctrl_);
}
int OverlayReach::CaptionHeight() const
{
    return GetCaptionHeight(ctrl_);
}
AvSyncInsets OverlayReach::PictureMargins() const
{
    return korvane::PictureMargins(ctrl_);
}
HWND OverlayReach::VideoWindow() const
{
    return ctrl_.display.videoWindow;
}
EControlType OverlayReach::ControlType() const
{
    return ctrl_.display.controlType;
}
uint32_t OverlayReach::PlaybackDuration() const
{
    return korvane::PlaybackDuration(ctrl_);
}
bool OverlayReach::IsStoreRecording() const
{
    return IsMediaDBRecording(ctrl_.mediaStore);
}
bool OverlayReach::IsTalking() const
{
    return ctrl_.talk.phase == TalkPhase::Talking;
}
WindowsFace& OverlayReach::Windows() const
{
    return ctrl_.windowsFace;
}
bool OverlayReach::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ctrl_.PostCtrlMessage(message, wParam, lParam);
}
void OverlayReach::StartTimer(TimerId timer, UINT milliseconds) const
{
    ctrl_.StartTimer(timer, milliseconds);
}
void OverlayReach::StopTimer(TimerId timer) const
{
    ctrl_.StopTimer(timer);
}

namespace {

constexpr COLORREF kBorderColor = RGB(0x82, 0x82, 0x82);
constexpr COLORREF kConnectingColor = RGB(0x64, 0xC8, 0xFF);
constexpr COLORREF kNoPictureColor = RGB(0, 255, 0);
constexpr COLORREF kRecordingColor = RGB(255, 0, 0);
constexpr COLORREF kBufferingColor = RGB(255, 255, 255);

constexpr std::wstring_view kDots = L".......";
constexpr UINT kFirstAnimationStepMs = 20;
constexpr UINT kAnimationStepMs = 500;
constexpr uint32_t kFirstCalendarSecond = 86400; // smaller times are positions, not dates
constexpr int kTitleGap = 3;
constexpr size_t kMaxServerText = 63;
constexpr size_t kMaxHostText = 2048;
constexpr LONG kMaxHostTextOffset = 32767;
constexpr LONG kMaxHostTextHeight = 2048;

SIZE Measure(HDC dc, std::wstring_view text)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), text.size(), &size);
    return size;
}

void DrawInColor(HDC dc, const RECT& area, std::wstring_view text, COLORREF color)
{
    SetTextColor(dc, color);
    DrawTextClipped(dc, area, text);
}

std::wstring WithDots(std::wstring text, uint32_t counter)
{
    return text += kDots.substr(0, counter % kDots.size() + 1);
}

void FillBorderArea(HDC dc, const RECT& window, int border, int caption)
{
    const LONG top = window.top + caption;
    const RECT strips[] = {{window.left, top, window.right, top + border},
                           {window.left, window.bottom - border, window.right, window.bottom},
                           {window.left, top, window.left + border, window.bottom},
                           {window.right - border, top, window.right, window.bottom}};
    for (const RECT& strip : strips)
        com::FillSolid(dc, strip, kBorderColor);
}

void DrawConnecting(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info, const RECT& window,
                    int border, int caption)
{
    RECT area{window.left, window.top, window.right, window.top + caption};
    if (caption == 0) {
        area.top = (window.top + window.bottom - kCaptionHeight) / 2;
        area.bottom = area.top + kCaptionHeight;
        InflateRect(&area, -border, 0);
    }
    com::FillSolid(info.dc, area, overlay.titleBarColor);
    area.left += 2;
    const std::wstring text = overlay.hideConnectIp ? reach.LangText(Text::Connecting) : reach.ConnectingToHostText();
    DrawInColor(info.dc, area, WithDots(text, info.counter), kConnectingColor);
}

// Moves by one step and bounces off the ends. True when it bounced.
bool Advance(LONG& position, LONG& step, LONG low, LONG high)
{
    high = std::max(low, high);
    const LONG next = position + step;
    const bool bounced = next < low || next > high;
    position = std::clamp(bounced ? 2 * (next < low ? low : high) - next : next, low, high);
    if (bounced)
        step = -step;
    return bounced;
}

void DrawNoPicture(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info, const RECT& picture)
{
    const Text id = reach.Connection().audioRefused    ? Text::AudioDisabled
                    : CSharedAvSync::IsNoAudioDevice() ? Text::NoSoundCard
                                                       : Text::AudioOnly;
    const std::wstring text = reach.LangText(id);
    const SIZE size = Measure(info.dc, text);

    const Lock guard{overlay.lock};
    auto& [started, position, step, movedAt] = overlay.wandering;
    if (!std::exchange(started, true))
        position = {picture.left, picture.top};
    else if (info.seconds != movedAt && Advance(position.x, step.x, picture.left, picture.right - size.cx))
        Advance(position.y, step.y, picture.top, picture.bottom - size.cy);
    movedAt = info.seconds;
    DrawInColor(info.dc, {position.x, position.y, picture.right, picture.bottom}, text, kNoPictureColor);
}

// The position in a recording, which also moves the bar's slider, or the frame's date and time.
CaptionText ClockText(const OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info)
{
    if (const uint32_t duration = reach.PlaybackDuration()) {
        const uint64_t position = uint64_t{info.seconds} * kSliderRange / duration;
        reach.PostCtrlMessage(UM_RTSP_POSITION, std::min<uint64_t>(position, kSliderRange));
        CaptionText text = FormatPlaybackTime(info.seconds, duration);
        text += L" / ";
        return text += FormatPlaybackTime(duration, duration);
    }
    if (info.seconds > kFirstCalendarSecond && info.localTime)
        return FormatDateTimeText({.userDateFormat = overlay.userDateFormat, .timeFormat = overlay.timeFormat},
                                  *info.localTime);
    return {};
}

void DrawCaption(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info, const RECT& bar)
{
    com::FillSolid(info.dc, bar, overlay.titleBarColor);
    const auto space = [&](LONG wanted) { return std::clamp<LONG>(wanted, -info.width, info.width); };

    const CaptionText clock = ClockText(overlay, reach, info);
    const LONG clockLeft = bar.right - space(overlay.rightTitleSpace) - Measure(info.dc, clock).cx;
    DrawInColor(info.dc, {clockLeft, bar.top + 1, bar.right, bar.bottom - 1}, clock, overlay.titleTextColor);

    const RECT area{bar.left + space(overlay.leftTitleSpace), bar.top + 1, clockLeft - kTitleGap, bar.bottom - 1};
    if (area.right <= area.left)
        return;
    const COLORREF color = reach.IsStoreRecording() ? kRecordingColor : overlay.titleTextColor.load();
    if (reach.Connection().status == ctrlStopped) {
        DrawInColor(info.dc, area, L"Broken", color);
    } else if (info.flags & kAvSyncDrawBuffering) {
        DrawInColor(info.dc, area, WithDots(reach.LangText(Text::Buffering), info.counter), kBufferingColor);
    } else {
        const Lock guard{overlay.lock};
        DrawInColor(info.dc, area, GetTitleText(reach.Caption(), overlay.serverText), color);
    }
}

void DrawTextOnVideo(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info)
{
    const Lock guard{overlay.lock};
    const HostText& host = overlay.hostText;
    if (reach.Connection().status != ctrlRunning || host.text.empty())
        return;
    const com::SavedDc saved{info.dc};
    SelectObject(info.dc, host.font.get());
    SetBkMode(info.dc, TRANSPARENT);
    const AvSyncInsets margins = reach.PictureMargins();
    const auto draw = [&](POINT offset, COLORREF color) {
        RECT at{};
        OffsetRect(&at, info.x + margins.left + host.position.x + offset.x,
                   info.y + margins.top + host.position.y + offset.y);
        SetTextColor(info.dc, color);
        DrawTextW(info.dc, host.text.data(), host.text.size(), &at, DT_NOCLIP | DT_NOPREFIX);
    };
    for (const POINT offset : {POINT{1, 0}, {-1, 0}, {0, -1}, {0, 1}})
        draw(offset, host.outline);
    draw({0, 0}, host.color);
}

void StepAnimation(OverlayState& overlay, OverlayReach reach)
{
    const HWND video = reach.VideoWindow();
    if (!overlay.animating || !video)
        return reach.StopTimer(TimerId::Animation);
    const WindowDc dc{video};
    const SIZE size = com::ClientSize(video);
    const TAvSyncDrawInfo info{.dc = dc,
                               .width = size.cx,
                               .height = size.cy,
                               .counter = overlay.animationStep++,
                               .flags = kAvSyncDrawConnecting};
    DrawStatusOverlay(overlay, reach, info, reach.BorderWidth(), reach.CaptionHeight());
}

} // namespace

void DrawStatusOverlay(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info, int border, int caption)
{
    if (reach.Closing())
        return;
    const com::SavedDc saved{info.dc};
    SelectObject(info.dc, reach.CaptionFont());
    const RECT window{info.x, info.y, info.x + info.width, info.y + info.height};
    if (border > 0 && !reach.Windows().IsFullScreen())
        FillBorderArea(info.dc, window, border, caption);

    if (info.flags & kAvSyncDrawConnecting)
        return DrawConnecting(overlay, reach, info, window, border, caption);
    if (info.flags & kAvSyncDrawBorderOnly)
        return;
    if (info.flags & kAvSyncDrawNoPicture) {
        DrawNoPicture(
            overlay, reach, info,
            {window.left + border, window.top + caption + border, window.right - border, window.bottom - border});
    }
    if (caption > 0)
        DrawCaption(overlay, reach, info, {window.left, window.top, window.right, window.top + caption});
}

void DrawVideoOverlays(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info)
{
    if (const LCID locale = reach.Locale(); GetThreadLocale() != locale)
        SetThreadLocale(locale);
    DrawStatusOverlay(overlay, reach, info, reach.BorderWidth(), reach.CaptionHeight());
    DrawTextOnVideo(overlay, reach, info);
    if (reach.Windows().ShowsJoystickIndicator())
        reach.Windows().DrawJoystickIndicator(info);
}

bool DrawsOverVideo(OverlayState& overlay, OverlayReach reach)
{
    // The caption and the border lie in the picture's margins, and the status texts come without a picture.
    if (reach.Windows().ShowsJoystickIndicator())
        return true;
    const Lock guard{overlay.lock};
    return reach.Connection().status == ctrlRunning && !overlay.hostText.text.empty();
}

void DrawPanelStatusText(OverlayReach reach, HDC dc, const RECT& client)
{
    const ConnectionState& connection = reach.Connection();
    if (reach.ControlType() != eCtrlNormal || connection.status != ctrlRunning)
        return;
    const EMediaType media = connection.currentMedia;
    std::wstring summary = connection.currentProtocol == eProtUDP ? L"UDP   " : L"HTTP   ";
    if ((media & eMediaVideo) || (media == eMediaAudio && !CSharedAvSync::IsNoAudioDevice()))
        summary += MediaLetters(reach.Caption());
    if (reach.IsTalking())
        summary += L'T';
    else if (media == eMediaNone)
        summary += L"None";
    const Text mode = AudioModeName(connection.audioMode);

    const com::SavedDc saved{dc};
    SelectObject(dc, reach.CaptionFont());
    const auto drawLine = [&](int belowBarTop, std::wstring_view text) {
        const RECT area{client.right - kPanelStatusWidth, client.bottom - kBarHeight + belowBarTop, client.right,
                        client.bottom};
        DrawInColor(dc, area, text, GetSysColor(COLOR_BTNTEXT));
    };
    drawLine(3, summary);
    drawLine(19, reach.LangText(mode == Text::AudioDisabled ? Text::AudioDisabledShort : mode));
}

void SetServerText(OverlayState& overlay, std::string_view text)
{
    // Decoded before it is cut, so that the cut cannot make valid UTF-8 look like another encoding.
    std::wstring wide = com::ToWide(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (wide.empty())
        wide = com::ToWide(text);
    const Lock guard{overlay.lock};
    overlay.serverText.assign(wide, 0, kMaxServerText);
}

void ResetOverlays(OverlayState& overlay)
{
    const Lock guard{overlay.lock};
    overlay.serverText.clear();
    overlay.wandering = {};
}

void StartConnectingAnimation(OverlayState& overlay, OverlayReach reach)
{
    overlay.animating = true;
    reach.StartTimer(TimerId::FirstAnimationStep, kFirstAnimationStepMs);
    reach.StartTimer(TimerId::Animation, kAnimationStepMs);
}

// The timer notices at its next tick, so a late stop can never hit the animation of a newer attempt.
void StopConnectingAnimation(OverlayState& overlay)
{
    overlay.animating = false;
}

com::Handled OnOverlayMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (IsTimer(message, TimerId::FirstAnimationStep))
        ctrl.StopTimer(TimerId::FirstAnimationStep);
    else if (!IsTimer(message, TimerId::Animation))
        return com::kUnhandled;
    StepAnimation(ctrl.overlay, OverlayReach{ctrl});
    return 0;
}

KORVANE_PROPERTY(LONG, TitleBarColor, overlay.titleBarColor)
KORVANE_PROPERTY(LONG, TitleTextColor, overlay.titleTextColor)
KORVANE_PROPERTY(LONG, LeftTitleSpace, overlay.leftTitleSpace)
KORVANE_PROPERTY(LONG, RightTitleSpace, overlay.rightTitleSpace)
KORVANE_PROPERTY(VARIANT_BOOL, HideConnectIP, overlay.hideConnectIp)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, UserDateFormat, overlay.userDateFormat, RepaintVideo)
KORVANE_APPLIED_PROPERTY(EDisplayTimeFormat, DisplayTimeFormat, overlay.timeFormat, RepaintVideo)

STDMETHODIMP CKorvaneCtrl::get_TextOnVideo(BSTR* pVal)
{
    return Getter(pVal, [&] {
        const Lock guard{overlay.lock};
        return overlay.serverText;
    });
}

STDMETHODIMP CKorvaneCtrl::DisplayStringOnVideo(BSTR strText, LONG lFontSize, EFontStyle eFontStyle, LONG lX, LONG lY,
                                                LONG lFontColorR, LONG lFontColorG, LONG lFontColorB,
                                                LONG lOutlineColorR, LONG lOutlineColorG, LONG lOutlineColorB,
                                                LONG* plRet)
{
    return Method(plRet, [&] {
        const LOGFONTW font{.lfHeight = std::clamp(lFontSize, -kMaxHostTextHeight, kMaxHostTextHeight),
                            .lfWeight = eFontStyle & eFontStyleBold ? FW_BOLD : FW_MEDIUM,
                            .lfItalic = (eFontStyle & eFontStyleItalic) != 0,
                            .lfUnderline = (eFontStyle & eFontStyleUnderline) != 0,
                            .lfStrikeOut = (eFontStyle & eFontStyleStrikeout) != 0,
                            .lfCharSet = DEFAULT_CHARSET,
                            .lfFaceName = {L"Verdana"}};
        const auto offset = [](LONG value) { return std::clamp(value, -kMaxHostTextOffset, kMaxHostTextOffset); };
        HostText text{std::wstring{com::View(strText).substr(0, kMaxHostText)},
                      GdiObject<HFONT>{CreateFontIndirectW(&font)},
                      {offset(lX), offset(lY)},
                      RGB(lFontColorR, lFontColorG, lFontColorB),
                      RGB(lOutlineColorR, lOutlineColorG, lOutlineColorB)};
        {
            const Lock guard{overlay.lock};
            std::swap(overlay.hostText, text);
        }
        RepaintVideo(*this);
    });
}

} // namespace korvane
