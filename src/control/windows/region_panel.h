// What the side panels of both region editors have: the selected region's name, New and Save. A panel only shows what
// it is given, and tells the control's window what the user did. Window thread only.
#pragma once

#include "control/text_ids.h"
#include "control/windows/name_edit.h"
#include "control/windows/regions/region_pages.h"
#include "control/windows/scroll_pane.h"

#include <utility>
#include <vector>

namespace korvane {

class CKorvaneCtrl;

// What a panel sends. None has parameters.
struct PanelMessages {
    UINT add;
    UINT save;
    UINT edited;
};

class RegionPanel : public CScrollPane {
public:
    static constexpr int kWidth = 218;

    RegionPanel(int height, PanelMessages messages) : height_(height), messages_(messages) {}

    // Hidden and disabled.
    void Create(HWND parent);
    // At the right of an area whose caption has this height. Returns the panel's left edge.
    int Layout(SIZE area, int topOffset);
    void ApplyTexts(const CKorvaneCtrl& ctrl);
    const PanelMessages& Messages() const { return messages_; }

    // Null shows that there is no region.
    virtual void SetRecord(const Region* region);
    // Copies what the user can change here.
    virtual void GetRecord(Region& region) const;
    // The selected region in the picture's pixels.
    virtual void ShowRect(const RegionRect&) {}
    virtual void SetModified(bool modified);
    void EnableNew(bool enabled) const { EnableWindow(newButton_, enabled); }
    void FocusName() const { SetFocus(name_.Handle()); }

protected:
    virtual void CreateControls() = 0;

    void AddName(int top);
    void AddButtons(const Rect& newButton, const Rect& saveButton);
    void AddLabel(Text text, const Rect& bounds, DWORD style = SS_LEFT);
    HWND AddValue(const Rect& bounds);
    static void ShowValue(HWND field, const std::wstring& text);
    // The host may destroy the control meanwhile, so nothing must follow this.
    void Tell(UINT message) const { SendMessageW(GetParent(Handle()), message, 0, 0); }

    HBRUSH GetCtlColorBrush(HDC dc, HWND child) override;

private:
    HWND AddChild(const wchar_t* className, const Rect& bounds, DWORD style, DWORD exStyle = 0);
    void OnCommand(HWND child, WORD notification) override;

    const int height_;
    const PanelMessages messages_;
    CNameEdit name_;
    HWND newButton_ = nullptr;
    HWND saveButton_ = nullptr;
    std::vector<std::pair<HWND, Text>> texts_;
    bool settingName_ = false;
};

} // namespace korvane
