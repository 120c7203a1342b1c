/*
 * Fits the general region editor to privacy masks by supplying its panel, its URLs, its view and
 * the condition for being active. A reload is posted as UM_MASK_RELOAD, and OnMaskEditorMessage
 * answers it by applying the control type again; other messages go to the editor. The control's
 * mask properties at the end store their values in the state that the editor reads.
 */
#include "control/windows/mask_editor.h"

#include "control/display.h"
#include "control/family.h"
#include "control/url/parse_url.h"
#include "control/windows/mask_panel.h"
#include "control/windows/motion_editor.h"
#include "control/windows/region_editor.h"

namespace korvane {
namespace {

class MaskEditor final : public RegionEditor {
public:
    explicit MaskEditor(CKorvaneCtrl& ctrl) : RegionEditor(ctrl, RegionKind::Mask) {}

private:
    RegionPanel& Panel() override { return panel_; }
    // There is room for one side panel, and MDEditMode overrides ControlType.
    bool IsActive() const override { return IsMaskEditMode(ctrl_) && !IsMotionEditMode(ctrl_); }
    std::vector<std::string> ReadUrls() const override { return Urls(Page::GetMask, "getpm.cgi"); }
    std::vector<std::string> WriteUrls() const override { return Urls(Page::SetMask, "setpm.cgi"); }

    RegionView View() const override
    {
        RegionView view = RegionEditor::View();
        view.mirror = ctrl_.maskEditor.mirror;
        view.flip = ctrl_.maskEditor.flip;
        return view;
    }

    // Within some families the page's place depends on the model.
    std::vector<std::string> Urls(Page page, const char* script) const
    {
        // A URL set for the page is the only candidate. Otherwise there are two: with the prefix
        // "/a" and getpm.cgi they are "/a/cgi-bin/getpm.cgi" and "/a/cgi-bin/admin/getpm.cgi".
        if (const std::wstring url = GetEffectiveUrl(ctrl_, page); !url.empty())
            return {com::ToAnsi(url)};
        const std::string prefix = ctrl_.maskEditor.darwinExtraPath.Ansi();
        return {prefix + "/cgi-bin/" + script, prefix + "/cgi-bin/admin/" + script};
    }

    CMaskEditPanel panel_;
};

// The step that applies a new flip or mirror value: View reads both flags, so the windows have to
// be placed again.
void PlaceMasks(CKorvaneCtrl& ctrl)
{
    ctrl.maskEditor.editor->PlaceWindows();
}

} // namespace

MaskEditorState::MaskEditorState(CKorvaneCtrl& ctrl) : editor(std::make_unique<MaskEditor>(ctrl)) {}

// Defined here because the unique_ptr needs the complete RegionEditor to delete it, and the header
// only declares that class.
MaskEditorState::~MaskEditorState() = default;

bool IsMaskEditMode(const CKorvaneCtrl& ctrl)
{
    return ctrl.display.controlType == eCtrlMaskEdit;
}

void RequestMaskReload(CKorvaneCtrl& ctrl)
{
    // The 3D type also gets a reload, although IsMaskEditMode is false for it.
    if (IsMaskEditMode(ctrl) || ctrl.display.controlType == eCtrlMaskEdit3D)
        ctrl.PostCtrlMessage(UM_MASK_RELOAD);
}

com::Handled OnMaskEditorMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id != UM_MASK_RELOAD)
        return ctrl.maskEditor.editor->OnMessage(message);
    ApplyControlType(ctrl);
    return 0;
}

KORVANE_GETTER(BSTR, GetMaskEditParmUrl, family.hostUrls[Page::GetMask])
KORVANE_BOUNDED_TEXT(SetMaskEditParmUrl, family.hostUrls[Page::SetMask], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(DarwinExtraPath, maskEditor.darwinExtraPath, kMaxUrlLength)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, FlipMaskWnd, maskEditor.flip, PlaceMasks)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, MirrorMaskaWnd, maskEditor.mirror, PlaceMasks)

STDMETHODIMP CKorvaneCtrl::put_GetMaskEditParmUrl(BSTR newVal)
{
    return Run([&] {
        SharedText& url = family.hostUrls[Page::GetMask];
        url.SetBounded(newVal, kMaxUrlLength);
        // The editor reads from the stored text, after the length limit has been applied, and not
        // from newVal.
        maskEditor.editor->ReadFrom(url.Ansi());
    });
}

} // namespace korvane
