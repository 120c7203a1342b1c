// A host for tests and benchmarks of the built DLL. It registers the DLL, puts the control into a container that we did
// not write (AtlAxCreateControl of atl.dll), drives it by name through IDispatch as a script would, and logs its
// events. Programs that use it link `control_host` and need DESKTOP. Everything runs on the test's thread; failures
// throw.
//
//   ControlHost host;
//   host.Put("ServerModelType", esrv2KServer);
//   host.Put("Url", "http://127.0.0.1:8080/video.mjpg");
//   EXPECT_EQ(host.Call("Connect"), 0);
//   ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
#pragma once

#include "com/base.h"
#include "control/korvane_decoder.h"
#include "support/files.h"
#include "support/host/picture.h"
#include "support/process.h"

#include <objsafe.h>

#include <map>

// MinGW's header leaves this out.
__CRT_UUID_DECL(IObjectSafety, 0xCB5BDC81, 0x93C1, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64)

namespace korvane::test {

// Dispatch the thread's messages, as a host's loop does. Never wait in any other way while a control is connected.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);
void PumpFor(std::chrono::milliseconds time);

// A picture, not the black of a control without one, nor one colour of any kind.
bool ShowsAPicture(HWND window);

// The sample viewer, started as a user starts it from a command line. Its window is null when none came.
struct ViewerProcess {
    HANDLE process = nullptr;
    HWND window = nullptr;
};
ViewerProcess StartViewer(const std::string& viewerPath, const std::string& arguments);

// The DLL as Windows spells it, and its registration, which the first ControlHost does by itself.
std::string ControlPath();
void RegisterControl();

// An argument or a result.
class Value : public com::Variant {
public:
    using Variant::Variant;
    Value(com::Variant value) : Variant(std::move(value)) {}
    Value(const std::string& text) : Variant(com::ToWide(text, CP_UTF8)) {}
    Value(const char* text) : Value(std::string{text}) {}
    Value(const Bytes& bytes) : Variant(ArrayOf(bytes)) {}
    // For an out parameter: host.Call("GetConnectionStatus", {&result}).
    Value(Value* out) : Variant(Reference(out)) {}
    template <typename Number>
    requires std::is_enum_v<Number> ||(std::is_unsigned_v<Number> && !std::is_same_v<Number, bool>)Value(Number number)
        : Variant(static_cast<long>(number))
    {}

    // A Boolean gives -1 or 0.
    long Number() const;
    // UTF-8. An array shows as "[a,b]", a byte array as "<n bytes>".
    std::string Text() const;
    Bytes Data() const;
    // The elements of an array of VARIANTs or numbers, the first index running fastest.
    std::vector<Value> Elements() const;
};

struct HostEvent {
    std::string name;
    std::vector<Value> arguments;
    std::string text; // "OnClick(3,4)"
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

struct HostOptions {
    // Leaves a picture of 320 x 240 inside the border, the caption and the bar.
    SIZE size{330, 306};
    POINT position{40, 40};
    // False makes the control without a window, which Activate() then gives it.
    bool window = true;
    // Imitates a web page at this address: its site and the safety options for untrusted scripts and data.
    std::string pageUrl;
    // Warning boxes would block a test for 20 seconds, so DisplayErrorMsg is switched off unless this is set.
    bool warnings = false;
};

class ControlHost {
public:
    explicit ControlHost(const HostOptions& options = {});
    ControlHost(const ControlHost&) = delete;
    ~ControlHost();

    void Activate();
    // Destroys the container and releases the control; also from inside an event.
    void Destroy();

    Value Get(const std::string& property, const std::vector<Value>& indexes = {});
    long Number(const std::string& property) { return Get(property).Number(); }
    std::string Text(const std::string& property) { return Get(property).Text(); }
    void Put(const std::string& property, const Value& value);
    // The method's plRet; 0 when it has none.
    long Call(const std::string& method, const std::vector<Value>& arguments = {});
    // Does not throw, and gives the member's own HRESULT in place of DISP_E_EXCEPTION. `kind` is a DISPATCH_ flag.
    HRESULT Invoke(const std::string& member, WORD kind, const std::vector<Value>& arguments, Value* result = nullptr);

    template <typename Interface = IKorvaneCtrl>
    ComPtr<Interface> As() const
    {
        return com::Query<Interface>(control_.get());
    }

    // An event is named with its arguments, "OnAVIStatus(2)", or without them. OnNewVideo comes for every frame; only
    // the newest event of each OnNew* kind keeps its arguments.
    const std::vector<HostEvent>& Events() const { return events_; }
    size_t Count(const std::string& event) const;
    bool WaitForEvent(const std::string& event, size_t count = 1);
    // The texts of all events but the OnNew* kinds, in order.
    std::vector<std::string> Log() const;
    // The same events, each with the time at which it came.
    std::vector<const HostEvent*> LoggedEvents() const;
    void ClearEvents() { events_.clear(); }
    // Runs inside every event of that name.
    void On(const std::string& event, std::function<void(const HostEvent&)> handler);

    bool WaitForStatus(EControlStatus status);
    // Calls Connect and waits until a frame has been decoded.
    bool ConnectAndAwaitVideo();

    HWND Frame() const { return frame_; }
    HWND ControlWindow() const;
    HWND VideoWindow();
    // What the screen shows of the whole control, and of the picture inside the border and the caption.
    Picture Grab() const { return Picture::OfWindow(ControlWindow()); }
    Picture GrabVideo();

private:
    class Sink;
    void OnEvent(DISPID id, const DISPPARAMS& params);

    const HostOptions options_;
    const DWORD thread_ = GetCurrentThreadId();
    HWND frame_ = nullptr;
    HWND container_ = nullptr;
    ComPtr<IDispatch> control_;
    ComPtr<ITypeInfo> eventType_;
    ComPtr<IConnectionPoint> eventPoint_;
    DWORD cookie_ = 0;
    std::vector<HostEvent> events_;
    std::map<std::string, std::function<void(const HostEvent&)>> handlers_;
};

// Runs what the host's own script did before the page's ran: a page's control trusts it for that time.
void AsTrusted(ControlHost& page, const std::function<void()>& script);

// A property bag in memory, as a page's PARAM elements are: PropertyBag::Make({{"Url", "http://..."}}).
class PropertyBag : public IPropertyBag {
public:
    static ComPtr<PropertyBag> Make(std::map<std::string, Value> values = {});
    std::map<std::string, Value> values;
};

} // namespace korvane::test
