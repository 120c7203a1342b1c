// The View of the product: paints one channel's scenes into its window, through DirectDraw where the monitors under
// the window allow it and through GDI elsewhere. Scenes without a picture always go through GDI.
#pragma once

#include "avsync/display/screen_win32.h"
#include "avsync/display/subclass_win32.h"

namespace korvane {

class WindowView final : public View {
public:
    WindowView(Screen& screen, std::function<void()> requestRepaint);
    ~WindowView() override { SetWindow(nullptr); }

    void SetWindow(HWND window) override;
    Result Paint(const Scene& scene) override;
    AvSyncRenderMode RenderMode() const override;
    Result CopyWindow(const RowPlacer& place) override;

private:
    // What one paint draws where. In border mode the frame is composed at the picture's own size and then scaled
    // over the window; otherwise the frame is the client area.
    struct Plan {
        const Scene& scene;
        Rect onScreen;
        Rect client;
        Rect frame;
        Rect area; // of the frame, inside the margins
        Placement picture;
        bool bordered = false;
        bool marginsDue = false;
        bool drawnOver = false; // the draw callback writes over the picture, not only beside it
        bool straight = false;  // DirectDraw presents the picture surface itself, and the margins follow with GDI
    };

    Plan MakePlan(const Scene& scene, const Rect& onScreen);
    void DrawMargins(HDC dc, const Plan& plan) const;
    void DrawMarginsOnWindow(HDC window, const Plan& plan);
    Result PaintWithoutPicture(const Plan& plan);
    Result PaintPicture(const Plan& plan);
    Result PaintGdi(const Plan& plan);
    void DrawMirror(const Scene& scene);

    Result PaintMonitor(Monitor& monitor, const Plan& plan);
    Result Compose(Monitor& monitor, Surface* target, const Plan& plan);
    Result DrawOverlayBlocks(Surface& target, const Plan& plan);
    Result Present(Monitor& monitor, Surface& surface, const Placement& placement, const Plan& plan) const;

    Screen& screen_;
    const std::function<void()> requestRepaint_;
    std::optional<PaintSubclass> subclass_;
    std::atomic<HWND> window_{nullptr}; // changed under the display lock
    std::atomic<bool> fellBackToGdi_{false};
    Owner<HDRAWDIB, CloseDrawDib>
        drawDib_; // one for each view, since DrawDib renews its buffers whenever the picture size changes

    // What the margins were last drawn for.
    struct MarginKey {
        Rect onScreen;
        uint32_t streamSeconds = 0;
        std::time_t wallSeconds = 0;
        bool operator==(const MarginKey&) const = default;
    } marginKey_;
};

} // namespace korvane
