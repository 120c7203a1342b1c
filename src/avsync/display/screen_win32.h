// The Display of the product: the monitors, the buffers that all channels paint through, and the watch on the desktop.
// Unless it takes the lock itself, every member is used under DisplayLock().
#pragma once

#include "avsync/display/gdi_win32.h"
#include "avsync/display/monitor.h"
#include "foundation/os/sync.h"

#include <atomic>
#include <string>

namespace korvane {

// The bounds of every monitor that Windows has, whether DirectDraw knows it or not. Spare entries are empty.
using MonitorBoundsList = std::array<Rect, 2 * kMaxAdapters>;

class Screen final : public Display {
public:
    Screen(HWND host, uint32_t flags, AdapterOpener openAdapters);
    ~Screen() override;
    Result Open();

    Result CreateView(HWND window, std::function<void()> requestRepaint, std::unique_ptr<View>& view) override;
    Result SetFlags(uint32_t flags) override;
    bool GdiOnly() const override { return gdiOnly_; }
    bool Watch(uint32_t nowMs) override;
    std::shared_ptr<StillPicture> ReadBitmap(HBITMAP bitmap) override;
    std::shared_ptr<StillPicture> ReadBitmapFile(const char* path) override;

    CritSec& DisplayLock() { return lock_; }
    bool HasFlag(uint32_t flag) const { return (flags_ & flag) != 0; } // needs no lock
    bool PaintsWithGdi() const { return gdiOnly_ || HasFlag(kAvSyncForceGdi); }
    bool DesktopInReach() const { return desktopInReach_; }

    // How to draw a window that covers this part of the screen. Makes the surfaces that it needs.
    Layout LayOut(const Rect& window, bool twoPass);
    Monitor& MonitorAt(size_t index) { return monitors_[index]; }
    // After a failed operation on that monitor. May replace all monitors.
    void Recover(size_t index);

    ScratchPicture& Scratch() { return scratch_; }
    MemoryDc& Canvas() { return canvas_; }
    MemoryDc& OverlayCanvas() { return overlayCanvas_; }

    // Views tell the screen of their windows, so that it can make their back buffers ahead of time.
    void NoteWindow(HWND previous, HWND window);

private:
    static LRESULT CALLBACK WatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    Result OpenMonitors();
    void ReopenMonitors();
    void CheckDesktop();
    bool TouchesMonitorWithoutAdapter(const Rect& window) const;

    const HWND host_;
    const AdapterOpener openAdapters_;
    std::atomic<uint32_t> flags_;
    std::atomic<bool> gdiOnly_;
    std::atomic<bool> displayChanged_{false};
    std::atomic<bool> repaintAll_{false};
    HWND watchWindow_ = nullptr;
    uint32_t lastCheckMs_ = 0; // the first render thread's, which alone watches

    CritSec lock_;
    bool desktopInReach_ = true;
    std::string ownDesktop_;          // empty until it could be read
    MonitorBoundsList allMonitors_{}; // as they were when monitors_ was filled
    std::vector<Monitor> monitors_;
    std::vector<HWND> windows_;
    ScratchPicture scratch_;
    MemoryDc canvas_;
    MemoryDc overlayCanvas_;
};

} // namespace korvane
