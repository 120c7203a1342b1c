/*
 * Keeps the monitors and the drawing resources that views share, and decides for each window
 * whether DirectDraw or GDI draws it. Open makes a hidden watch window and fills the monitor list.
 * After that, messages merely set atomic flags, and Watch, called again and again, turns them into
 * reopened monitors or a repaint of everything. Views ask LayOut before drawing and call Recover
 * after a failed operation. Both work on the shared monitor list, so their callers hold the
 * display lock.
 */
#include "avsync/display/screen_win32.h"

#include "avsync/display/window_view_win32.h"

#include <utility>

namespace korvane {
namespace {

constexpr wchar_t kWatchClass[] = L"AVSyncWatchClass";
// While the desktop is out of reach the check runs about eight times as often, so that drawing
// resumes soon after an unlock.
constexpr uint32_t kCheckPeriodMs = 1000;
constexpr uint32_t kOutOfReachCheckPeriodMs = 128;

// Empty when it cannot be read.
std::string DesktopName(HDESK desktop)
{
    // A name that does not fit makes the call fail, which gives the same empty string as a null
    // desktop.
    char name[256]{};
    return desktop && GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof name, nullptr) ? name : "";
}

// False while the workstation is locked or a screen saver runs: drawing then fails, and surfaces are lost.
bool DesktopHasInput(const std::string& own)
{
    BOOL screenSaver = FALSE;
    if (SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &screenSaver, 0) && screenSaver)
        return false;
    const Owner<HDESK, CloseDesktop> input{OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS)};
    // An empty own name counts as no input. Otherwise two unreadable names would compare as equal.
    return input && !own.empty() && lstrcmpiA(DesktopName(input.get()).c_str(), own.c_str()) == 0;
}

BOOL CALLBACK NoteMonitor(HMONITOR, HDC, RECT* bounds, LPARAM context)
{
    auto& list = *reinterpret_cast<MonitorBoundsList*>(context);
    // An entry equal to an empty Rect is still free. Once the list is full, further monitors are
    // dropped, and the enumeration still runs to its end.
    if (const auto spare = std::ranges::find(list, Rect{}); spare != list.end())
        *spare = ToRect(*bounds);
    return TRUE;
}

