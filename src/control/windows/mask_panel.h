// The privacy-mask editor's side panel, which also shows where the selected mask is. Window thread only.
#pragma once

#include "control/windows/region_panel.h"

namespace korvane {

class CMaskEditPanel final : public RegionPanel {
public:
    CMaskEditPanel();

    void SetRecord(const Region* region) override;
    void ShowRect(const RegionRect& rect) override;

private:
    void CreateControls() override;
    HWND AddField(Text label, int left, int top, int labelWidth);

    HWND x_ = nullptr;
    HWND y_ = nullptr;
    HWND width_ = nullptr;
    HWND height_ = nullptr;
};

} // namespace korvane
