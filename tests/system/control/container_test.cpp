// What browsers, form designers and dialog frameworks do with a control, and the container of atl.dll does not.
#include "com/gdi.h"
#include "com/window.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>
#include <olectl.h>

namespace korvane::test {
namespace {

// These tests play an OLE container of their own against the control. A `Site` answers the
// control's questions and records what it is told, while the `Container` fixture hands that site
// to the control and activates it through the standard OLE interfaces. Each test then changes one
// thing on the container's side, such as the ambient user mode, the form or a key message, and
// looks at what the control did. The last test needs no site: it loads and unloads the module in
// rounds and counts what is left.
constexpr RECT kBounds{0, 0, 330, 306};

HWND MakeForm()
{
    // The form measures 730 - 400 = 330 by 346 - 40 = 306, so `kBounds` fills it exactly.
    return com::CreateStockWindow(L"#32770", {.bounds = {400, 40, 730, 346}, .style = WS_POPUP | WS_VISIBLE});
}

// Lives on the test's stack, and outlives the control.
class Site final : public IOleClientSite, public IOleInPlaceSite, public IOleControlSite, public IDispatch {
public:
    ~Site()
    {
        // The fixture destroys the control before the site, so by now each reference the control
        // took must have been given back.
        DestroyWindow(form);
        EXPECT_EQ(references, 0u);
    }

    HWND form = MakeForm();
    bool userMode = true;
    bool active = false;
    // A bare count that deletes nothing. It starts at 0, not 1, because the test itself holds no
    // counted reference, so 0 at the end means a balanced account.
    ULONG references = 0;
    std::vector<WPARAM> keys;

    // Each cast picks the base whose vtable belongs to the interface asked for, before the pointer
    // becomes a `void*`. IUnknown gets the same pointer as IOleClientSite each time, as COM's
    // identity rule demands.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown || iid == IID_IOleClientSite ? static_cast<IOleClientSite*>(this)
                  : iid == IID_IOleInPlaceSite                     ? static_cast<IOleInPlaceSite*>(this)
                  : iid == IID_IOleControlSite                     ? static_cast<IOleControlSite*>(this)
                  : iid == IID_IDispatch                           ? static_cast<IDispatch*>(this)
                                                                   : static_cast<void*>(nullptr);
        return *object ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    // Reads `form` at the moment of the call, so a test may swap the form between two activations.
    STDMETHODIMP GetWindow(HWND* window) override { return *window = form, S_OK; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return active = true, S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return active = false, S_OK; }
    // S_OK tells the control that the container has used the key. The list keeps the order of
    // arrival.
    STDMETHODIMP TranslateAccelerator(MSG* message, DWORD) override { return keys.push_back(message->wParam), S_OK; }
    // The user mode is the one ambient property on offer, and it is read afresh at each call. Any
    // other id is refused, so the control has to fall back on its own defaults.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id != DISPID_AMBIENT_USERMODE)
            return DISP_E_MEMBERNOTFOUND;
        *result = com::Variant{userMode}.Detach();
        return S_OK;
    }

