/*
 * Fits the general region editor to motion windows and passes the server's motion levels on.
 * Reloads are posted as UM_MOTION_RELOAD and end in ApplyControlType, as does a change of the edit
 * mode. HandleMotionAlertData runs on the render thread: it updates the panel's level for the
 * selected window, then relays all three windows. The older and newer property names share the
 * same URLs and mode.
 */
#include "control/windows/motion_editor.h"

#include "control/display.h"
#include "control/family.h"
#include "control/features/frames.h"
#include "control/url/parse_url.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_panel.h"
#include "control/windows/region_editor.h"

namespace korvane {
namespace {

class MotionEditor final : public RegionEditor {
public:
    explicit MotionEditor(CKorvaneCtrl& ctrl) : RegionEditor(ctrl, RegionKind::Motion) {}

    // Public and with the narrower return type, so that PanelOf reaches the members that only the
    // motion panel has.
    CMotionEditPanel& Panel() override { return panel_; }

private:
    bool IsActive() const override { return IsMotionEditMode(ctrl_); }

    std::vector<std::string> ReadUrls() const override
    {
        const std::string url = com::ToAnsi(GetEffectiveUrl(ctrl_, Page::GetMotion));
        // The fallback borrows the mask editor's prefix: "/a" gives "/a/cgi-bin/admin/getmd.cgi".
        return {url.empty() ? ctrl_.maskEditor.darwinExtraPath.Ansi() + "/cgi-bin/admin/getmd.cgi" : url};
    }

    std::vector<std::string> WriteUrls() const override
    {
        return {com::ToAnsi(GetEffectiveUrl(ctrl_, Page::SetMotion))};
    }

    CMotionEditPanel panel_;
};

CMotionEditPanel& PanelOf(CKorvaneCtrl& ctrl)
{
    // The cast holds because the constructor below puts a MotionEditor there and the pointer is
    // const.
    return static_cast<MotionEditor&>(*ctrl.motionEditor.editor).Panel();
}

} // namespace

MotionEditorState::MotionEditorState(CKorvaneCtrl& ctrl) : editor(std::make_unique<MotionEditor>(ctrl)) {}

MotionEditorState::~MotionEditorState() = default;

bool IsMotionEditMode(const CKorvaneCtrl& ctrl)
{
    // Either switch is enough, so clearing MDEditMode does not leave the mode while the control
    // type is eCtrlMotion.
    return ctrl.motionEditor.editMode || ctrl.display.controlType == eCtrlMotion;
}

void RequestMotionReload(CKorvaneCtrl& ctrl)
{
    if (IsMotionEditMode(ctrl))
        ctrl.PostCtrlMessage(UM_MOTION_RELOAD);
}

void RefreshMotionTrackbars(CKorvaneCtrl& ctrl)
{
    PanelOf(ctrl).RefreshTrackbars();
}

void HandleMotionAlertData(CKorvaneCtrl& ctrl, std::span<const uint32_t, 3> levels, std::span<const bool, 3> alerts)
{
    // The panel gets the level with or without an alert, unlike the relayed windows below.
    if (const auto slot = ctrl.motionEditor.editor->SelectedSlot())
        PanelOf(ctrl).SetLevel(levels[*slot], alerts[*slot]);

    MotionWindows windows{};
    static_assert(std::tuple_size_v<MotionWindows> == levels.size());
    for (size_t slot = 0; slot < windows.size(); ++slot) {
        windows[slot].alert = alerts[slot];
        // A window without an alert is relayed with level 0: levels 40, 70 and 5 with an alert
        // only on the second become 0, 70 and 0.
        windows[slot].level = windows[slot].alert ? static_cast<uint8_t>(levels[slot]) : 0;
    }
    RelayMotionAlerts(ctrl, windows);
}

com::Handled OnMotionEditorMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id != UM_MOTION_RELOAD)
        return ctrl.motionEditor.editor->OnMessage(message);
    ApplyControlType(ctrl);
    return 0;
}

KORVANE_GETTER(BSTR, GetMDParmUrl, family.hostUrls[Page::GetMotion])
KORVANE_BOUNDED_TEXT(SetMDParmUrl, family.hostUrls[Page::SetMotion], kMaxUrlLength)
KORVANE_BOUNDED_TEXT(SetMD, family.hostUrls[Page::SetMotion], kMaxUrlLength)
KORVANE_GETTER(BSTR, GetMD, family.hostUrls[Page::GetMotion])
KORVANE_GETTER(VARIANT_BOOL, MDEditMode, IsMotionEditMode(*this))
KORVANE_GETTER(VARIANT_BOOL, EnableMD, IsMotionEditMode(*this))

STDMETHODIMP CKorvaneCtrl::put_MDEditMode(VARIANT_BOOL newVal)
{
    return Run([&] {
        motionEditor.editMode = newVal;
        // The flag is stored first, because IsMotionEditMode reads it when the control type is
        // applied.
        ApplyControlType(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::put_EnableMD(VARIANT_BOOL newVal)
{
    return put_MDEditMode(newVal);
}

STDMETHODIMP CKorvaneCtrl::put_GetMDParmUrl(BSTR newVal)
{
    return Run([&] {
        SharedText& url = family.hostUrls[Page::GetMotion];
        url.SetBounded(newVal, kMaxUrlLength);
        motionEditor.editor->ReadFrom(url.Ansi());
    });
}

STDMETHODIMP CKorvaneCtrl::put_GetMD(BSTR newVal)
{
    return put_GetMDParmUrl(newVal);
}

} // namespace korvane
