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

// ---- What the commands reach of the control ----

std::string CommandReach::PageUrl(Page page) const
{
    return com::ToAnsi(GetEffectiveUrl(ctrl_, page));
}
LONG CommandReach::Camera() const
{
    return ctrl_.server.camera;
}
LONG CommandReach::ViewStream() const
{
    return static_cast<LONG>(ctrl_.connection.viewStream);
}
bool CommandReach::IsServerFamily(Family family) const
{
    return korvane::IsServerFamily(ctrl_, family);
}
bool CommandReach::IsEffectiveFamily(Family family) const
{
    return korvane::IsEffectiveFamily(ctrl_, family);
}
bool CommandReach::IsFourChannelServer() const
{
    return ctrl_.family.modelType == esrv2KServer4Ch;
}
bool CommandReach::PtzUrlIsEPtz() const
{
    return korvane::PtzUrlIsEPtz(ctrl_);
}
bool CommandReach::RecallUrlIsERecall() const
{
    return korvane::RecallUrlIsERecall(ctrl_);
}
void CommandReach::SetPresetPage(const wchar_t* page) const
{
    ctrl_.family.defaultUrls[Page::Preset] = page;
}
int CommandReach::BorderWidth() const
{
    return GetBorderWidth(ctrl_);
}
int CommandReach::CaptionHeight() const
{
    return GetCaptionHeight(ctrl_);
}
SIZE CommandReach::VideoArea() const
{
    return ctrl_.display.videoArea;
}
SIZE CommandReach::PictureSize() const
{
    return ctrl_.display.pictureSize;
}
SIZE CommandReach::ReferenceSize() const
{
    return ctrl_.display.referenceSize;
}
bool CommandReach::Stretch() const
{
    return ctrl_.display.stretch;
}
std::optional<RECT> CommandReach::FullScreenPicture() const
{
    return ctrl_.windowsFace.FullScreenPicture();
}
PictureRects CommandReach::PictureRectsFor(SIZE picture) const
{
    return GetPictureRects(ctrl_, picture);
}
int CommandReach::Dispatch(std::string_view request) const
{
    return HttpRequestDispatch(ctrl_, request);
}
int CommandReach::Async(std::string_view request, HttpCompletion completion) const
{
    return HttpRequestAsync(ctrl_, request, completion);
}
int CommandReach::Sync(std::string_view request, const HttpRequestOptions& options) const
{
    return HttpRequestSync(ctrl_, request, options);
}
void CommandReach::FireEPtzSend(com::Bstr& request) const
{
    ctrl_.Fire(HostEvent::OnEPTZSend, {com::Variant::Reference(request.Address())});
}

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

std::string CamParameter(CommandReach reach)
{
    return "cam=" + std::to_string(reach.Camera());
}

// The answer is never awaited. The host is told whether the request went out; the control's own callers, which drive
// the camera from the mouse, keys and joystick, do not wait for that.
LONG Start(CommandReach reach, const std::string& request, Confirmation confirmation = Confirmation::AwaitSent)
{
    if (request.size() > kMaxRequestLength)
        return kOutOfRange;
    const int started = confirmation == Confirmation::AwaitSent ? reach.Dispatch(request) : reach.Async(request);
    return started == 0 ? kDone : kRequestFailed;
}

