// The motion editor's side panel, with the selected window's sensitivity, percentage and live level. Window thread
// only, except where the render thread hands in a level.
#pragma once

#include "control/windows/region_panel.h"

#include <atomic>

namespace korvane {

// A bar of ten bands that fills from the bottom.
class CLevelBox final : public com::Window {
public:
    // Any thread.
    void SetLevel(uint32_t level, bool alert);
    // The server's levels say nothing about a window that it does not have yet.
    void SetBlank(bool blank);

private:
    com::Handled OnMessage(const com::Message& message) override;
    void Paint(HDC dc, SIZE size) const;

    std::atomic<int> level_{0};
    std::atomic<bool> alert_{false};
    std::atomic<bool> blank_{false};
};

class CMotionEditPanel final : public RegionPanel {
public:
    CMotionEditPanel();

    void SetRecord(const Region* region) override;
    void GetRecord(Region& region) const override;
    void SetModified(bool modified) override;
    void RefreshTrackbars();
    // Any thread.
    void SetLevel(uint32_t level, bool alert) { level_.SetLevel(level, alert); }

private:
    struct Setting {
        CTransparentTrackbar trackbar;
        HWND value = nullptr;

        int Get() const { return TrackbarPosition(trackbar.Handle()); }
    };

    void CreateControls() override;
    void OnHScroll(const com::Message& message) override;
    void AddSetting(Setting& setting, Text label, int top);
    void ShowPercents() const;

    Setting sensitivity_;
    Setting percentage_;
    CLevelBox level_;
};

} // namespace korvane