    // From here down the site refuses everything. Activation must still succeed without a frame, a
    // container object or an extended control.
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP ShowObject() override { return E_NOTIMPL; }
    STDMETHODIMP OnShowWindow(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIActivate() override { return E_NOTIMPL; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, RECT*, RECT*,
                                  OLEINPLACEFRAMEINFO*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return E_NOTIMPL; }
    STDMETHODIMP OnControlInfoChanged() override { return E_NOTIMPL; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetExtendedControl(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP OnFocus(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

class Container : public testing::Test {
protected:
    Container() { host.As<IOleObject>()->SetClientSite(&site); }

    // The site goes along with the verb as the active site, and the form as the parent window.
    HRESULT Activate(LONG verb = OLEIVERB_INPLACEACTIVATE)
    {
        return host.As<IOleObject>()->DoVerb(verb, nullptr, &site, 0, site.form, &kBounds);
    }

    // Must stay ahead of `host`: members are destroyed in reverse order, so the control lets go of
    // the site while it still exists.
    Site site;
    ControlHost host{{.window = false}};
};

TEST_F(Container, ADesignerGetsAPlaceholderAndAFamilyWithoutTheOldOnesPages)
{
    host.Put("PtzURL", "/mine");
    host.Put("ServerModelType", esrv3KServer);
    EXPECT_EQ(host.Text("PtzURL"), "/mine");
    // No ambient change is announced to the control, so one that had kept the earlier answer would
    // leave "/mine" in place below.
    site.userMode = false;
    host.Put("ServerModelType", esrv7KServer);
    EXPECT_EQ(host.Text("PtzURL"), "");

    const RECTL bounds{10, 10, 200, 100};
    // The control is never activated here and draws straight into the form. Nothing repaints such
    // a drawing once the form is erased, so it is made again on each pass. With a right edge of
    // 200, the point at x = 150 must be black and the one at x = 250 must not, while the strip
    // along the top has to hold white text.
    EXPECT_TRUE(PumpUntil([&] {
        host.As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, WindowDc{site.form}, &bounds,
                                     nullptr, nullptr, 0);
        const Picture shown = Picture::OfWindow(site.form);
        return shown.At(150, 80) == RGB(0, 0, 0) && shown.At(250, 80) != RGB(0, 0, 0) &&
               shown.Cropped({10, 10, 200, 30}).CountOf(RGB(255, 255, 255), 90) > 20;
    }));
}

TEST_F(Container, ThePictureComesBackAfterTheFormIsMadeAnewOrTheControlIsClosed)
{
    SimulatedCamera camera{"--family 2k --size 160x120 --fps 5 --clip 5"};
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", camera.Url("/video.mjpg"));
    const std::function<void()> endings[] = {
        [&] { DestroyWindow(std::exchange(site.form, MakeForm())); },
        [&] { host.As<IOleInPlaceObject>()->InPlaceDeactivate(); },
        [&] { host.As<IOleObject>()->Close(OLECLOSE_NOSAVE); },
    };
    for (const auto& end : endings) {
        // From the second round on, this activates a control that has just been through one of the
        // endings. The parent check then shows that it moved into the present form.
        ASSERT_EQ(Activate(OLEIVERB_SHOW), S_OK);
        ASSERT_EQ(GetParent(host.ControlWindow()), site.form);
        // `end` refers into the array, so the difference is the index of the ending, 0 to 2.
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << &end - endings;
        end();
        EXPECT_EQ(host.ControlWindow(), nullptr);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    }
    EXPECT_FALSE(site.active);
}

TEST_F(Container, KeysGoBackToTheContainerButForThoseTypedIntoAChild)
{
    ASSERT_EQ(Activate(OLEIVERB_UIACTIVATE), S_OK);
    const auto press = [&](HWND window, WPARAM key) {
        // The message is only offered to the control, never dispatched. S_OK means it was dealt
        // with, S_FALSE that the caller should dispatch it as usual.
        MSG message{window, WM_KEYDOWN, key};
        return host.As<IOleInPlaceActiveObject>()->TranslateAccelerator(&message);
    };
    EXPECT_EQ(press(host.ControlWindow(), VK_F5), S_OK);
    EXPECT_EQ(press(host.VideoWindow(), VK_BACK), S_FALSE);
    // Tab goes to the container even from the child, where Backspace stays, since the container
    // moves the focus between its controls.
    EXPECT_EQ(press(host.VideoWindow(), VK_TAB), S_OK);
    EXPECT_THAT(site.keys, testing::ElementsAre(VK_F5, VK_TAB));
}

TEST_F(Container, AScriptsVariableIsFreedBeforeAnOutParameterOverwritesIt)
{
    // Mask and value are the same flag, which switches that option on.
    host.As<IObjectSafety>()->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                        INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    // Taken after the set-up, so the references the control already holds are part of the figure.
    const ULONG before = site.references;
    Value variable;
    variable.vt = VT_DISPATCH;
    // The variable now owns one reference, which makes the count `before` + 1. Only a control that
    // clears the variable before writing its text brings it back to `before`; a plain overwrite
    // would leave it one too high.
    variable.pdispVal = ComPtr<IDispatch>::Share(&site).release();
    ASSERT_EQ(host.Call("GetConnectionStatus", {&variable}), 0);
    EXPECT_EQ(variable.Text(), "[0,0,0]");
    EXPECT_EQ(site.references, before);

    // The reverse case: a variable passed by reference for reading must not be cleared.
    Value text{"kept"};
    host.Call("SetLangString", {0, &text});
    EXPECT_EQ(text.Text(), "kept");
}

TEST_F(Container, TheContextMenuOpensOnlyWhenAskedFor)
{
    // Static because a timer callback is a plain function pointer and its lambda can capture
    // nothing.
    static std::wstring item;
    ASSERT_EQ(Activate(), S_OK);
    // An open menu runs its own message loop and holds up the SendMessageW below. That loop still
    // dispatches timers, so this one reads the first entry and closes the menu.
    const UINT_PTR watcher = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) WINAPI {
        if (const HWND popup = FindWindowW(L"#32768", nullptr)) {
            wchar_t text[64] = {};
            const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
            GetMenuStringW(menu, 0, text, std::size(text), MF_BYPOSITION);
            item = text;
            EndMenu();
        }
    });
    // False has to come first: `item` is never emptied, so text from an opened menu would still be
    // there in a later round.
    for (const bool wanted : {false, true}) {
        host.Put("BeRightClickEventHandler", wanted);
        SendMessageW(host.ControlWindow(), WM_RBUTTONDOWN, 0, MAKELPARAM(50, 50));
        EXPECT_EQ(item, wanted ? L"Joystick Settings" : L"");
    }
    KillTimer(nullptr, watcher);
}

// COM unloads an idle DLL whenever the host lets it, so a long-running host may load it thousands of times.
TEST(Module, LoadingAndUnloadingUsesUpNoThreadSlots)
{
    SimulatedCamera camera{"--family 2k --size 160x120 --fps 5 --clip 5"};
    const auto freeSlotsAfterARound = [&] {
        {
            ControlHost host;
            host.Put("ServerModelType", esrv2KServer);
            host.Put("Url", camera.Url("/video.mjpg"));
            EXPECT_TRUE(host.ConnectAndAwaitVideo());
        }
        // The host's scope has closed, so no object keeps the module in use. A delay of 0 asks for
        // the unloading at once.
        CoFreeUnusedLibrariesEx(0, 0);
        EXPECT_EQ(GetModuleHandleA("KorvaneDecoder.dll"), nullptr);
        std::vector<DWORD> slots;
        // Takes slots until none is left and then returns them all, so the number taken is the
        // number that was free.
        for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
            slots.push_back(slot);
        std::ranges::for_each(slots, TlsFree);
        return slots.size();
    };
    // What the system's libraries lose is not ours to mend.
    for (const char* library : {"wininet", "ddraw", "dsound", "dinput8", "ws2_32", "iphlpapi", "winmm", "mmdevapi"})
        LoadLibraryA(library);
    // The first figure comes after a whole round, so whatever is taken once per process is already
    // gone from it. A loss of one slot per round would make the third figure 2 lower.
    const size_t first = freeSlotsAfterARound();
    freeSlotsAfterARound();
    EXPECT_EQ(freeSlotsAfterARound(), first);
}

} // namespace
} // namespace korvane::test
