#include "control/windows/mask_editor.h"

#include "control/display.h"
#include "control/family.h"
#include "control/url/parse_url.h"

namespace korvane {

void CreateMaskEditPanel(CKorvaneCtrl&) {}

void DestroyMaskEditor(CKorvaneCtrl&) {}

void ApplyMaskEditTexts(CKorvaneCtrl&) {}

bool LayoutMaskEditor(CKorvaneCtrl&, SIZE&)
{
    return false;
}

void PlaceMaskWindows(CKorvaneCtrl&) {}

void ShowMaskPanel(CKorvaneCtrl&) {}

bool RepaintMaskWindows(CKorvaneCtrl&)
{
    return false;
}

void ReadMasks(CKorvaneCtrl&) {}

void ClearMasks(CKorvaneCtrl&) {}

void RequestMaskReload(CKorvaneCtrl&) {}

com::Handled OnMaskEditorMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

bool IsMaskEditMode(const CKorvaneCtrl& ctrl)
{
    return ctrl.display.controlType == eCtrlMaskEdit;
}

KORVANE_BOUNDED_TEXT(GetMaskEditParmUrl, family.hostUrls[Page::GetMask], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(SetMaskEditParmUrl, family.hostUrls[Page::SetMask], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(DarwinExtraPath, maskEditor.darwinExtraPath, kMaxUrlLength)
KORVANE_PROPERTY(VARIANT_BOOL, FlipMaskWnd, maskEditor.flip)
KORVANE_PROPERTY(VARIANT_BOOL, MirrorMaskaWnd, maskEditor.mirror)

} // namespace korvane
