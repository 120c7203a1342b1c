/*
 * Loads DirectDraw at run time and turns each display driver it lists into an adapter with its own
 * device, primary surface and clipper. Pictures go into off-screen surfaces, through Lock or a DC,
 * and from there by Blt either to another surface or, through the clipper, to the screen. Blit and
 * Present report a lost surface to the caller, while Lock tries to restore one itself. The DLL has
 * to stay loaded until the last COM object is released, so every adapter shares its handle.
 */
#include "avsync/display/adapter.h"

#include "avsync/win32_handles.h"

#include <ddraw.h>

#include <string>

namespace korvane {
namespace {

constexpr int kLockAttempts = 5;
constexpr int kBusyAttempts = 50; // a millisecond apart

// Keeps apart only the statuses that have a code of their own. All the others, such as a refused
// rectangle, become kFailed.
Result ToResult(HRESULT status)
{
    switch (status) {
    case DD_OK: return kOk;
    case DDERR_SURFACELOST: return kDDrawErrSurfaceLost;
    case DDERR_WRONGMODE: return kDDrawErrWrongMode;
    case E_NOTIMPL: return kDDrawErrUnsupported;
    default: return kFailed;
    }
}

// DirectDraw tells the version of a record by dwSize and rejects a wrong one, so it is set on a
// record that is otherwise zero.
template <typename Record>
Record Sized()
{
    Record record{};
    record.dwSize = sizeof record;
    return record;
}

// Bit count and all three masks must match exactly. A 32-bit desktop with red and blue swapped
// therefore gives None and not Rgb32.
PictureFormat DesktopFormat(const DDPIXELFORMAT& format)
{
    const auto is = [&](DWORD bits, DWORD red, DWORD green, DWORD blue) {
        return (format.dwFlags & DDPF_RGB) && format.dwRGBBitCount == bits && format.dwRBitMask == red &&
               format.dwGBitMask == green && format.dwBBitMask == blue;
    };
    if (is(16, 0xF800, 0x07E0, 0x001F))
        return PictureFormat::Rgb565;
    if (is(16, 0x7C00, 0x03E0, 0x001F))
        return PictureFormat::Rgb555;
    if (is(24, 0xFF0000, 0x00FF00, 0x0000FF))
        return PictureFormat::Rgb24;
    return is(32, 0xFF0000, 0x00FF00, 0x0000FF) ? PictureFormat::Rgb32 : PictureFormat::None;
}

// Without a monitor handle, or when the query fails, the primary screen's size at the origin
// stands in.
Rect MonitorBounds(HMONITOR monitor)
{
    MONITORINFO info{sizeof info};
    if (monitor && GetMonitorInfoW(monitor, &info))
        return ToRect(info.rcMonitor);
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// DDBLT_WAIT should already wait for a busy blitter, but a driver may still answer that it is
// drawing. The loop then sleeps and tries again, up to 50 times, before it gives up with kFailed.
// Any other status ends it at once, a lost surface too, since restoring one would not bring its
// picture back.
Result BlitBetween(IDirectDrawSurface* target, IDirectDrawSurface* source, const Placement& placement)
{
    RECT from = ToWindowsRect(placement.source);
    RECT to = ToWindowsRect(placement.target);
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
        const HRESULT status = target->Blt(&to, source, &from, DDBLT_WAIT, nullptr);
        if (status != DDERR_WASSTILLDRAWING)
            return ToResult(status);
        Sleep(1);
    }
    return kFailed;
}

class DirectDrawSurface final : public Surface {
public:
    DirectDrawSurface(ComPtr<IDirectDrawSurface> surface, PictureFormat format)
        : surface_{std::move(surface)}, format_{format}
    {}

    // The cast is unchecked, so a surface passed to Blit or Present must come from this file's
    // CreateSurface.
    static IDirectDrawSurface* Of(Surface& surface) { return static_cast<DirectDrawSurface&>(surface).surface_.get(); }

