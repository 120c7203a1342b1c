// Edits a server's privacy masks or motion windows: a frame over the picture for each, and a side panel.
//
// A region is kept in the server's units, and its frame is placed from that. Only a drag and the masks' grid lead back
// from pixels to units, so resizing the control never changes what is saved. Window thread only, but for SelectedSlot.
// An editor lives as long as its control, which may lose its window inside any message box.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/windows/region_panel.h"
#include "control/windows/trans_wnd.h"

#include <array>

namespace korvane {

class RegionEditor {
public:
    virtual ~RegionEditor() = default;

    void Create();
    void Destroy();
    void ApplyTexts();
    // In its edit mode: places the panel and the video window, narrows `client` to the latter and returns true.
    bool Layout(SIZE& client);
    // After the picture's size or orientation has changed.
    void PlaceWindows();
    void ShowPanel();
    // True when there is any.
    bool RepaintWindows();

    // Reads the regions in the edit mode while the connection runs, and clears them outside the mode.
    void Read();
    // From the host's new page, whatever the connection's status.
    void ReadFrom(const std::string& url);
    void Clear();

    com::Handled OnMessage(const com::Message& message);

    // From any thread.
    std::optional<size_t> SelectedSlot() const;

protected:
    RegionEditor(CKorvaneCtrl& ctrl, RegionKind kind) : ctrl_(ctrl), kind_(kind) {}

    virtual RegionPanel& Panel() = 0;
    virtual bool IsActive() const = 0;
    // The pages to try, in order.
    virtual std::vector<std::string> ReadUrls() const = 0;
    virtual std::vector<std::string> WriteUrls() const = 0;
    virtual RegionView View() const;

    CKorvaneCtrl& ctrl_;

private:
    struct Slot {
        std::optional<Region> region;
        // Until the user moves it. Regions can arrive before the first picture tells the size that limits them.
        std::optional<RegionRect> asRead;
        // Left off the grid by a change of scale.
        bool rescaled = false;
        CTransWnd window;
    };

    size_t SlotCount() const { return kind_ == RegionKind::Mask ? kMaskSlots : kMotionSlots; }
    std::optional<size_t> FirstSlot(bool inUse) const;
    Slot* Selected();

    int Fetch(const std::string& url);
    void Load(const RegionSet& regions);
    void Add(size_t index, const Region& region);
    void Adopt(Slot& slot);
    void PlaceWindow(Slot& slot);
    void AlignToGrid(Slot& slot);
    void TakeRectFromWindow(Slot& slot);

    void Select(std::optional<size_t> index);
    void ShowSelectedRect();
    void UpdateButtons(bool modified);

    void OnNew();
    void OnEdited();
    void OnRegionMessage(UINT id, size_t index);
    bool OnSave();
    bool Write();

    const RegionKind kind_;
    std::array<Slot, kMaskSlots> slots_;
    std::atomic<int> selected_{-1};
    int color_ = 0;
    RegionView view_; // that the windows are placed for
};

} // namespace korvane
