#include "control/features/caption.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/frames.h"
#include "control/features/overlay.h"
#include "control/features/polling.h"
#include "control/features/talk.h"
#include "control/registry_settings.h"
#include "control/server.h"

#include <cwchar>

namespace korvane {
namespace {

constexpr uint32_t kSecondsPerHour = 3600;

using Field = wchar_t[80];

const wchar_t* Label3K(const CKorvaneCtrl& ctrl)
{
    if (IsSingleJpegMode(ctrl))
        return L"(HTTP-JPEG)";
    if (ctrl.registry.mediaOption == kMediaVideo && ctrl.server.siteReady && !ctrl.connection.readSettingByParam)
        return L"(V_ONLY)";
    switch (ctrl.connection.currentProtocol) {
    case eProtUDP: return CSharedAvSync::IsNoAudioDevice() ? L"(UDP-V)" : L"(UDP-AV)";
    case eProtTCP: return CSharedAvSync::IsNoAudioDevice() ? L"(TCP-V)" : L"(TCP-AV)";
    default: return L"(HTTP-V)";
    }
}

const wchar_t* Transport7K(const CKorvaneCtrl& ctrl)
{
    switch (ctrl.connection.currentProtocol) {
    case eProtUDP: return L"(UDP-";
    case eProtTCP: return L"(TCP-";
    case eProtMulticast: return L"(MCAST-";
    default: return ctrl.server.enableSsl ? L"(HTTPS-" : L"(HTTP-";
    }
}

void AppendLabel7K(const CKorvaneCtrl& ctrl, CaptionText& title)
{
    if (IsSingleJpegMode(ctrl)) {
        title += L"(HTTP-JPEG)";
        return;
    }
    title += Transport7K(ctrl);
    title += MediaLetters(ctrl);
    title += ctrl.talk.phase == TalkPhase::Talking ? L"T)" : L")";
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

const wchar_t* MediaLetters(const CKorvaneCtrl& ctrl)
{
    const EMediaType media = ctrl.connection.currentMedia;
    if (media == eMediaVideo || CSharedAvSync::IsNoAudioDevice())
        return L"V";
    return media == eMediaAudio ? L"A" : L"AV";
}

CaptionText GetTitleText(const CKorvaneCtrl& ctrl, std::wstring_view serverText)
{
    CaptionText title;
    const bool is3K = IsEffectiveFamily(ctrl, Family::K3);
    const bool is7K = IsEffectiveFamily(ctrl, Family::K7);
    if ((is3K || is7K) && ctrl.frames.packetInput)
        return title;
    title += serverText;
    if (is3K)
        title += Label3K(ctrl);
    if (is7K)
        AppendLabel7K(ctrl, title);
    return title;
}

CaptionText FormatDateTimeText(const CKorvaneCtrl& ctrl, const std::tm& time)
{
    const auto word = [](int value) { return static_cast<WORD>(value); };
    const SYSTEMTIME system{word(time.tm_year + 1900), word(time.tm_mon + 1), word(time.tm_wday), word(time.tm_mday),
                            word(time.tm_hour),        word(time.tm_min),     word(time.tm_sec),  0};
    Field date{};
    if (ctrl.overlay.userDateFormat)
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &system, nullptr, date, std::size(date));
    else
        std::swprintf(date, std::size(date), L"%d/%02d/%02d", system.wYear, system.wMonth, system.wDay);
    CaptionText text;
    text += date;
    text += L" ";
    AppendTime(text, ctrl.overlay.timeFormat, system);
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
