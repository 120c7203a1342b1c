// The seam over DirectDraw: an Adapter for each monitor, and its off-screen surfaces.
// Nothing here locks; the display lock serialises all calls. Surfaces are released before their adapter.
#pragma once

#include "avsync/display/geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvane {

inline constexpr Result kDDrawErrSurfaceLost = ResultCode(0x80040103);
inline constexpr Result kDDrawErrWrongMode = ResultCode(0x80040105);
inline constexpr Result kDDrawErrUnsupported = ResultCode(0x8004010A);

inline constexpr size_t kMaxAdapters = 16;

class Surface {
public:
    virtual ~Surface() = default;

    // The pixels may be written until Unlock, and no longer.
    virtual Result Lock(PixelBuffer& pixels) = 0;
    virtual void Unlock() = 0;
    // Null on failure, and for a YUV surface.
    virtual DcHandle AcquireDc() = 0;
    virtual void ReleaseDc(DcHandle dc) = 0;
    // Scales and converts from another surface of the same adapter.
    virtual Result Blit(Surface& source, const Placement& placement) = 0;
    // Gives a lost surface its memory back, but not its contents.
    virtual Result Restore() = 0;
};

struct AdapterInfo {
    Rect monitor;
    PictureFormat desktopFormat = PictureFormat::None; // None for a layout that the engine cannot write
    bool canStretch = false;                           // in hardware, both ways and in both directions
    bool canBlitYuv = false;                           // as the driver claims
};

class Adapter {
public:
    virtual ~Adapter() = default;

    virtual AdapterInfo Info() const = 0;
    // `format` is Yv12, Yuy2 or the desktop's. Null when it is refused.
    virtual std::unique_ptr<Surface> CreateSurface(PictureFormat format, Size size) = 0;
    // Shows part of a surface wherever `window` is visible. The target is in the monitor's coordinates.
    virtual Result Present(Surface& surface, const Placement& placement, WindowHandle window, bool waitForBlank) = 0;
    // Restores the screen's own surface. kDDrawErrWrongMode means that the adapter must be opened again.
    virtual Result Restore() = 0;
};

using Adapters = std::vector<std::unique_ptr<Adapter>>;
using AdapterOpener = std::function<Result(WindowHandle host, Adapters& adapters)>;

// kAvSyncErrDisplayStart without DirectDraw or without a device, kAvSyncErrDirectDrawOpen when none will open.
Result OpenDirectDrawAdapters(WindowHandle host, Adapters& adapters);

} // namespace korvane