    Result Lock(PixelBuffer& pixels) override
    {
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            auto description = Sized<DDSURFACEDESC>();
            // DDLOCK_NOSYSLOCK asks DirectDraw not to hold its system-wide lock while the pixels
            // are being written.
            const HRESULT status = surface_->Lock(nullptr, &description, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr);
            if (status == DD_OK) {
                // The pitch is the driver's and may be larger than a row of pixels, so rows have
                // to be stepped by it and not by the width.
                pixels = {format_, static_cast<int>(description.dwWidth), static_cast<int>(description.dwHeight),
                          description.lPitch, static_cast<uint8_t*>(description.lpSurface)};
                return kOk;
            }
            // After a restore the next pass locks again. A changed display mode cannot be cured by
            // restoring, so it ends the loop early; other failures just use up an attempt.
            if (status == DDERR_SURFACELOST && Restore() == kDDrawErrWrongMode)
                return kDDrawErrWrongMode;
        }
        return kFailed;
    }

    void Unlock() override { surface_->Unlock(nullptr); }

    HDC AcquireDc() override
    {
        HDC dc = nullptr;
        return surface_->GetDC(&dc) == DD_OK ? dc : nullptr;
    }

    void ReleaseDc(HDC dc) override { surface_->ReleaseDC(dc); }

    Result Blit(Surface& source, const Placement& placement) override
    {
        return BlitBetween(surface_.get(), Of(source), placement);
    }

    Result Restore() override { return ToResult(surface_->Restore()); }

private:
    ComPtr<IDirectDrawSurface> surface_;
    PictureFormat format_;
};

class DirectDrawAdapter final : public Adapter {
public:
    DirectDrawAdapter(std::shared_ptr<const ModuleHandle> library, ComPtr<IDirectDraw> device)
        : library_{std::move(library)}, device_{std::move(device)}
    {}

    // Must succeed before any other method is used. The cooperative level comes first because
    // DirectDraw creates no surface without it. On false the adapter may be half built and is only
    // fit to be dropped.
    bool Open(HWND host, HMONITOR monitor)
    {
        auto description = Sized<DDSURFACEDESC>();
        description.dwFlags = DDSD_CAPS;
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        auto caps = Sized<DDCAPS>();
        auto format = Sized<DDPIXELFORMAT>();
        if (device_->SetCooperativeLevel(host, DDSCL_NORMAL | DDSCL_MULTITHREADED) != DD_OK ||
            device_->CreateSurface(&description, primary_.put(), nullptr) != DD_OK ||
            device_->CreateClipper(0, clipper_.put(), nullptr) != DD_OK)
            return false;
        if (device_->GetCaps(&caps, nullptr) != DD_OK || primary_->GetPixelFormat(&format) != DD_OK)
            return false;

        // All four bits are required, so a driver that can enlarge but not shrink counts as unable
        // to stretch.
        constexpr DWORD kScaling =
            DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY | DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY;
        // A snapshot taken once: Restore does not refresh it, so a new desktop format is only seen
        // by an adapter that is opened anew.
        info_ = {MonitorBounds(monitor), DesktopFormat(format),
                 !(caps.dwCaps & DDCAPS_NOHARDWARE) && (caps.dwFXCaps & kScaling) == kScaling,
                 (caps.dwCaps & DDCAPS_BLTFOURCC) != 0};
        return true;
    }

    AdapterInfo Info() const override { return info_; }

    std::unique_ptr<Surface> CreateSurface(PictureFormat format, Size size) override
    {
        auto description = Sized<DDSURFACEDESC>();
        description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        description.dwWidth = size.width;
        description.dwHeight = size.height;
        // A surface without a pixel format takes the display's, so only the YUV formats are
        // described, by their FourCC.
        if (format != info_.desktopFormat) {
            description.dwFlags |= DDSD_PIXELFORMAT;
            description.ddpfPixelFormat = Sized<DDPIXELFORMAT>();
            description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            description.ddpfPixelFormat.dwFourCC =
                format == PictureFormat::Yv12 ? MAKEFOURCC('Y', 'V', '1', '2') : MAKEFOURCC('Y', 'U', 'Y', '2');
        }
        // Some drivers refuse the 3-D capability, and some have no video memory to give.
        for (const DWORD place : {DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE, DDSCAPS_VIDEOMEMORY, DDSCAPS_SYSTEMMEMORY}) {
            description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | place;
            ComPtr<IDirectDrawSurface> surface;
            // The first place that accepts wins. System memory comes last, so a card without free
            // video memory can still yield a surface, though a slower one.
            if (device_->CreateSurface(&description, surface.put(), nullptr) == DD_OK)
                return std::make_unique<DirectDrawSurface>(std::move(surface), format);
        }
        return nullptr;
    }

