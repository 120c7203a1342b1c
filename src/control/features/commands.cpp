#include "control/features/commands.h"

#include "control/cgi/answers.h"
#include "control/cgi/queries.h"
#include "control/connection.h"
#include "control/display.h"
#include "control/family.h"
#include "control/out_variant.h"
#include "control/server.h"
#include "control/windows_face.h"
#include "foundation/base/text.h"
#include "foundation/net/url.h"

namespace korvane {
namespace {

constexpr LONG kNoDigitalInUrl = 1401;
constexpr LONG kNoValueForPort = 1402;
constexpr LONG kNoUartUrl = 1406;
constexpr LONG kNoPtzUrl = 1407;
constexpr LONG kOutOfRange = 1408;
constexpr LONG kOutsidePicture = 1409;
constexpr LONG kNoDigitalOutUrl = 1410;
constexpr LONG kNoPresetUrl = 1412;

constexpr size_t kMaxPresetName = 40;
constexpr size_t kMaxUartCommand = 256;
constexpr LONG kMaxUartRead = 128;
constexpr size_t kMaxIoLength = 259; // of the requests and answers of inputs and outputs
constexpr size_t kMaxSysInfoAnswer = 10239;
constexpr size_t kMaxHostAnswer = 51200;

// ---- Sending ----

std::string PageUrl(const CKorvaneCtrl& ctrl, Page page)
{
    return com::ToAnsi(GetEffectiveUrl(ctrl, page));
}

bool HasQuery(std::string_view url)
{
    return url.find('?') != url.npos;
}

std::string WithQuery(const std::string& url, const std::string& query)
{
    return url + (HasQuery(url) ? '&' : '?') + query;
}

// A URL with a query of its own names its camera itself.
std::string WithSelectorUnlessGiven(const std::string& url, const std::string& selector)
{
    return WithQuery(url, HasQuery(url) ? "" : selector);
}

std::string CamParameter(const CKorvaneCtrl& ctrl)
{
    return "cam=" + std::to_string(ctrl.server.camera);
}

// The answer is never awaited. The host is told whether the request went out; the control's own callers, which drive
// the camera from the mouse, keys and joystick, do not wait for that.
LONG Start(CKorvaneCtrl& ctrl, const std::string& request, Confirmation confirmation = Confirmation::AwaitSent)
{
    if (request.size() > kMaxRequestLength)
        return kOutOfRange;
    const int started =
        confirmation == Confirmation::AwaitSent ? HttpRequestDispatch(ctrl, request) : HttpRequestAsync(ctrl, request);
    return started == 0 ? kDone : kRequestFailed;
}

LONG Send(CKorvaneCtrl& ctrl, const std::string& request, const HttpRequestOptions& options = {},
          size_t maxLength = kMaxRequestLength)
{
    if (request.size() > maxLength)
        return kOutOfRange;
    const int outcome = HttpRequestSync(ctrl, request, options);
    return outcome >= 0 ? kDone : outcome == kHttpNotForPage ? kBadArgument : kRequestFailed;
}

// Up to its first NUL.
com::Variant TextValue(const std::string& text)
{
    return std::wstring_view{com::ToWide(text.c_str())};
}

template <typename Elements>
LONG GiveArray(VARIANT& out, const Elements& elements)
{
    return CatchOutOfMemory(
        [&] {
            out = com::Variant::ArrayOf(elements).Detach();
            return kOk;
        },
        kCannotCreateArray);
}

// ---- Click to position ----

SIZE SizeOf(const RECT& area)
{
    return {area.right - area.left, area.bottom - area.top};
}

// A dual-stream server is told the point and the geometry, and does the arithmetic itself.
std::optional<std::string> DualStreamClickQuery(const CKorvaneCtrl& ctrl, POINT click, SIZE picture)
{
    POINT origin{GetBorderWidth(ctrl), GetCaptionHeight(ctrl) + GetBorderWidth(ctrl)};
    SIZE shown = ctrl.display.videoArea;
    SIZE bounds = shown;
    if (const auto area = ctrl.windowsFace.FullScreenPicture()) {
        origin = {area->left, area->top};
        shown = SizeOf(*area);
        bounds = {area->right, area->bottom};
    }
    if (click.x < origin.x || click.y < origin.y || click.x - origin.x > bounds.cx || click.y - origin.y > bounds.cy)
        return std::nullopt;
    return Format("x=%ld&y=%ld&resolution=%ldx%ld&videosize=%ldx%ld&stretch=%d", click.x - origin.x, click.y - origin.y,
                  picture.cx, picture.cy, shown.cx, shown.cy, ctrl.display.stretch ? 1 : 0);
}

// The other families want the point in their own coordinate space.
std::optional<std::string> ClickQuery(CKorvaneCtrl& ctrl, POINT click, SIZE picture)
{
    const PictureRects rects = GetPictureRects(ctrl, picture);
    const std::optional<RECT> fullScreen = ctrl.windowsFace.FullScreenPicture();
    const RECT destination = fullScreen.value_or(rects.destination);
    const bool hit = fullScreen ? click.x >= 0 && click.y >= 0 : PtInRect(&destination, click);
    if (!hit || IsRectEmpty(&destination) || IsRectEmpty(&rects.source))
        return std::nullopt;

    const SIZE shown = SizeOf(destination);
    const SIZE source = SizeOf(rects.source);
    const SIZE space = ctrl.display.referenceSize;
    const auto place = [&](int64_t offset, LONG SIZE::*axis) {
        const int64_t fromCentre = offset * source.*axis / shown.*axis - source.*axis / 2;
        return std::to_string(fromCentre * space.*axis / picture.*axis + space.*axis / 2);
    };
    return "x=" + place(int64_t{click.x} - destination.left, &SIZE::cx) +
           "&y=" + place(int64_t{click.y} - destination.top, &SIZE::cy);
}

// ---- Presets ----

LONG CheckPreset(const std::string& url, const std::string& name, LONG withoutUrl)
{
    return url.empty() ? withoutUrl : name.size() > kMaxPresetName ? kOutOfRange : kDone;
}

std::string PresetRequest(const std::string& url, const std::string& selector, const char* key, std::string_view name)
{
    return WithQuery(url, selector + '&' + key + '=' + UrlEncode(name, UrlEncoding::CommandValue));
}

LONG DeletePreset(CKorvaneCtrl& ctrl, const std::string& name)
{
    const std::string url = PageUrl(ctrl, Page::Preset);
    if (const LONG refusal = CheckPreset(url, name, kNoPresetUrl))
        return refusal;
    auto& listed = ctrl.commands.presetNames3K;
    const auto entry =
        IsEffectiveFamily(ctrl, Family::K3) && !name.empty() ? std::ranges::find(listed, name) : listed.end();
    const std::string value = entry == listed.end() ? name : std::to_string(entry - listed.begin());
    const LONG outcome = Send(ctrl, PresetRequest(url, CamParameter(ctrl), "delpos", value), {.post = true});
    if (outcome == kDone && entry != listed.end())
        entry->clear();
    return outcome;
}

void Learn3KPresets(CKorvaneCtrl& ctrl, std::string_view sysInfo, std::span<const PresetEntry> presets)
{
    if (NamesPanTiltModel(sysInfo))
        ctrl.family.defaultUrls[Page::Preset] = L"/setup/ptcamera.cgi";
    auto& listed = ctrl.commands.presetNames3K;
    for (const PresetEntry& preset : presets) {
        if (preset.number >= 1)
            listed[std::min<size_t>(preset.number, listed.size()) - 1] = preset.name.substr(0, kMaxPresetName);
    }
}

LONG ListPresets(CKorvaneCtrl& ctrl, VARIANT& out)
{
    std::string sysInfo;
    if (const LONG failure =
            Send(ctrl, "/cgi-bin/sysinfo.cgi", {.answer = &sysInfo, .maxAnswerSize = kMaxSysInfoAnswer}))
        return failure;

    const bool fourChannels = ctrl.family.modelType == esrv2KServer4Ch;
    const std::string prefix = fourChannels ? Format("%s%ld-", kPresetWord, ctrl.server.camera - 1) : kPresetWord;
    const std::vector<PresetEntry> presets = ParsePresets(sysInfo, prefix);
    if (IsEffectiveFamily(ctrl, Family::K3))
        Learn3KPresets(ctrl, sysInfo, presets);
    if (presets.empty()) {
        const bool onlyOtherChannels =
            sysInfo.find(kPresetWord) != sysInfo.npos && sysInfo.find(prefix) == sysInfo.npos;
        return onlyOtherChannels ? kDone : kNothingFound;
    }

    std::vector<com::Variant> names;
    names.reserve(presets.size());
    for (const PresetEntry& preset : presets)
        names.push_back(TextValue(preset.name));
    return GiveArray(out, names);
}

// ---- Serial ports ----

LONG WriteUart(CKorvaneCtrl& ctrl, std::string_view data, bool flush, LONG port)
{
    const std::string url = PageUrl(ctrl, Page::Uart);
    if (url.empty())
        return kNoUartUrl;
    return data.size() > kMaxUartCommand ? kOutOfRange : Start(ctrl, WithQuery(url, UartWriteQuery(port, data, flush)));
}

LONG ReadUart(CKorvaneCtrl& ctrl, LONG length, LONG port, LONG timeout, std::string& answer)
{
    const std::string url = PageUrl(ctrl, Page::Uart);
    if (url.empty())
        return kNoUartUrl;
    if (length < 0 || length > kMaxUartRead)
        return kOutOfRange;
    return Send(ctrl, WithQuery(url, Format("com=%ld&read=%ld&wait=%ld", port, length, timeout)),
                {.answer = &answer, .maxAnswerSize = 2 * length + kMaxIoLength}, kMaxIoLength);
}

std::string Ansi(BSTR text)
{
    return com::ToAnsi(com::View(text));
}

} // namespace

std::string CameraSelector(const CKorvaneCtrl& ctrl)
{
    if (!IsServerFamily(ctrl, Family::K7DualStream))
        return CamParameter(ctrl);
    return PtzUrlIsEPtz(ctrl) ? "stream=" + std::to_string(static_cast<LONG>(ctrl.connection.viewStream)) : "video=0";
}

void FireEPtzSend(CKorvaneCtrl& ctrl, std::string_view request)
{
    if (!PtzUrlIsEPtz(ctrl))
        return;
    com::Bstr text{com::ToWide(request)};
    ctrl.Fire(HostEvent::OnEPTZSend, {com::Variant::Reference(text.Address())});
}

void SendWheelZoom(CKorvaneCtrl& ctrl, int wheelDelta)
{
    const std::string url = PageUrl(ctrl, Page::Ptz);
    const int notches = wheelDelta / WHEEL_DELTA;
    if (url.empty() || notches == 0)
        return;
    const std::string request = WithQuery(url, CameraSelector(ctrl) + WheelZoomParameters(notches));
    if (Send(ctrl, request) == kDone)
        FireEPtzSend(ctrl, request);
}

void RecallPresetByName(CKorvaneCtrl& ctrl, std::string_view encodedName, LONG video, LONG stream)
{
    const std::string url = PageUrl(ctrl, Page::Recall);
    if (CheckPreset(url, UrlDecode(encodedName), kNoPtzUrl) != kDone)
        return;
    std::string selector = CamParameter(ctrl);
    if (IsServerFamily(ctrl, Family::K7DualStream))
        selector = RecallUrlIsERecall(ctrl) ? Format("stream=%ld", stream) : Format("video=%ld", video);
    const std::string request = PresetRequest(url, selector, "recall", encodedName);
    if (Send(ctrl, request) == kDone)
        FireEPtzSend(ctrl, request);
}

int SendDigitalOutQuery(CKorvaneCtrl& ctrl, std::string_view query, HttpCompletion completion)
{
    const std::string url = PageUrl(ctrl, Page::DigitalOut);
    if (url.empty())
        return -1;
    return HttpRequestAsync(ctrl, WithSelectorUnlessGiven(url, CamParameter(ctrl)).append("&").append(query),
                            completion);
}

LONG SendCameraCommand(CKorvaneCtrl& ctrl, BSTR command, Confirmation confirmation)
{
    const std::string url = PageUrl(ctrl, Page::Ptz);
    if (url.empty())
        return kNoPtzUrl;
    return Start(ctrl, WithSelectorUnlessGiven(url, CameraSelector(ctrl)) + CommandParameters(Ansi(command)),
                 confirmation);
}

LONG SendCameraCommandMap(CKorvaneCtrl& ctrl, POINT point, Confirmation confirmation)
{
    const std::string url = PageUrl(ctrl, Page::Ptz);
    if (url.empty())
        return kNoPtzUrl;
    const SIZE picture = ctrl.display.pictureSize;
    if (picture.cx == 0 || picture.cy == 0)
        return kDone;
    const auto query = IsServerFamily(ctrl, Family::K7DualStream) ? DualStreamClickQuery(ctrl, point, picture)
                                                                  : ClickQuery(ctrl, point, picture);
    if (!query)
        return kOutsidePicture;
    const std::string request = WithSelectorUnlessGiven(url, CameraSelector(ctrl) + '&') + *query;
    const LONG outcome = Start(ctrl, request, confirmation);
    if (outcome == kDone)
        FireEPtzSend(ctrl, request);
    return outcome;
}

STDMETHODIMP CKorvaneCtrl::SendCameraCommand(BSTR bstrCMD, LONG, LONG* plRet)
{
    return Method(plRet, [&] { return korvane::SendCameraCommand(*this, bstrCMD, Confirmation::AwaitSent); });
}

STDMETHODIMP CKorvaneCtrl::SendCameraCommandMap(LONG lX, LONG lY, LONG* plRet)
{
    return Method(plRet, [&] { return korvane::SendCameraCommandMap(*this, {lX, lY}, Confirmation::AwaitSent); });
}

STDMETHODIMP CKorvaneCtrl::SendCameraControlSpeed(ESpeedType eType, LONG lSpeed, LONG* plRet)
{
    return Method(plRet, [&] {
        const std::string url = PageUrl(*this, Page::Ptz);
        if (url.empty())
            return kNoPtzUrl;
        return Start(*this, WithQuery(url, CameraSelector(*this) + SpeedParameters(eType, lSpeed)));
    });
}

STDMETHODIMP CKorvaneCtrl::RecallPtzPosition(BSTR bstrPos, LONG* plRet)
{
    return Method(plRet, [&] {
        const std::string url = PageUrl(*this, Page::Recall);
        const std::string name = Ansi(bstrPos);
        if (const LONG refusal = CheckPreset(url, name, kNoPtzUrl))
            return refusal;
        return Send(*this, PresetRequest(url, CamParameter(*this), "recall", name));
    });
}

STDMETHODIMP CKorvaneCtrl::SavePresetPosition(BSTR bstrPosition, LONG* plRet)
{
    return Method(plRet, [&] {
        const std::string url = PageUrl(*this, Page::Preset);
        const std::string name = Ansi(bstrPosition);
        if (const LONG refusal = CheckPreset(url, name, kNoPresetUrl))
            return refusal;
        return Send(*this, PresetRequest(url, CamParameter(*this), "addpos", name), {.post = true});
    });
}

STDMETHODIMP CKorvaneCtrl::DelPresetPosition(BSTR bstrPosition, LONG* plRet)
{
    return Method(plRet, [&] { return DeletePreset(*this, Ansi(bstrPosition)); });
}

STDMETHODIMP CKorvaneCtrl::GetPtzPresetPosition(VARIANT* pvData, LONG* plRet)
{
    const OutVariant out{*this, pvData};
    return Method(pvData ? plRet : nullptr, [&] { return ListPresets(*this, *pvData); });
}

STDMETHODIMP CKorvaneCtrl::GetDigitalIn(LONG lPort, VARIANT* plData, LONG* plRet)
{
    const OutVariant out{*this, plData};
    return Method(plData ? plRet : nullptr, [&] {
        const std::string url = PageUrl(*this, Page::DigitalIn);
        if (url.empty())
            return kNoDigitalInUrl;
        std::string answer;
        if (const LONG failure = Send(*this, url, {.answer = &answer, .maxAnswerSize = kMaxIoLength}, kMaxIoLength))
            return failure;
        const std::optional<bool> high = ParseDigitalInput(answer, lPort);
        if (!high)
            return kNoValueForPort;
        *plData = com::Variant{*high ? 1 : 0}.Detach();
        return kDone;
    });
}

STDMETHODIMP CKorvaneCtrl::SendDigitalOut(LONG lPort, LONG lValue, LONG* plRet)
{
    return Method(plRet, [&] {
        const std::string url = PageUrl(*this, Page::DigitalOut);
        if (url.empty())
            return kNoDigitalOutUrl;
        const bool dualStream = IsServerFamily(*this, Family::K7DualStream);
        return Send(*this, WithQuery(url, DigitalOutQuery(lPort, lValue != 0, dualStream)), {}, kMaxIoLength);
    });
}

STDMETHODIMP CKorvaneCtrl::SendUartCommand(BSTR bstrCMD, VARIANT_BOOL bFlush, LONG lPort, LONG* plRet)
{
    return Method(plRet, [&] { return WriteUart(*this, Ansi(bstrCMD), bFlush, lPort); });
}

STDMETHODIMP CKorvaneCtrl::SendUartCommandBinary(VARIANT vData, VARIANT_BOOL bFlush, LONG lPort, LONG* plRet)
{
    return Method(plRet, [&] {
        SAFEARRAY* array = com::ArrayIn(&vData, VT_UI1);
        if (!array || array->cDims != 1)
            return kBadArgument;
        const com::ArrayAccess<uint8_t> bytes{array};
        return bytes ? WriteUart(*this, UartHexText(bytes.Elements()), bFlush, lPort) : kCannotAccessArray;
    });
}

STDMETHODIMP CKorvaneCtrl::GetUartData(VARIANT* pbstrData, LONG lReadLen, LONG lPort, LONG lTimeout, LONG* plRet)
{
    const OutVariant out{*this, pbstrData};
    return Method(pbstrData ? plRet : nullptr, [&] {
        std::string answer;
        const LONG outcome = ReadUart(*this, lReadLen, lPort, lTimeout, answer);
        if (outcome == kDone)
            *pbstrData = TextValue(answer).Detach();
        return outcome;
    });
}

STDMETHODIMP CKorvaneCtrl::GetUartDataBinary(VARIANT* pvData, LONG lReadLen, LONG lPort, LONG lTimeout, LONG* plRet)
{
    const OutVariant out{*this, pvData};
    return Method(pvData ? plRet : nullptr, [&] {
        std::string answer;
        const LONG outcome = ReadUart(*this, lReadLen, lPort, lTimeout, answer);
        return outcome == kDone ? GiveArray(*pvData, BytesFromHex(answer.c_str())) : outcome;
    });
}

STDMETHODIMP CKorvaneCtrl::HttpCommand(BSTR strUrlCommand, VARIANT_BOOL bPost, VARIANT_BOOL bReadData,
                                       VARIANT* strRetData, LONG* lRet)
{
    const OutVariant out{*this, strRetData};
    return Method(strRetData ? lRet : nullptr, [&] {
        std::string answer;
        const LONG outcome =
            Send(*this, Ansi(strUrlCommand),
                 {.post = bPost != 0, .answer = bReadData ? &answer : nullptr, .maxAnswerSize = kMaxHostAnswer});
        if (outcome == kDone)
            *strRetData = TextValue(answer).Detach();
        return outcome;
    });
}

} // namespace korvane
