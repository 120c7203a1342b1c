/*
 * Shows the selected motion window's sensitivity and percentage as trackbars, with a bar for its
 * live level. Levels may come from the render thread, so the bar keeps its state in atomics and
 * only invalidates itself; the drawing is done in WM_PAINT. Moving a trackbar updates the
 * percentages and tells the editor of the edit. While the record is modified, the bar is blank and
 * ignores levels.
 */
#include "control/windows/motion_panel.h"

#include "control/messages.h"

#include <cstdlib>

namespace korvane {
namespace {

constexpr int kPanelHeight = 240;
constexpr int kBands = 10;
constexpr COLORREF kAlertColor = RGB(0xFF, 0, 0);
constexpr COLORREF kQuietColor = RGB(0, 0xFF, 0);
constexpr COLORREF kBlankColor = RGB(0xFF, 0xFF, 0xC8);

} // namespace

void CLevelBox::SetLevel(uint32_t level, bool alert)
{
    if (blank_)
        return;
    const int limited = static_cast<int>(std::min<uint32_t>(level, kMaxPercent));
    // Both exchanges must run, so the first result is kept in a variable; inside the || a change
    // of one value could leave the other unstored. An unchanged pair causes no repaint.
    const bool levelChanged = level_.exchange(limited) != limited;
    if (alert_.exchange(alert) != alert || levelChanged)
        com::Invalidate(Handle(), false);
}

void CLevelBox::SetBlank(bool blank)
{
    if (blank_.exchange(blank) == blank)
        return;
    // After blanking ends, the bar starts empty until the next level arrives.
    level_ = 0;
    com::Invalidate(Handle(), false);
}

void CLevelBox::Paint(HDC dc, SIZE size) const
{
    Rectangle(dc, 0, 0, size.cx, size.cy);
    RECT inner{1, 1, size.cx - 1, size.cy - 1};
    if (blank_) {
        com::FillSolid(dc, inner, kBlankColor);
        return;
    }
    const int height = inner.bottom - inner.top;
    // In a box 70 pixels high the inner height is 68, so half of kMaxPercent fills 34 pixels and
    // the top is at 69 - 34 = 35.
    inner.top = inner.bottom - level_ * height / kMaxPercent;
    com::FillSolid(dc, inner, alert_ ? kAlertColor : kQuietColor);

    // The lowest bands take the spare pixels.
    constexpr int kTicks = kBands - 1;
    // With a height of 68, the 59 pixels left beside the nine ticks give bands of 5 and 9 spare.
    // Each step is then 5 + 1 + 1 = 7, and the ticks lie at 63, 56 and so on up to 7.
    const auto [band, spare] = std::div(height - kTicks, kBands);
    for (int tick = 0, y = size.cy; tick < kTicks; ++tick) {
        y -= band + 1 + (tick < spare);
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, size.cx, y);
    }
}

com::Handled CLevelBox::OnMessage(const com::Message& message)
{
    if (message.id != WM_PAINT)
        return com::kUnhandled;
    const com::PaintDc dc{Handle()};
    const SIZE size = com::ClientSize(Handle());
    // Drawn off screen and copied in one go, so that frequent levels do not make the bar flicker.
    const OffScreenDc canvas{dc, Size{size.cx, size.cy}};
    Paint(canvas, size);
    BitBlt(dc, 0, 0, size.cx, size.cy, canvas, 0, 0, SRCCOPY);
    return 0;
}

CMotionEditPanel::CMotionEditPanel() : RegionPanel(kPanelHeight, {UM_MOTION_NEW, UM_MOTION_SAVE, UM_MOTION_RENAME}) {}

void CMotionEditPanel::AddSetting(Setting& setting, Text label, int top)
{
    AddLabel(label, Rect::At(9, top, {180, 20}));
    setting.value = AddValue(Rect::At(168, top + 20, {50, 20}));
    setting.trackbar.Subclass(CreateTrackbar(Handle(), Rect::At(9, top + 20, {150, 30}), TBS_NOTICKS, 0, kMaxPercent));
}

void CMotionEditPanel::CreateControls()
{
    AddName(5);
    AddSetting(sensitivity_, Text::Sensitivity, 55);
    AddSetting(percentage_, Text::Percentage, 115);
    AddButtons(Rect::At(56, 207, {70, 30}), Rect::At(126, 207, {90, 30}));
    level_.Create({L"SensitivityDisplay"}, {.parent = Handle(), .bounds = ToWindowsRect(Rect::At(9, 167, {40, 70}))});
}

void CMotionEditPanel::ShowPercents() const
{
    for (const Setting* setting : {&sensitivity_, &percentage_})
        ShowValue(setting->value, std::to_wstring(setting->Get()) + L'%');
}

void CMotionEditPanel::SetRecord(const Region* region)
{
    RegionPanel::SetRecord(region);
    // The last level belonged to the window selected before.
    level_.SetLevel(0, false);
    SetTrackbarPosition(sensitivity_.trackbar.Handle(), region ? region->sensitivity : 0);
    SetTrackbarPosition(percentage_.trackbar.Handle(), region ? region->percentage : 0);
    // Setting a trackbar's position from code brings no WM_HSCROLL, so the texts are updated here.
    ShowPercents();
}

void CMotionEditPanel::GetRecord(Region& region) const
{
    RegionPanel::GetRecord(region);
    region.sensitivity = sensitivity_.Get();
    region.percentage = percentage_.Get();
}

void CMotionEditPanel::SetModified(bool modified)
{
    RegionPanel::SetModified(modified);
    level_.SetBlank(modified);
}

void CMotionEditPanel::RefreshTrackbars()
{
    if (!IsWindowVisible(Handle()))
        return;
    sensitivity_.trackbar.Refresh();
    percentage_.trackbar.Refresh();
}

void CMotionEditPanel::OnHScroll(const com::Message& message)
{
    // A null lParam means the panel's own scroll bar; a trackbar sends its handle.
    if (message.lParam == 0)
        return CScrollPane::OnHScroll(message);
    ShowPercents();
    Tell(Messages().edited);
}

} // namespace korvane