LONG Send(CommandReach reach, const std::string& request, const HttpRequestOptions& options = {},
          size_t maxLength = kMaxRequestLength)
{
    if (request.size() > maxLength)
        return kOutOfRange;
    const int outcome = reach.Sync(request, options);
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
std::optional<std::string> DualStreamClickQuery(CommandReach reach, POINT click, SIZE picture)
{
    POINT origin{reach.BorderWidth(), reach.CaptionHeight() + reach.BorderWidth()};
    SIZE shown = reach.VideoArea();
    SIZE bounds = shown;
    if (const auto area = reach.FullScreenPicture()) {
        origin = {area->left, area->top};
        shown = SizeOf(*area);
        bounds = {area->right, area->bottom};
    }
    if (click.x < origin.x || click.y < origin.y || click.x - origin.x > bounds.cx || click.y - origin.y > bounds.cy)
        return std::nullopt;
    return Format("x=%ld&y=%ld&resolution=%ldx%ld&videosize=%ldx%ld&stretch=%d", click.x - origin.x, click.y - origin.y,
                  picture.cx, picture.cy, shown.cx, shown.cy, reach.Stretch() ? 1 : 0);
}

// The other families want the point in their own coordinate space.
std::optional<std::string> ClickQuery(CommandReach reach, POINT click, SIZE picture)
{
    const PictureRects rects = reach.PictureRectsFor(picture);
    const std::optional<RECT> fullScreen = reach.FullScreenPicture();
    const RECT destination = fullScreen.value_or(rects.destination);
    const bool hit = fullScreen ? click.x >= 0 && click.y >= 0 : PtInRect(&destination, click);
    if (!hit || IsRectEmpty(&destination) || IsRectEmpty(&rects.source))
        return std::nullopt;

    const SIZE shown = SizeOf(destination);
    const SIZE source = SizeOf(rects.source);
    const SIZE space = reach.ReferenceSize();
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

LONG DeletePreset(CommandState& commands, CommandReach reach, const std::string& name)
{
    const std::string url = reach.PageUrl(Page::Preset);
    if (const LONG refusal = CheckPreset(url, name, kNoPresetUrl))
        return refusal;
    auto& listed = commands.presetNames3K;
    const auto entry =
        reach.IsEffectiveFamily(Family::K3) && !name.empty() ? std::ranges::find(listed, name) : listed.end();
    const std::string value = entry == listed.end() ? name : std::to_string(entry - listed.begin());
    const LONG outcome = Send(reach, PresetRequest(url, CamParameter(reach), "delpos", value), {.post = true});
    if (outcome == kDone && entry != listed.end())
        entry->clear();
    return outcome;
}

void Learn3KPresets(CommandState& commands, CommandReach reach, std::string_view sysInfo,
                    std::span<const PresetEntry> presets)
{
    if (NamesPanTiltModel(sysInfo))
        reach.SetPresetPage(L"/setup/ptcamera.cgi");
    auto& listed = commands.presetNames3K;
    for (const PresetEntry& preset : presets) {
        if (preset.number >= 1)
            listed[std::min<size_t>(preset.number, listed.size()) - 1] = preset.name.substr(0, kMaxPresetName);
    }
}

LONG ListPresets(CommandState& commands, CommandReach reach, VARIANT& out)
{
    std::string sysInfo;
    if (const LONG failure =
            Send(reach, "/cgi-bin/sysinfo.cgi", {.answer = &sysInfo, .maxAnswerSize = kMaxSysInfoAnswer}))
        return failure;

    const bool fourChannels = reach.IsFourChannelServer();
    const std::string prefix = fourChannels ? Format("%s%ld-", kPresetWord, reach.Camera() - 1) : kPresetWord;
    const std::vector<PresetEntry> presets = ParsePresets(sysInfo, prefix);
    if (reach.IsEffectiveFamily(Family::K3))
        Learn3KPresets(commands, reach, sysInfo, presets);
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

LONG WriteUart(CommandReach reach, std::string_view data, bool flush, LONG port)
{
    const std::string url = reach.PageUrl(Page::Uart);
    if (url.empty())
        return kNoUartUrl;
    return data.size() > kMaxUartCommand ? kOutOfRange
                                         : Start(reach, WithQuery(url, UartWriteQuery(port, data, flush)));
}

LONG ReadUart(CommandReach reach, LONG length, LONG port, LONG timeout, std::string& answer)
{
    const std::string url = reach.PageUrl(Page::Uart);
    if (url.empty())
        return kNoUartUrl;
    if (length < 0 || length > kMaxUartRead)
        return kOutOfRange;
    return Send(reach, WithQuery(url, Format("com=%ld&read=%ld&wait=%ld", port, length, timeout)),
                {.answer = &answer, .maxAnswerSize = 2 * length + kMaxIoLength}, kMaxIoLength);
}

std::string Ansi(BSTR text)
{
    return com::ToAnsi(com::View(text));
}

} // namespace

std::string CameraSelector(CommandReach reach)
{
    if (!reach.IsServerFamily(Family::K7DualStream))
        return CamParameter(reach);
    return reach.PtzUrlIsEPtz() ? "stream=" + std::to_string(reach.ViewStream()) : "video=0";
}

void FireEPtzSend(CommandReach reach, std::string_view request)
{
    if (!reach.PtzUrlIsEPtz())
        return;
    com::Bstr text{com::ToWide(request)};
    reach.FireEPtzSend(text);
}

void SendWheelZoom(CommandReach reach, int wheelDelta)
{
    const std::string url = reach.PageUrl(Page::Ptz);
    const int notches = wheelDelta / WHEEL_DELTA;
    if (url.empty() || notches == 0)
        return;
    const std::string request = WithQuery(url, CameraSelector(reach) + WheelZoomParameters(notches));
    if (Send(reach, request) == kDone)
        FireEPtzSend(reach, request);
}

void RecallPresetByName(CommandReach reach, std::string_view encodedName, LONG video, LONG stream)
{
    const std::string url = reach.PageUrl(Page::Recall);
    if (CheckPreset(url, UrlDecode(encodedName), kNoPtzUrl) != kDone)
        return;
    std::string selector = CamParameter(reach);
    if (reach.IsServerFamily(Family::K7DualStream))
        selector = reach.RecallUrlIsERecall() ? Format("stream=%ld", stream) : Format("video=%ld", video);
    const std::string request = PresetRequest(url, selector, "recall", encodedName);
    if (Send(reach, request) == kDone)
        FireEPtzSend(reach, request);
}

int SendDigitalOutQuery(CommandReach reach, std::string_view query, HttpCompletion completion)
{
    const std::string url = reach.PageUrl(Page::DigitalOut);
    if (url.empty())
        return -1;
    return reach.Async(WithSelectorUnlessGiven(url, CamParameter(reach)).append("&").append(query), completion);
}

LONG SendCameraCommand(CommandReach reach, BSTR command, Confirmation confirmation)
{
    const std::string url = reach.PageUrl(Page::Ptz);
    if (url.empty())
        return kNoPtzUrl;
    return Start(reach, WithSelectorUnlessGiven(url, CameraSelector(reach)) + CommandParameters(Ansi(command)),
                 confirmation);
}

LONG SendCameraCommandMap(CommandReach reach, POINT point, Confirmation confirmation)
{
    const std::string url = reach.PageUrl(Page::Ptz);
    if (url.empty())
        return kNoPtzUrl;
    const SIZE picture = reach.PictureSize();
    if (picture.cx == 0 || picture.cy == 0)
        return kDone;
    const auto query = reach.IsServerFamily(Family::K7DualStream) ? DualStreamClickQuery(reach, point, picture)
                                                                  : ClickQuery(reach, point, picture);
    if (!query)
        return kOutsidePicture;
    const std::string request = WithSelectorUnlessGiven(url, CameraSelector(reach) + '&') + *query;
    const LONG outcome = Start(reach, request, confirmation);
    if (outcome == kDone)
        FireEPtzSend(reach, request);
    return outcome;
}

STDMETHODIMP CKorvaneCtrl::SendCameraCommand(BSTR bstrCMD, LONG, LONG* plRet)
{
    return Method(plRet,
                  [&] { return korvane::SendCameraCommand(CommandReach{*this}, bstrCMD, Confirmation::AwaitSent); });
}

STDMETHODIMP CKorvaneCtrl::SendCameraCommandMap(LONG lX, LONG lY, LONG* plRet)
{
    return Method(plRet, [&] {
        return korvane::SendCameraCommandMap(CommandReach{*this}, {lX, lY}, Confirmation::AwaitSent);
    });
}

STDMETHODIMP CKorvaneCtrl::SendCameraControlSpeed(ESpeedType eType, LONG lSpeed, LONG* plRet)
{
    const CommandReach reach{*this};
    return Method(plRet, [&] {
        const std::string url = reach.PageUrl(Page::Ptz);
        if (url.empty())
            return kNoPtzUrl;
        return Start(reach, WithQuery(url, CameraSelector(reach) + SpeedParameters(eType, lSpeed)));
    });
}

STDMETHODIMP CKorvaneCtrl::RecallPtzPosition(BSTR bstrPos, LONG* plRet)
{
    const CommandReach reach{*this};
    return Method(plRet, [&] {
        const std::string url = reach.PageUrl(Page::Recall);
        const std::string name = Ansi(bstrPos);
        if (const LONG refusal = CheckPreset(url, name, kNoPtzUrl))
            return refusal;
        return Send(reach, PresetRequest(url, CamParameter(reach), "recall", name));
    });
}

STDMETHODIMP CKorvaneCtrl::SavePresetPosition(BSTR bstrPosition, LONG* plRet)
{
    const CommandReach reach{*this};
    return Method(plRet, [&] {
        const std::string url = reach.PageUrl(Page::Preset);
        const std::string name = Ansi(bstrPosition);
        if (const LONG refusal = CheckPreset(url, name, kNoPresetUrl))
            return refusal;
        return Send(reach, PresetRequest(url, CamParameter(reach), "addpos", name), {.post = true});
    });
}

STDMETHODIMP CKorvaneCtrl::DelPresetPosition(BSTR bstrPosition, LONG* plRet)
{
    return Method(plRet, [&] { return DeletePreset(commands, CommandReach{*this}, Ansi(bstrPosition)); });
}

STDMETHODIMP CKorvaneCtrl::GetPtzPresetPosition(VARIANT* pvData, LONG* plRet)
{
    const OutVariant out{*this, pvData};
    return Method(pvData ? plRet : nullptr, [&] { return ListPresets(commands, CommandReach{*this}, *pvData); });
}

STDMETHODIMP CKorvaneCtrl::GetDigitalIn(LONG lPort, VARIANT* plData, LONG* plRet)
{
    const CommandReach reach{*this};
    const OutVariant out{*this, plData};
    return Method(plData ? plRet : nullptr, [&] {
        const std::string url = reach.PageUrl(Page::DigitalIn);
        if (url.empty())
            return kNoDigitalInUrl;
        std::string answer;
        if (const LONG failure = Send(reach, url, {.answer = &answer, .maxAnswerSize = kMaxIoLength}, kMaxIoLength))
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
    const CommandReach reach{*this};
    return Method(plRet, [&] {
        const std::string url = reach.PageUrl(Page::DigitalOut);
        if (url.empty())
            return kNoDigitalOutUrl;
        const bool dualStream = reach.IsServerFamily(Family::K7DualStream);
        return Send(reach, WithQuery(url, DigitalOutQuery(lPort, lValue != 0, dualStream)), {}, kMaxIoLength);
    });
}

STDMETHODIMP CKorvaneCtrl::SendUartCommand(BSTR bstrCMD, VARIANT_BOOL bFlush, LONG lPort, LONG* plRet)
{
    const CommandReach reach{*this};
    return Method(plRet, [&] { return WriteUart(reach, Ansi(bstrCMD), bFlush, lPort); });
}

STDMETHODIMP CKorvaneCtrl::SendUartCommandBinary(VARIANT vData, VARIANT_BOOL bFlush, LONG lPort, LONG* plRet)
{
    const CommandReach reach{*this};
    return Method(plRet, [&] {
        SAFEARRAY* array = com::ArrayIn(&vData, VT_UI1);
        if (!array || array->cDims != 1)
            return kBadArgument;
        const com::ArrayAccess<uint8_t> bytes{array};
        return bytes ? WriteUart(reach, UartHexText(bytes.Elements()), bFlush, lPort) : kCannotAccessArray;
    });
}

STDMETHODIMP CKorvaneCtrl::GetUartData(VARIANT* pbstrData, LONG lReadLen, LONG lPort, LONG lTimeout, LONG* plRet)
{
    const CommandReach reach{*this};
    const OutVariant out{*this, pbstrData};
    return Method(pbstrData ? plRet : nullptr, [&] {
        std::string answer;
        const LONG outcome = ReadUart(reach, lReadLen, lPort, lTimeout, answer);
        if (outcome == kDone)
            *pbstrData = TextValue(answer).Detach();
        return outcome;
    });
}

STDMETHODIMP CKorvaneCtrl::GetUartDataBinary(VARIANT* pvData, LONG lReadLen, LONG lPort, LONG lTimeout, LONG* plRet)
{
    const CommandReach reach{*this};
    const OutVariant out{*this, pvData};
    return Method(pvData ? plRet : nullptr, [&] {
        std::string answer;
        const LONG outcome = ReadUart(reach, lReadLen, lPort, lTimeout, answer);
        return outcome == kDone ? GiveArray(*pvData, BytesFromHex(answer.c_str())) : outcome;
    });
}

STDMETHODIMP CKorvaneCtrl::HttpCommand(BSTR strUrlCommand, VARIANT_BOOL bPost, VARIANT_BOOL bReadData,
                                       VARIANT* strRetData, LONG* lRet)
{
    const CommandReach reach{*this};
    const OutVariant out{*this, strRetData};
    return Method(strRetData ? lRet : nullptr, [&] {
        std::string answer;
        const LONG outcome =
            Send(reach, Ansi(strUrlCommand),
                 {.post = bPost != 0, .answer = bReadData ? &answer : nullptr, .maxAnswerSize = kMaxHostAnswer});
        if (outcome == kDone)
            *strRetData = TextValue(answer).Detach();
        return outcome;
    });
}

} // namespace korvane
