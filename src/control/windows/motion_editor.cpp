#include "control/windows/motion_editor.h"

#include "control/display.h"
#include "control/family.h"
#include "control/url/parse_url.h"

namespace korvane {

void CreateMotionEditPanel(CKorvaneCtrl&) {}

void DestroyMotionEditor(CKorvaneCtrl&) {}

void ApplyMotionEditTexts(CKorvaneCtrl&) {}

bool LayoutMotionEditor(CKorvaneCtrl&, SIZE&)
{
    return false;
}

void PlaceMotionWindows(CKorvaneCtrl&) {}

void ShowMotionPanel(CKorvaneCtrl&) {}

void RefreshMotionTrackbars(CKorvaneCtrl&) {}

bool RepaintMotionWindows(CKorvaneCtrl&)
{
    return false;
}

void ReadMotionWindows(CKorvaneCtrl&) {}

void ClearMotionWindows(CKorvaneCtrl&) {}

void RequestMotionReload(CKorvaneCtrl&) {}

void HandleMotionAlertData(CKorvaneCtrl&, const uint32_t*, const uint32_t*) {}

com::Handled OnMotionEditorMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

bool IsMotionEditMode(const CKorvaneCtrl& ctrl)
{
    return ctrl.motionEditor.editMode || ctrl.display.controlType == eCtrlMotion;
}

KORVANE_BOUNDED_TEXT(GetMDParmUrl, family.hostUrls[Page::GetMotion], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(SetMDParmUrl, family.hostUrls[Page::SetMotion], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(SetMD, family.hostUrls[Page::SetMotion], kMaxUrlLength)
KORVANE_GETTER(BSTR, GetMD, family.hostUrls[Page::GetMotion])
KORVANE_GETTER(VARIANT_BOOL, MDEditMode, IsMotionEditMode(*this))
KORVANE_GETTER(VARIANT_BOOL, EnableMD, IsMotionEditMode(*this))

STDMETHODIMP CKorvaneCtrl::put_MDEditMode(VARIANT_BOOL newVal)
{
    return Run([&] {
        motionEditor.editMode = newVal;
        ApplyControlType(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::put_EnableMD(VARIANT_BOOL newVal)
{
    return put_MDEditMode(newVal);
}

STDMETHODIMP CKorvaneCtrl::put_GetMD(BSTR newVal)
{
    return put_GetMDParmUrl(newVal);
}

} // namespace korvane
