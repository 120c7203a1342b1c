#include "control/features/caption.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/frames.h"
#include "control/features/polling.h"
#include "control/features/talk.h"
#include "control/registry_settings.h"
#include "control/server.h"

#include <cwchar>

namespace korvane {

// ---- What the caption reads of the control ----

bool CaptionReach::IsEffectiveFamily(Family family) const
{
    return korvane::IsEffectiveFamily(ctrl_, family);
}
bool CaptionReach::PacketInput() const
{
    return ctrl_.frames.packetInput;
}
bool CaptionReach::IsSingleJpegMode() const
{
    return korvane::IsSingleJpegMode(ctrl_);
}
LONG CaptionReach::MediaOption() const
{
    return ctrl_.registry.mediaOption;
}
bool CaptionReach::SiteReady() const
{
    return ctrl_.server.siteReady;
}
bool CaptionReach::ReadSettingByParam() const
{
    return ctrl_.connection.readSettingByParam;
}
EConnProtocol CaptionReach::CurrentProtocol() const
{
    return ctrl_.connection.currentProtocol;
}
EMediaType CaptionReach::CurrentMedia() const
{
    return ctrl_.connection.currentMedia;
}
bool CaptionReach::EnableSsl() const
{
    return ctrl_.server.enableSsl;
}
bool CaptionReach::IsTalking() const
{
    return ctrl_.talk.phase == TalkPhase::Talking;
}

namespace {

constexpr uint32_t kSecondsPerHour = 3600;

using Field = wchar_t[80];

const wchar_t* Label3K(CaptionReach reach)
{
    if (reach.IsSingleJpegMode())
        return L"(HTTP-JPEG)";
    if (reach.MediaOption() == kMediaVideo && reach.SiteReady() && !reach.ReadSettingByParam())
        return L"(V_ONLY)";
    switch (reach.CurrentProtocol()) {
    case eProtUDP: return CSharedAvSync::IsNoAudioDevice() ? L"(UDP-V)" : L"(UDP-AV)";
    case eProtTCP: return CSharedAvSync::IsNoAudioDevice() ? L"(TCP-V)" : L"(TCP-AV)";
    default: return L"(HTTP-V)";
    }
}

const wchar_t* Transport7K(CaptionReach reach)
{
    switch (reach.CurrentProtocol()) {
    case eProtUDP: return L"(UDP-";
    case eProtTCP: return L"(TCP-";
    case eProtMulticast: return L"(MCAST-";
    default: return reach.EnableSsl() ? L"(HTTPS-" : L"(HTTP-";
    }
}

void AppendLabel7K(CaptionReach reach, CaptionText& title)
{
    if (reach.IsSingleJpegMode()) {
        title += L"(HTTP-JPEG)";
        return;
    }
    title += Transport7K(reach);
    title += MediaLetters(reach);
    title += reach.IsTalking() ? L"T)" : L")";
}

void AppendTime(CaptionText& text, EDisplayTimeFormat format, const SYSTEMTIME& time)
{
    Field field{};
    if (format == eTimeFmtUser || format == eTimeFmtTwelves) {
        const DWORD flags = format == eTimeFmtTwelves ? TIME_NOTIMEMARKER : 0;
        GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &time, nullptr, field, std::size(field));
    } else {
        std::swprintf(field, std::size(field), L"%02d:%02d:%02d", time.wHour, time.wMinute, time.wSecond);
    }
    text += field;
    if (format == eTimeFmtTwelves && GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ITIME, field, std::size(field)) &&
        field[0] == L'0')
        text += time.wHour < 12 ? L" AM" : L" PM";
}

} // namespace

const wchar_t* MediaLetters(CaptionReach reach)
{
    const EMediaType media = reach.CurrentMedia();
    if (media == eMediaVideo || CSharedAvSync::IsNoAudioDevice())
        return L"V";
    return media == eMediaAudio ? L"A" : L"AV";
}

CaptionText GetTitleText(CaptionReach reach, std::wstring_view serverText)
{
    CaptionText title;
    const bool is3K = reach.IsEffectiveFamily(Family::K3);
    const bool is7K = reach.IsEffectiveFamily(Family::K7);
    if ((is3K || is7K) && reach.PacketInput())
        return title;
    title += serverText;
    if (is3K)
        title += Label3K(reach);
    if (is7K)
        AppendLabel7K(reach, title);
    return title;
}

CaptionText FormatDateTimeText(DateTimeStyle style, const std::tm& time)
{
    const auto word = [](int value) { return static_cast<WORD>(value); };
    const SYSTEMTIME system{word(time.tm_year + 1900), word(time.tm_mon + 1), word(time.tm_wday), word(time.tm_mday),
                            word(time.tm_hour),        word(time.tm_min),     word(time.tm_sec),  0};
    Field date{};
    if (style.userDateFormat)
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &system, nullptr, date, std::size(date));
    else
        std::swprintf(date, std::size(date), L"%d/%02d/%02d", system.wYear, system.wMonth, system.wDay);
    CaptionText text;
    text += date;
    text += L" ";
    AppendTime(text, style.timeFormat, system);
    return text;
}

CaptionText FormatPlaybackTime(uint32_t seconds, uint32_t duration)
{
    Field field{};
    const uint32_t minutes = seconds % kSecondsPerHour / 60;
    if (duration < kSecondsPerHour)
        std::swprintf(field, std::size(field), L"%02u:%02u", minutes, seconds % 60);
    else
        std::swprintf(field, std::size(field), L"%02u:%02u:%02u", seconds / kSecondsPerHour, minutes, seconds % 60);
    CaptionText text;
    return text += field;
}

} // namespace korvane
