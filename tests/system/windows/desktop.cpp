/*
 * Sends mouse and keyboard input through xdotool and finds the windows it is meant for. The input
 * helpers come down to one function that runs the tool and then dispatches messages for a moment,
 * because the windows live on the calling thread and react only while it dispatches. Lookups share
 * one walk over visible windows, and the waiting forms repeat it until something is found or the
 * time is up. Screen points computed from a window's bounds feed the mouse helpers. The end
 * combines a camera showing four colours with a control and reads the colours back from its
 * picture.
 */
#include "desktop.h"

#include <stdexcept>

namespace korvane::test {
namespace {

// The pause is a fixed allowance, not a proof that the input has been handled, so callers still
// poll for the result.
void Xdotool(const std::string& arguments)
{
    Output("xdotool " + arguments);
    PumpFor(150ms);
}

using Match = std::function<bool(HWND)>;

// The callback must be a plain function, so it has no captures and gets the match and the result
// through its context. It returns false at the first hit, which ends the walk.
HWND Find(HWND parent, const Match& match)
{
    std::pair<const Match*, HWND> search{&match, nullptr};
    const WNDENUMPROC visit = [](HWND window, LPARAM context) WINAPI -> BOOL {
        auto& [wanted, found] = *reinterpret_cast<decltype(search)*>(context);
        if (IsWindowVisible(window) && (*wanted)(window))
            found = window;
        return !found;
    };
    if (parent)
        EnumChildWindows(parent, visit, reinterpret_cast<LPARAM>(&search));
    else
        EnumThreadWindows(GetCurrentThreadId(), visit, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// The search runs again on each try, so a window created while messages are dispatched is found
// too.
HWND Await(HWND (*find)(HWND, const std::wstring&), HWND parent, const std::wstring& name)
{
    HWND found = nullptr;
    if (!PumpUntil([&] { return (found = find(parent, name)) != nullptr; }))
        throw std::runtime_error{"no window shows that is called " + com::ToAnsi(name)};
    return found;
}

std::string QuadrantsFile()
{
    // Four tiles of 80 x 60 make up the 160 x 120 picture. Lime is the full green of 255, where
    // ImageMagick's "green" is darker.
    return Generated("four-colours.jpg", "convert -size 80x60 \\( xc:red xc:lime +append \\)"
                                         " \\( xc:blue xc:yellow +append \\) -append -sampling-factor 2x2 jpg:$OUT");
}

} // namespace

void MoveMouse(POINT to)
{
    Xdotool("mousemove " + std::to_string(to.x) + " " + std::to_string(to.y));
}

void PressMouse()
{
    Xdotool("mousedown 1");
}

void ReleaseMouse()
{
    Xdotool("mouseup 1");
}

void Click(POINT at)
{
    MoveMouse(at);
    PressMouse();
    ReleaseMouse();
}

void Click(HWND window)
{
    Click(CentreOf(window));
}

void Drag(POINT from, POINT to)
{
    MoveMouse(from);
    PressMouse();
    // The stop halfway gives the window a move with the button down before the last one: from
    // (100, 40) to (200, 80) it is (150, 60).
    MoveMouse({(from.x + to.x) / 2, (from.y + to.y) / 2});
    MoveMouse(to);
    ReleaseMouse();
}

void TurnWheelUp()
{
    // In X, button 4 is one notch of the wheel upwards.
    Xdotool("click 4");
}

void PressKey(const std::string& key)
{
    Xdotool("key " + key);
}

void TypeText(const std::string& text)
{
    Xdotool("type " + Quoted(text));
}

RECT ScreenBounds(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return bounds;
}

POINT CentreOf(HWND window)
{
    const RECT bounds = ScreenBounds(window);
    return {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
}

POINT OnScreen(HWND window, POINT client)
{
    ClientToScreen(window, &client);
    return client;
}

std::wstring TextOf(HWND window)
{
    // Longer texts are cut at 255 characters.
    wchar_t text[256]{};
    GetWindowTextW(window, text, std::size(text));
    return text;
}

HWND FindByClass(HWND parent, const std::wstring& className)
{
    return Find(parent, [&](HWND window) {
        wchar_t name[64]{};
        GetClassNameW(window, name, std::size(name));
        // Windows does not distinguish case in class names, so neither does this.
        return lstrcmpiW(name, className.c_str()) == 0;
    });
}

HWND FindByText(HWND parent, const std::wstring& text)
{
    return Find(parent, [&](HWND window) { return TextOf(window) == text; });
}

HWND AwaitClass(HWND parent, const std::wstring& className)
{
    return Await(FindByClass, parent, className);
}

HWND AwaitText(HWND parent, const std::wstring& text)
{
    return Await(FindByText, parent, text);
}

void SaveScreenshot(const std::string& name, std::initializer_list<HWND> windows)
{
    RECT area{};
    for (const HWND window : windows) {
        const RECT bounds = ScreenBounds(window);
        // The union with an empty rectangle is the other one, so the first window needs no special
        // case.
        UnionRect(&area, &area, &bounds);
    }
    PumpFor(1000ms); // also for a tooltip to come
    Picture::OfWindow(GetDesktopWindow()).Cropped(area).SavePng(name + ".png");
}

// The base is built before the camera and would outlive it, which is why the destructor takes the
// control down itself.
QuadrantsHost::QuadrantsHost(const HostOptions& options)
    : ControlHost(options), camera("--family 2k --fps 3 --stamp --jpeg " + QuadrantsFile())
{
    Put("ServerModelType", esrv2KServer);
    Put("Url", camera.Url("/video.mjpg"));
    if (!ConnectAndAwaitVideo() || !PumpUntil([&] { return QuarterColors(GrabVideo()) == "RGBY"; }))
        throw std::runtime_error{"the picture does not show"};
}

std::string QuarterColors(const Picture& picture)
{
    std::string letters;
    for (const int row : {1, 3}) {
        for (const int column : {1, 3}) {
            // For 160 x 120 the points are (40, 30), (120, 30), (40, 90) and (120, 90), well away
            // from the seams where JPEG blurs the colours.
            const COLORREF seen = picture.At(picture.width * column / 4, picture.height * row / 4);
            letters += '?';
            for (const auto& [color, letter] : {std::pair{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {kYellow, 'Y'}}) {
                if (SameColor(seen, color))
                    letters.back() = letter;
            }
        }
    }
    return letters;
}

} // namespace korvane::test
