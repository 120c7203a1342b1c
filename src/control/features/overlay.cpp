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

void DrawConnecting(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info, const RECT& window, int border, int caption)
{
    RECT area{window.left, window.top, window.right, window.top + caption};
    if (caption == 0) {
        area.top = (window.top + window.bottom - kCaptionHeight) / 2;
        area.bottom = area.top + kCaptionHeight;
        InflateRect(&area, -border, 0);
    }
    com::FillSolid(info.dc, area, ctrl.overlay.titleBarColor);
    area.left += 2;
    const std::wstring text = ctrl.overlay.hideConnectIp
                                  ? GetLangText(ctrl, Text::Connecting)
                                  : FormatLangText(ctrl, Text::ConnectingToHost, ctrl.server.host.Get());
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

void DrawNoPicture(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info, const RECT& picture)
{
    const Text id = ctrl.connection.audioRefused       ? Text::AudioDisabled
                    : CSharedAvSync::IsNoAudioDevice() ? Text::NoSoundCard
                                                       : Text::AudioOnly;
    const std::wstring text = GetLangText(ctrl, id);
    const SIZE size = Measure(info.dc, text);

    const Lock guard{ctrl.overlay.lock};
    auto& [started, position, step, movedAt] = ctrl.overlay.wandering;
    if (!std::exchange(started, true))
        position = {picture.left, picture.top};
    else if (info.seconds != movedAt && Advance(position.x, step.x, picture.left, picture.right - size.cx))
        Advance(position.y, step.y, picture.top, picture.bottom - size.cy);
    movedAt = info.seconds;
    DrawInColor(info.dc, {position.x, position.y, picture.right, picture.bottom}, text, kNoPictureColor);
}

// The position in a recording, which also moves the bar's slider, or the frame's date and time.
CaptionText ClockText(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info)
{
    if (const uint32_t duration = PlaybackDuration(ctrl)) {
        const uint64_t position = uint64_t{info.seconds} * kSliderRange / duration;
        ctrl.PostCtrlMessage(UM_RTSP_POSITION, std::min<uint64_t>(position, kSliderRange));
        CaptionText text = FormatPlaybackTime(info.seconds, duration);
        text += L" / ";
        return text += FormatPlaybackTime(duration, duration);
    }
    if (info.seconds > kFirstCalendarSecond && info.localTime)
        return FormatDateTimeText(ctrl, *info.localTime);
    return {};
}

void DrawCaption(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info, const RECT& bar)
{
    OverlayState& overlay = ctrl.overlay;
    com::FillSolid(info.dc, bar, overlay.titleBarColor);
    const auto space = [&](LONG wanted) { return std::clamp<LONG>(wanted, -info.width, info.width); };

    const CaptionText clock = ClockText(ctrl, info);
    const LONG clockLeft = bar.right - space(overlay.rightTitleSpace) - Measure(info.dc, clock).cx;
    DrawInColor(info.dc, {clockLeft, bar.top + 1, bar.right, bar.bottom - 1}, clock, overlay.titleTextColor);

    const RECT area{bar.left + space(overlay.leftTitleSpace), bar.top + 1, clockLeft - kTitleGap, bar.bottom - 1};
    if (area.right <= area.left)
        return;
    const COLORREF color = IsMediaDBRecording(ctrl) ? kRecordingColor : overlay.titleTextColor.load();
    if (ctrl.connection.status == ctrlStopped) {
        DrawInColor(info.dc, area, L"Broken", color);
    } else if (info.flags & kAvSyncDrawBuffering) {
        DrawInColor(info.dc, area, WithDots(GetLangText(ctrl, Text::Buffering), info.counter), kBufferingColor);
    } else {
        const Lock guard{overlay.lock};
        DrawInColor(info.dc, area, GetTitleText(ctrl, overlay.serverText), color);
    }
}

void DrawTextOnVideo(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info)
{
    const Lock guard{ctrl.overlay.lock};
    const HostText& host = ctrl.overlay.hostText;
    if (ctrl.connection.status != ctrlRunning || host.text.empty())
        return;
    const com::SavedDc saved{info.dc};
    SelectObject(info.dc, host.font.get());
    SetBkMode(info.dc, TRANSPARENT);
    const AvSyncInsets margins = PictureMargins(ctrl);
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

void StepAnimation(CKorvaneCtrl& ctrl)
{
    const HWND video = ctrl.display.videoWindow;
    if (!ctrl.overlay.animating || !video)
        return ctrl.StopTimer(TimerId::Animation);
    const WindowDc dc{video};
    const SIZE size = com::ClientSize(video);
    const TAvSyncDrawInfo info{.dc = dc,
                               .width = size.cx,
                               .height = size.cy,
                               .counter = ctrl.overlay.animationStep++,
                               .flags = kAvSyncDrawConnecting};
    DrawStatusOverlay(ctrl, info, GetBorderWidth(ctrl), GetCaptionHeight(ctrl));
}

} // namespace

void DrawStatusOverlay(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info, int border, int caption)
{
    if (ctrl.closing)
        return;
    const com::SavedDc saved{info.dc};
    SelectObject(info.dc, GetCaptionFont(ctrl));
    const RECT window{info.x, info.y, info.x + info.width, info.y + info.height};
    if (border > 0 && !ctrl.windowsFace.IsFullScreen())
        FillBorderArea(info.dc, window, border, caption);

    if (info.flags & kAvSyncDrawConnecting)
        return DrawConnecting(ctrl, info, window, border, caption);
    if (info.flags & kAvSyncDrawBorderOnly)
        return;
    if (info.flags & kAvSyncDrawNoPicture) {
        DrawNoPicture(
            ctrl, info,
            {window.left + border, window.top + caption + border, window.right - border, window.bottom - border});
    }
    if (caption > 0)
        DrawCaption(ctrl, info, {window.left, window.top, window.right, window.top + caption});
}

void DrawVideoOverlays(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info)
{
    if (const LCID locale = ctrl.texts.locale; GetThreadLocale() != locale)
        SetThreadLocale(locale);
    DrawStatusOverlay(ctrl, info, GetBorderWidth(ctrl), GetCaptionHeight(ctrl));
    DrawTextOnVideo(ctrl, info);
    if (ctrl.windowsFace.ShowsJoystickIndicator())
        ctrl.windowsFace.DrawJoystickIndicator(info);
}

bool DrawsOverVideo(CKorvaneCtrl& ctrl)
{
    // The caption and the border lie in the picture's margins, and the status texts come without a picture.
    if (ctrl.windowsFace.ShowsJoystickIndicator())
        return true;
    const Lock guard{ctrl.overlay.lock};
    return ctrl.connection.status == ctrlRunning && !ctrl.overlay.hostText.text.empty();
}

void DrawPanelStatusText(CKorvaneCtrl& ctrl, HDC dc, const RECT& client)
{
    const ConnectionState& connection = ctrl.connection;
    if (ctrl.display.controlType != eCtrlNormal || connection.status != ctrlRunning)
        return;
    const EMediaType media = connection.currentMedia;
    std::wstring summary = connection.currentProtocol == eProtUDP ? L"UDP   " : L"HTTP   ";
    if ((media & eMediaVideo) || (media == eMediaAudio && !CSharedAvSync::IsNoAudioDevice()))
        summary += MediaLetters(ctrl);
    if (ctrl.talk.phase == TalkPhase::Talking)
        summary += L'T';
    else if (media == eMediaNone)
        summary += L"None";
    const Text mode = AudioModeName(connection.audioMode);

    const com::SavedDc saved{dc};
    SelectObject(dc, GetCaptionFont(ctrl));
    const auto drawLine = [&](int belowBarTop, std::wstring_view text) {
        const RECT area{client.right - kPanelStatusWidth, client.bottom - kBarHeight + belowBarTop, client.right,
                        client.bottom};
        DrawInColor(dc, area, text, GetSysColor(COLOR_BTNTEXT));
    };
    drawLine(3, summary);
    drawLine(19, GetLangText(ctrl, mode == Text::AudioDisabled ? Text::AudioDisabledShort : mode));
}

void SetServerText(CKorvaneCtrl& ctrl, std::string_view text)
{
    // Decoded before it is cut, so that the cut cannot make valid UTF-8 look like another encoding.
    std::wstring wide = com::ToWide(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (wide.empty())
        wide = com::ToWide(text);
    const Lock guard{ctrl.overlay.lock};
    ctrl.overlay.serverText.assign(wide, 0, kMaxServerText);
}

void ResetOverlays(CKorvaneCtrl& ctrl)
{
    const Lock guard{ctrl.overlay.lock};
    ctrl.overlay.serverText.clear();
    ctrl.overlay.wandering = {};
}

void StartConnectingAnimation(CKorvaneCtrl& ctrl)
{
    ctrl.overlay.animating = true;
    ctrl.StartTimer(TimerId::FirstAnimationStep, kFirstAnimationStepMs);
    ctrl.StartTimer(TimerId::Animation, kAnimationStepMs);
}

// The timer notices at its next tick, so a late stop can never hit the animation of a newer attempt.
void StopConnectingAnimation(CKorvaneCtrl& ctrl)
{
    ctrl.overlay.animating = false;
}

com::Handled OnOverlayMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (IsTimer(message, TimerId::FirstAnimationStep))
        ctrl.StopTimer(TimerId::FirstAnimationStep);
    else if (!IsTimer(message, TimerId::Animation))
        return com::kUnhandled;
    StepAnimation(ctrl);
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
