#include "control/family.h"

#include "control/feature_face.h"
#include "control/server.h"
#include "control/windows_face.h"
#include "foundation/sysinfo/sysinfo.h"
#include "streaming/manager/stream_manager.h"

namespace korvane {
namespace {

constexpr size_t kFamilyCount = 5;

// A row for each Page, a column for each Family.
// clang-format off
constexpr const wchar_t* kFamilyPaths[kPageCount][kFamilyCount] = {
    {L"/cgi-bin/video.jpg", L"/cgi-bin/video.vam", L"/cgi-bin/control.cgi",
     L"/live.sdp", L"/live.sdp"},
    {L"/cgi-bin/getdi.cgi", L"/cgi-bin/getdi.cgi", L"/cgi-bin/getdi.cgi",
     L"/cgi-bin/getdi.cgi", L"/cgi-bin/dido/getdi.cgi"},
    {L"/cgi-bin/setdo.cgi", L"/cgi-bin/setdo.cgi", L"/cgi-bin/setdo.cgi",
     L"/cgi-bin/setdo.cgi", L"/cgi-bin/dido/setdo.cgi"},
    {L"/cgi-bin/control.cgi", L"/cgi-bin/camctrl.cgi", L"/cgi-bin/camctrl.cgi",
     L"/cgi-bin/camctrl.cgi", L"/cgi-bin/viewer/camctrl.cgi"},
    {L"/cgi-bin/senddata.cgi", L"/cgi-bin/senddata.cgi", L"/cgi-bin/senddata.cgi",
     L"/cgi-bin/senddata.cgi", L"/cgi-bin/senddata.cgi"},
    {L"/cgi-bin/preset.cgi", L"/setup/preset.cgi", L"/cgi-bin/admin/preset.cgi",
     L"/cgi-bin/admin/preset.cgi", L"/cgi-bin/operator/preset.cgi"},
    {L"/cgi-bin/recall.cgi", L"/cgi-bin/recall.cgi", L"/cgi-bin/recall.cgi",
     L"/cgi-bin/recall.cgi", L"/cgi-bin/viewer/recall.cgi"},
    {L"/cgi-bin/getmd.cgi", L"/setup/getmd.cgi", L"/cgi-bin/admin/getmd.cgi",
     L"/cgi-bin/admin/getmd.cgi", L"/cgi-bin/admin/getmd.cgi"},
    {L"/cgi-bin/setmd.cgi", L"/setup/setmd.cgi", L"/cgi-bin/admin/setmd.cgi",
     L"/cgi-bin/admin/setmd.cgi", L"/cgi-bin/admin/setmd.cgi"},
    {L"/cgi-bin/getpm.cgi", L"", L"",
     L"", L"/cgi-bin/admin/getpm.cgi"},
    {L"/cgi-bin/setpm.cgi", L"", L"",
     L"", L"/cgi-bin/admin/setpm.cgi"},
    {L"/cgi-bin/video1.jpg", L"/cgi-bin/video.jpg", L"/cgi-bin/video.jpg",
     L"/cgi-bin/video.jpg", L"/cgi-bin/video.jpg"},
};
// clang-format on

std::optional<Family> FamilyOf(EServerModelType type)
{
    switch (type) {
    case esrv2KServer:
    case esrv2KServer4Ch: return Family::K2;
    case esrv3KServer: return Family::K3;
    case esrv456KServer: return Family::K456;
    case esrv7KServer: return Family::K7;
    case esrv7KDualStream: return Family::K7DualStream;
    }
    return std::nullopt;
}

// A 7K server keeps its own pages even while it is spoken to as a JPEG-only one.
std::optional<Family> FamilyOfPages(const CKorvaneCtrl& ctrl)
{
    const bool is7K = IsServerFamily(ctrl, Family::K7) || IsServerFamily(ctrl, Family::K7DualStream);
    return FamilyOf(is7K ? ctrl.family.modelType : ctrl.family.effectiveType);
}

std::optional<EServerModelType> TypeOfModel(std::string_view normalised, std::string_view received)
{
    switch (SysInfo_FamilyDigit(normalised)) {
    case '7': return esrv7KServer;
    case '4':
    case '5':
    case '6': return normalised.starts_with("QK") ? esrv7KServer : esrv456KServer;
    case '3': return esrv3KServer;
    case '2': return received.size() > 3 && received[3] == '1' ? esrv2KServer : esrv2KServer4Ch;
    default: return std::nullopt;
    }
}

} // namespace

bool IsServerFamily(const CKorvaneCtrl& ctrl, Family family)
{
    return FamilyOf(ctrl.family.modelType) == family;
}

bool IsEffectiveFamily(const CKorvaneCtrl& ctrl, Family family)
{
    return FamilyOf(ctrl.family.effectiveType) == family;
}

std::wstring GetEffectiveUrl(const CKorvaneCtrl& ctrl, Page page)
{
    // The commands add their queries, which after a fragment would be cut off with it.
    std::wstring given{WithoutFragment((page == Page::Video ? ctrl.server.url : ctrl.family.hostUrls[page]).Get())};
    if (!given.empty())
        return given;
    if (page == Page::Jpeg && ctrl.family.modelType == esrv2KServer4Ch)
        return L"/cgi-bin/video" + std::to_wstring(ctrl.server.camera) + L".jpg";
    return ctrl.family.defaultUrls[page].Get();
}

bool PtzUrlIsEPtz(const CKorvaneCtrl& ctrl)
{
    return ctrl.family.hostUrls[Page::Ptz].Get().find(L"eCamCtrl.cgi") != std::wstring::npos;
}

bool RecallUrlIsERecall(const CKorvaneCtrl& ctrl)
{
    return ctrl.family.hostUrls[Page::Recall].Get().find(L"eRecall.cgi") != std::wstring::npos;
}

void FillUrlTable(CKorvaneCtrl& ctrl)
{
    if (const auto family = FamilyOfPages(ctrl)) {
        for (size_t page = 0; page < kPageCount; ++page)
            ctrl.family.defaultUrls.at(page) = kFamilyPaths[page][static_cast<size_t>(*family)];
    }
}

void SetServerModelType(CKorvaneCtrl& ctrl, EServerModelType type, GivenValues given)
{
    FamilyState& family = ctrl.family;
    if (static_cast<LONG>(type) > esrv7KDualStream)
        type = esrv7KDualStream;
    ctrl.featureFace.OnModelTypeChanging(family.modelType, type);
    if (!Change(family.modelType, type))
        return;
    family.effectiveType = type == esrv7KDualStream ? esrv7KServer : type;
    if (ctrl.ControlWindow())
        ctrl.featureFace.SetPlaybackStopOnly(false);
    FillUrlTable(ctrl);

    if (given == GivenValues::Reset) {
        if (!IsEffectiveFamily(ctrl, Family::K2))
            ctrl.server.controlPort = 0;
        if (ctrl.IsDesignMode()) {
            for (SharedText& url : family.hostUrls)
                url = L"";
        }
    }
    ctrl.windowsFace.UpdatePanelForFamily();
}

void OnServerModelDetected(CKorvaneCtrl& ctrl, std::string_view model, uint32_t flags)
{
    FamilyState& family = ctrl.family;
    const EServerModelType spokenBefore = family.effectiveType;
    if (flags >= kDetectedFromParameterPage) {
        const bool jpegOnly = LOWORD(flags) != kDetectedServer;
        family.modelType = esrv7KDualStream;
        family.effectiveType = jpegOnly ? esrv2KServer : esrv7KServer;
        family.detectedModel = L"QM-A01";
        ctrl.featureFace.SetPlaybackStopOnly(jpegOnly);
    } else {
        std::string name{model};
        // A name that cannot be normalised stays as it came.
        IgnoreResult(SysInfo_NormalizeModelName(model, &name));
        const auto type = TypeOfModel(name, model);
        family.modelType = type.value_or(esrv2KServer);
        family.effectiveType = type.value_or(spokenBefore);
        family.detectedModel = com::ToWide(name);
        if (SysInfo_FamilyDigit(name) == '7')
            ctrl.featureFace.SetPlaybackStopOnly(SysInfo_FamilyDigit(model) == '3');
    }
    FillUrlTable(ctrl);
    // A port that the host gave for the protocol still in use is needed again for every reconnection.
    if (family.effectiveType != spokenBefore && FamilyOfPages(ctrl) != Family::K2)
        ctrl.server.controlPort = 0;
    ctrl.PostCtrlMessage(UM_SERVER_MODEL_TYPE, family.modelType);
}

com::Handled OnFamilyMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id != UM_SERVER_MODEL_TYPE)
        return com::kUnhandled;
    ctrl.windowsFace.UpdatePanelForFamily();
    ctrl.Fire(HostEvent::OnServerModelType, {static_cast<long>(message.wParam)});
    return 0;
}