MonitorBoundsList ListMonitors()
{
    MonitorBoundsList list{};
    EnumDisplayMonitors(nullptr, nullptr, NoteMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

} // namespace

Screen::Screen(HWND host, uint32_t flags, AdapterOpener openAdapters)
    : host_{host}, openAdapters_{std::move(openAdapters)}, flags_{flags}, gdiOnly_{(flags & kAvSyncGdi) != 0}
{
    // NoteWindow stays within this capacity, so its push_back does not allocate.
    windows_.reserve(kAvSyncMaxChannels);
}

Screen::~Screen()
{
    // The window may have ended with its thread, and its handle may be another window's by now.
    if (watchWindow_ && GetWindowLongPtrW(watchWindow_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
        // Only its own thread can destroy the window; from any other it must at least forget this code.
        SetWindowLongPtrW(watchWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        // This fails on a thread other than the window's own. The posted WM_CLOSE then reaches
        // DefWindowProcW there, which destroys the window.
        if (!DestroyWindow(watchWindow_))
            PostMessageW(watchWindow_, WM_CLOSE, 0, 0);
    }
    UnregisterClassW(kWatchClass, OwnModule());
}

Result Screen::Open()
{
    // Broadcasts reach top-level windows only, so this one cannot be message-only. The engine works without it.
    WNDCLASSW watchClass{CS_HREDRAW | CS_VREDRAW, WatchProcedure};
    watchClass.hInstance = OwnModule();
    watchClass.lpszClassName = kWatchClass;
    RegisterClassW(&watchClass);
    watchWindow_ = CreateWindowW(kWatchClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, GetDesktopWindow(), nullptr,
                                 OwnModule(), nullptr);
    // Messages sent during creation find no user data yet, and WatchProcedure passes them on.
    if (watchWindow_)
        SetWindowLongPtrW(watchWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    // DirectDraw may refuse a locked or disconnected desktop. GDI then draws until the desktop changes.
    if (!HasFlag(kAvSyncDirectDrawRequired)) {
        // A failure in here is absorbed: the monitor list stays empty and LayOut answers with GDI.
        ReopenMonitors();
        return kOk;
    }
    const Result result = OpenMonitors();
    return Failed(result) && result != kAvSyncErrDirectDrawRequired ? kAvSyncErrDisplayStart : result;
}

LRESULT CALLBACK Screen::WatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs on the watch window's thread and takes no lock. It leaves the work to the next call of
    // Watch.
    auto* screen = reinterpret_cast<Screen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (screen && message == WM_DISPLAYCHANGE)
        screen->displayChanged_ = true;
    if (screen && message == WM_ACTIVATEAPP && !wParam)
        screen->repaintAll_ = true;
    return DefWindowProcW(window, message, wParam, lParam);
}

Result Screen::OpenMonitors()
{
    // Releases the old surfaces before new adapters are opened. References from MonitorAt end here
    // too.
    monitors_.clear();
    // Noted before anything can fail. Watch compares against this list, and an outdated one would
    // make it reopen the monitors after each check.
    allMonitors_ = ListMonitors();
    if (gdiOnly_)
        return kOk;
    Adapters adapters;
    if (const Result result = openAdapters_(host_, adapters); Failed(result))
        return result;

    const bool required = HasFlag(kAvSyncDirectDrawRequired);
    const Rect host = ClientRectOnScreen(host_);
    for (std::unique_ptr<Adapter>& adapter : adapters) {
        // Every adapter is kept, but only those under the host window are tried now. The others
        // are prepared when LayOut first finds a window on them.
        Monitor& monitor = monitors_.emplace_back(std::move(adapter), !HasFlag(kAvSyncForceNonYuv));
        if (host.Within(monitor.Info().monitor).Empty())
            continue;
        if (!monitor.Info().canStretch) {
            if (required)
                return kAvSyncErrDirectDrawRequired;
            // Nothing sets this back, so later calls stop at the check above and leave the monitor
            // list empty.
            gdiOnly_ = true;
        } else if (monitor.Prepare() == PictureFormat::None && required) {
            return monitor.Info().desktopFormat == PictureFormat::None ? kAvSyncErrDesktopFormat : kAvSyncErrSurface;
        }
    }
    return kOk;
}

void Screen::ReopenMonitors()
{
    if (Failed(CatchOutOfMemory([&] { return OpenMonitors(); }))) {
        OutputDebugStringA("=======Initial Video fail=======\n");
        monitors_.clear();
    }
    // Set after success and failure alike, because the windows may now be drawn in a different
    // way.
    repaintAll_ = true;
}

Result Screen::SetFlags(uint32_t flags)
{
    const Lock lock{lock_};
    const uint32_t changed = flags ^ flags_;
    if (changed & kAvSyncDDrawOnePass && HasFlag(kAvSyncDirectDrawRequired) && !PaintsWithGdi()) {
        // Tries the new pass mode on each known window before anything is stored. If one of them
        // would fall back to GDI, the whole call is refused and the other changed flags are not
        // taken over either.
        for (const HWND window : windows_) {
            if (LayOut(ClientRectOnScreen(window), !(flags & kAvSyncDDrawOnePass)).mode == LayoutMode::Gdi)
                return kAvSyncErrSurfaceRebuild;
        }
    }
    // Must come before ReopenMonitors, which reads kAvSyncForceNonYuv from here.
    flags_ = flags;
    if (changed & kAvSyncForceNonYuv)
        ReopenMonitors();
    if (changed & (kAvSyncDDrawOnePass | kAvSyncForceGdi | kAvSyncGdiUseStretchBlt | kAvSyncBackBufferGdi))
        repaintAll_ = true;
    return kOk;
}

Result Screen::CreateView(HWND window, std::function<void()> requestRepaint, std::unique_ptr<View>& view)
{
    view = std::make_unique<WindowView>(*this, std::move(requestRepaint));
    // Takes the display lock by itself, ahead of the lock below. The view is handed out even when
    // the result is an error.
    view->SetWindow(window);
    if (!window || PaintsWithGdi() || !HasFlag(kAvSyncDirectDrawRequired))
        return kOk;
    const Lock lock{lock_};
    const Layout layout = LayOut(ClientRectOnScreen(window), !HasFlag(kAvSyncDDrawOnePass));
    return layout.mode == LayoutMode::Gdi ? kAvSyncErrSurface : kOk;
}

void Screen::NoteWindow(HWND previous, HWND window)
{
    // Removes one entry per call, so a window noted twice stays known until both are gone. When
    // the list is full a window is left out: it is still drawn, but SetFlags does not test it.
    if (const auto known = std::ranges::find(windows_, previous); known != windows_.end())
        windows_.erase(known);
    if (window && windows_.size() < windows_.capacity())
        windows_.push_back(window);
}

bool Screen::TouchesMonitorWithoutAdapter(const Rect& window) const
{
    // With monitors at 0 to 1920 and 1920 to 3840 and an adapter for the first alone, a window
    // from 1800 to 2100 gives true, and one from 100 to 400 gives false.
    return std::ranges::any_of(allMonitors_, [&](const Rect& bounds) {
        const auto drawsThere = [&](const Monitor& monitor) { return !monitor.Info().monitor.Within(bounds).Empty(); };
        return !window.Within(bounds).Empty() && std::ranges::none_of(monitors_, drawsThere);
    });
}

Layout Screen::LayOut(const Rect& window, bool twoPass)
{
    if (PaintsWithGdi() || monitors_.empty() || TouchesMonitorWithoutAdapter(window))
        return {LayoutMode::Gdi};
    std::array<MonitorState, kMaxAdapters> states;
    const size_t count = std::min(monitors_.size(), states.size());
    for (size_t i = 0; i < count; ++i) {
        Monitor& monitor = monitors_[i];
        states[i].bounds = monitor.Info().monitor;
        // A monitor that the window does not touch keeps the format None and gets no surfaces.
        if (window.Within(states[i].bounds).Empty())
            continue;
        states[i].format = monitor.Prepare();
        // Each touched monitor needs a back buffer for the whole window, not just for its own
        // part. A refusal counts as a monitor without DirectDraw and lasts until Watch forgets it.
        if (states[i].format != PictureFormat::None && twoPass && !monitor.BackBuffer(window.Extent()))
            states[i].format = PictureFormat::None;
    }
    return ChooseLayout(window, std::span{states}.first(count));
}

void Screen::Recover(size_t index)
{
    // After success nothing else is done and the caller draws again. ReopenMonitors replaces the
    // whole list, so the index and the references into it must not be used afterwards.
    const Result result = monitors_[index].Restore();
    if (result == kDDrawErrWrongMode)
        ReopenMonitors();
    else if (Failed(result))
        CheckDesktop();
}

void Screen::CheckDesktop()
{
    // The engine's threads draw on the desktop of the process, whose name stays; only the input desktop changes.
    if (ownDesktop_.empty())
        ownDesktop_ = DesktopName(GetThreadDesktop(GetCurrentThreadId()));
    const bool wasInReach = std::exchange(desktopInReach_, DesktopHasInput(ownDesktop_));
    // Only the return of the desktop reopens the monitors. While it is away they are left as they
    // are.
    if (desktopInReach_ && !wasInReach)
        ReopenMonitors();
}

bool Screen::Watch(uint32_t nowMs)
{
    // Cleared before the work, so a change that arrives meanwhile is handled by the next call.
    if (displayChanged_.exchange(false)) {
        const Lock lock{lock_};
        canvas_.Reset();
        ReopenMonitors();
    }
    // Unsigned subtraction survives the wrap of the clock: from 0xFFFFFF00 to 0x00000100 it gives
    // 512.
    if (nowMs - lastCheckMs_ >= (desktopInReach_ ? kCheckPeriodMs : kOutOfReachCheckPeriodMs)) {
        lastCheckMs_ = nowMs;
        const Lock lock{lock_};
        CheckDesktop();
        // The watch window hears nothing once the thread that started the engine has ended.
        if (ListMonitors() != allMonitors_)
            displayChanged_ = true;
        // Surfaces that were refused are thus asked for again once per check, not with each
        // picture.
        for (Monitor& monitor : monitors_)
            monitor.ForgetRefusals();
    }
    // True just once for each request, so the caller has to repaint all views when it gets it.
    return repaintAll_.exchange(false);
}

std::shared_ptr<StillPicture> Screen::ReadBitmap(HBITMAP bitmap)
{
    BITMAP facts{};
    if (!GetObjectW(bitmap, sizeof facts, &facts) || facts.bmWidth <= 0 || facts.bmHeight <= 0 ||
        !kLargestPicture.Holds({facts.bmWidth, facts.bmHeight}))
        return nullptr;
    // GDI resolves palettes, bit fields and row padding.
    auto picture = std::make_shared<StillPicture>(Size{facts.bmWidth, facts.bmHeight});
    // The negative height asks for rows from top to bottom. At 32 bits per pixel they need no
    // padding.
    BITMAPINFO info = DescribeDib(facts.bmWidth, -facts.bmHeight, 32);
    if (!GetDIBits(WindowDc{nullptr}, bitmap, 0, facts.bmHeight, picture->Pixels().data, &info, DIB_RGB_COLORS))
        return nullptr;
    return picture;
}

std::shared_ptr<StillPicture> Screen::ReadBitmapFile(const char* path)
{
    // The handle is released on return, since ReadBitmap has copied the pixels by then.
    const GdiObject<HBITMAP> bitmap{
        static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION))};
    return bitmap ? ReadBitmap(bitmap.get()) : nullptr;
}

} // namespace korvane
