/*
 * Adds the position and size of the selected mask to the common region panel. ShowRect fills the
 * four fields, and SetRecord puts dashes in them when no mask is selected.
 */
#include "control/windows/mask_panel.h"

#include "control/messages.h"

namespace korvane {
namespace {

constexpr int kPanelHeight = 220;
constexpr int kLabelGap = 3;

} // namespace

CMaskEditPanel::CMaskEditPanel() : RegionPanel(kPanelHeight, {UM_MASK_NEW, UM_MASK_SAVE, UM_MASK_RENAME}) {}

HWND CMaskEditPanel::AddField(Text label, int left, int top, int labelWidth)
{
    // The label stops short of its value: at left 9 with a width of 30 it covers 9 to 36, and the
    // value starts at 39.
    AddLabel(label, Rect::At(left, top, {labelWidth - kLabelGap, 20}), SS_RIGHT);
    return AddValue(Rect::At(left + labelWidth, top, {50, 20}));
}

void CMaskEditPanel::CreateControls()
{
    AddName(45);
    x_ = AddField(Text::X, 9, 95, 30);
    width_ = AddField(Text::Width, 98, 95, 70);
    y_ = AddField(Text::Y, 9, 120, 30);
    height_ = AddField(Text::Height, 98, 120, 70);
    AddButtons(Rect::At(19, 150, {70, 30}), Rect::At(124, 150, {70, 30}));
}

void CMaskEditPanel::SetRecord(const Region* region)
{
    RegionPanel::SetRecord(region);
    // With a region the fields stay as they are until ShowRect brings its numbers.
    if (region)
        return;
    for (const HWND field : {x_, y_, width_, height_})
        ShowValue(field, L"---");
}

void CMaskEditPanel::ShowRect(const RegionRect& rect)
{
    ShowValue(x_, std::to_wstring(rect.x));
    ShowValue(y_, std::to_wstring(rect.y));
    ShowValue(width_, std::to_wstring(rect.width));
    // Only the height is converted before it is shown.
    ShowValue(height_, std::to_wstring(MaskHeight(rect.height)));
}

} // namespace korvane