KORVANE_GETTER(EServerModelType, ServerModelType, family.modelType)
KORVANE_GETTER(EServerModelType, EffectiveModelType, family.effectiveType)
KORVANE_PROPERTY(VARIANT_BOOL, AutoServerModelType, family.autoModelType)
KORVANE_PROPERTY(VARIANT_BOOL, NamePassOption, family.namePassOption)
KORVANE_PROPERTY(BSTR, DigitalInURL, family.hostUrls[Page::DigitalIn])
KORVANE_PROPERTY(BSTR, DigitalOutURL, family.hostUrls[Page::DigitalOut])
KORVANE_PROPERTY(BSTR, UartURL, family.hostUrls[Page::Uart])
KORVANE_PROPERTY(BSTR, JpegURL, family.hostUrls[Page::Jpeg])
KORVANE_BOUNDED_TEXT(PtzURL, family.hostUrls[Page::Ptz], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(RecallURL, family.hostUrls[Page::Recall], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(PresetURL, family.hostUrls[Page::Preset], kMaxUrlLength)

STDMETHODIMP CKorvaneCtrl::put_ServerModelType(EServerModelType newVal)
{
    return Run([&] { SetServerModelType(*this, newVal, loadingProperties ? GivenValues::Keep : GivenValues::Reset); });
}

} // namespace korvane