    Result Present(Surface& surface, const Placement& placement, HWND window, bool waitForBlank) override
    {
        // The clipper is touched only when the window changes. It is detached, given the new
        // window and attached again, in that order. The remembered window is cleared first, so
        // that after a failure halfway the next call starts over instead of trusting a clipper
        // that is not attached.
        if (window != clippedTo_) {
            // Some implementations look at a clipper's window only as it is attached.
            clippedTo_ = nullptr;
            primary_->SetClipper(nullptr);
            if (clipper_->SetHWnd(0, window) != DD_OK || primary_->SetClipper(clipper_.get()) != DD_OK)
                return kFailed;
            clippedTo_ = window;
        }
        // Waits directly before the blit, so that little time passes between the blank and the
        // copy. The result is ignored: a device that cannot wait simply draws at once.
        if (waitForBlank)
            device_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
        return BlitBetween(primary_.get(), DirectDrawSurface::Of(surface), placement);
    }

    Result Restore() override { return ToResult(primary_->Restore()); }

private:
    // Declared first and so destroyed last: releasing the COM objects below runs code inside the
    // DLL.
    std::shared_ptr<const ModuleHandle> library_;
    ComPtr<IDirectDraw> device_;
    ComPtr<IDirectDrawClipper> clipper_;
    ComPtr<IDirectDrawSurface> primary_;
    // Only compared with the next window, not owned. Null means that the clipper must be attached
    // again.
    HWND clippedTo_ = nullptr;
    AdapterInfo info_;
};

struct Driver {
    std::optional<GUID> guid; // none for the primary display driver
    HMONITOR monitor = nullptr;
};

struct DriverList {
    std::array<Driver, kMaxAdapters> drivers;
    size_t count = 0;
};

// Called by DirectDraw once for each driver. If the first entry has no GUID and another follows,
// that one takes its place: none, A, B leaves A and B, while a lone entry without a GUID stays.
BOOL WINAPI NoteDriver(GUID* guid, char*, char*, void* context, HMONITOR monitor)
{
    auto& list = *static_cast<DriverList*>(context);
    // With several monitors, the primary driver is listed once more under its own name.
    if (list.count == 1 && !list.drivers[0].guid)
        list.count = 0;
    // The GUID is copied, because the pointer is only good during the callback.
    list.drivers[list.count++] = {guid ? std::optional{*guid} : std::nullopt, monitor};
    // Ends the enumeration once the array is full, which keeps the next index in range.
    return list.count < kMaxAdapters;
}

} // namespace

Result OpenDirectDrawAdapters(HWND host, Adapters& adapters)
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // With too small a buffer the call returns the size it needs, which is why a length of
    // MAX_PATH or more is a failure too.
    if (length == 0 || length >= MAX_PATH)
        return kAvSyncErrDisplayStart;
    // The full path makes Windows take the system's DLL and not one of the same name in the
    // program's folder.
    const auto library =
        std::make_shared<const ModuleHandle>(LoadLibraryW((std::wstring{folder} + L"\\ddraw.dll").c_str()));
    if (!*library)
        return kAvSyncErrDisplayStart;

    const auto create = FindExport<decltype(&DirectDrawCreate)>(library->get(), "DirectDrawCreate");
    const auto enumerate = FindExport<LPDIRECTDRAWENUMERATEEXA>(library->get(), "DirectDrawEnumerateExA");
    DriverList list;
    if (!create || !enumerate || enumerate(NoteDriver, &list, DDENUM_ATTACHEDSECONDARYDEVICES) != DD_OK ||
        list.count == 0)
        return kAvSyncErrDisplayStart;

    // A driver that cannot be created or opened is skipped, so one bad monitor does not cost the
    // others. Adapters are appended and the result looks at the whole vector, so it should come in
    // empty.
    for (Driver& driver : std::span{list.drivers}.first(list.count)) {
        ComPtr<IDirectDraw> device;
        if (create(driver.guid ? &*driver.guid : nullptr, device.put(), nullptr) != DD_OK)
            continue;
        auto adapter = std::make_unique<DirectDrawAdapter>(library, std::move(device));
        // A host that is no longer a window is replaced by null, which the normal cooperative
        // level accepts.
        if (adapter->Open(IsWindow(host) ? host : nullptr, driver.monitor))
            adapters.push_back(std::move(adapter));
    }
    return adapters.empty() ? kAvSyncErrDirectDrawOpen : kOk;
}

} // namespace korvane
