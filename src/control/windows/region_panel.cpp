#include "control/windows/region_panel.h"

#include "control/texts.h"

namespace korvane {

void RegionPanel::Create(HWND parent)
{
    texts_.clear();
    if (!CScrollPane::Create(parent, Rect::Of({kWidth, height_}), (kDefaultStyle & ~WS_VISIBLE) | WS_DISABLED))
        return;
    CreateControls();
    SetRecord(nullptr);
}

HWND RegionPanel::AddChild(const wchar_t* className, const Rect& bounds, DWORD style, DWORD exStyle)
{
    return com::CreateStockWindow(className, {.parent = Handle(),
                                              .bounds = ToWindowsRect(bounds),
                                              .style = WS_CHILD | WS_VISIBLE | style,
                                              .exStyle = exStyle});
}

void RegionPanel::AddLabel(Text text, const Rect& bounds, DWORD style)
{
    texts_.emplace_back(AddChild(WC_STATICW, bounds, style | SS_NOPREFIX), text);
}

HWND RegionPanel::AddValue(const Rect& bounds)
{
    return AddChild(WC_STATICW, bounds, SS_LEFT);
}

void RegionPanel::AddName(int top)
{
    AddLabel(Text::WindowName, Rect::At(9, top, {180, 20}));
    name_.Subclass(AddChild(WC_EDITW, Rect::At(9, top + 20, {180, 25}), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                            WS_EX_CLIENTEDGE));
}

void RegionPanel::AddButtons(const Rect& newButton, const Rect& saveButton)
{
    newButton_ = AddChild(WC_BUTTONW, newButton, WS_TABSTOP | WS_DISABLED);
    saveButton_ = AddChild(WC_BUTTONW, saveButton, WS_TABSTOP | WS_DISABLED);
    texts_.emplace_back(newButton_, Text::New);
    texts_.emplace_back(saveButton_, Text::Save);
}

int RegionPanel::Layout(SIZE area, int topOffset)
{
    const int height = std::min<int>(height_, area.cy);
    const int left = area.cx - kWidth;
    Place(Handle(), Rect::At(left, (area.cy - height) / 2 + topOffset / 2 + 1, {kWidth, height}));
    ShowScrollBar(Handle(), SB_BOTH, height < height_);
    UpdateScrollBars();
    return left;
}

void RegionPanel::ApplyTexts(const CKorvaneCtrl& ctrl)
{
    if (!Handle())
        return;
    for (const auto& [child, text] : texts_)
        SetWindowTextW(child, GetLangText(ctrl, text).c_str());
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SetWindowsFont({child}, GetLangFont(ctrl));
}

void RegionPanel::SetRecord(const Region* region)
{
    const std::wstring name = region ? com::ToWide(region->name) : std::wstring{};
    settingName_ = true;
    SetWindowTextW(name_.Handle(), name.c_str());
    settingName_ = false;
    EnableWindow(name_.Handle(), region != nullptr);
}

void RegionPanel::GetRecord(Region& region) const
{
    // A name from the server may hold bytes that do not survive the way through the edit field.
    if (name_.Name() != com::ToAnsi(com::ToWide(region.name)))
        region.name = name_.Name();
}

void RegionPanel::SetModified(bool modified)
{
    EnableWindow(saveButton_, modified);
}

void RegionPanel::ShowValue(HWND field, const std::wstring& text)
{
    SetWindowTextW(field, text.c_str());
}

// Values change while a region is dragged; an opaque background wipes the old one without flicker.
HBRUSH RegionPanel::GetCtlColorBrush(HDC dc, HWND)
{
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

void RegionPanel::OnCommand(HWND child, WORD notification)
{
    if (child == name_.Handle() && notification == EN_CHANGE && !settingName_)
        Tell(messages_.edited);
    else if (child == newButton_ && notification == BN_CLICKED)
        Tell(messages_.add);
    else if (child == saveButton_ && notification == BN_CLICKED)
        Tell(messages_.save);
}

} // namespace korvane
