/*
 * Hosts the control in a window on the test's thread and drives it by member name through
 * IDispatch. Get, Put and Call go through Invoke; events come back through Sink to OnEvent, which
 * logs them and then runs the handler for that name. The waiting methods poll the log or a
 * property inside PumpUntil, which keeps the thread's messages moving meanwhile. The constructor
 * connects the events after creating the control, and Destroy disconnects them before letting go
 * of it.
 */
#include "support/host/control_host.h"

#include "com/module.h"
#include "com/window.h"
#include "foundation/base/text.h"

#include <algorithm>
#include <stdexcept>

namespace korvane::test {
namespace {

constexpr wchar_t kProgId[] = L"KorvaneDecoder.KorvaneCtrl";

void Check(HRESULT result, const std::string& what)
{
    if (FAILED(result))
        throw std::runtime_error{Format("%s failed with 0x%08lX", what.c_str(), result)};
}

template <typename Function>
Function* Export(HMODULE module, const char* name)
{
    const FARPROC address = GetProcAddress(module, name);
    Check(address ? S_OK : E_FAIL, std::string{"finding "} + name);
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
}

template <typename Function>
Function* Atl(const char* name)
{
    // Each function type has its own static handle. The library is not freed, so the addresses
    // stay valid.
    static const HMODULE atl = LoadLibraryW(L"atl.dll");
    return Export<Function>(atl, name);
}

// OnEvent drops the older arguments of these events, and LoggedEvents leaves them out.
bool IsPerFrame(const std::string& event)
{
    return event.starts_with("OnNew");
}

// The site of a page, which knows nothing but its address.
class PageSite final : public com::SimpleObject<IOleClientSite> {
public:
    explicit PageSite(const std::string& url) : url_(com::ToWide(url)) {}

    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        // The caller receives a reference to the moniker and has to release it.
        return CreateItemMoniker(L"", url_.c_str(), moniker);
    }
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP ShowObject() override { return E_NOTIMPL; }
    STDMETHODIMP OnShowWindow(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

private:
    std::wstring url_;
};

// A property bag over a map. Its count starts at zero, so it needs an owner from the start, and it
// is a plain integer, so the bag has to stay on one thread.
class MemoryBag final : public PropertyBag {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object =
            iid == IID_IUnknown || iid == IID_IPropertyBag ? ComPtr<IPropertyBag>::Share(this).release() : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        const auto found = values.find(com::ToAnsi(name));
        // A missing name leaves the caller's variant untouched.
        if (found == values.end())
            return E_INVALIDARG;
        // On entry the variant's type says what the reader wants, and its value means nothing. The
        // type is cleared first because VariantChangeType frees what the destination seems to
        // hold. With VT_EMPTY the stored type is kept; a stored text "5" read as VT_I4 arrives as
        // the number 5.
        const VARTYPE wanted = std::exchange(value->vt, VT_EMPTY);
        return VariantChangeType(value, &found->second, 0, wanted == VT_EMPTY ? found->second.vt : wanted);
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override
    {
        return VariantCopy(&values[com::ToAnsi(name)], value);
    }

private:
    ULONG references_ = 0;
};

} // namespace

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the time, so one that already holds succeeds even with a
    // limit of zero, and without dispatching a message.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The wait ends after 10 ms at the latest, since a condition may change without a message
        // to this thread. MWMO_INPUTAVAILABLE makes it return also for messages that the batch
        // below left in the queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        // The bound of 32 lets the condition and the deadline be checked even when messages arrive
        // without a pause.
        for (int batch = 0; batch < 32 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++batch) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// As a host's own loop does, this sleeps until a message comes: a wake every few milliseconds would cost the host, and
// Wine's server, more than some of what a benchmark measures.
void PumpFor(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        // Rounded up, because a rest of 0.4 ms cut down to 0 would make the loop spin until the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

std::string ControlPath()
{
    return PlatformPath(BinPath("KorvaneDecoder.dll"));
}

void RegisterControl()
{
    OleInitialize(nullptr);
    const HMODULE module = LoadLibraryA(ControlPath().c_str());
    Check(Export<HRESULT WINAPI()>(module, "DllRegisterServer")(), "registering the control");
    FreeLibrary(module);
}

long Value::Number() const
{
    // The destination is a separate variant, so the source is only read and the const_cast does no
    // harm. A text "12" gives 12, and a true VT_BOOL gives -1.
    Value number;
    Check(VariantChangeType(&number, const_cast<Value*>(this), 0, VT_I4), "reading a number");
    return number.lVal;
}

std::string Value::Text() const
{
    // Bytes are shown by their count alone, such as <3 bytes>. Other arrays are written out and
    // may nest, as in [1,[2,3]].
    if (vt == (VT_ARRAY | VT_UI1))
        return Format("<%zu bytes>", com::ArrayAccess<uint8_t>{parray}.Elements().size());
    if (vt & VT_ARRAY) {
        std::string list;
        for (const Value& element : Elements())
            list += (list.empty() ? "" : ",") + element.Text();
        return '[' + list + ']';
    }
    Value text;
    Check(VariantChangeType(&text, const_cast<Value*>(this), 0, VT_BSTR), "reading a text");
    return com::ToAnsi(com::View(text.bstrVal), CP_UTF8);
}

Bytes Value::Data() const
{
    const com::ArrayAccess<uint8_t> bytes{com::ArrayIn(this, VT_UI1)};
    Check(bytes ? S_OK : DISP_E_TYPEMISMATCH, "reading a byte array");
    return {bytes.Elements().begin(), bytes.Elements().end()};
}

std::vector<Value> Value::Elements() const
{
    // Only arrays of VT_I4 and of VT_VARIANT can be taken apart here; another type throws.
    if (const com::ArrayAccess<LONG> numbers{com::ArrayIn(this, VT_I4)})
        return {numbers.Elements().begin(), numbers.Elements().end()};
    const com::ArrayAccess<com::Variant> elements{com::ArrayIn(this, VT_VARIANT)};
    Check(elements ? S_OK : DISP_E_TYPEMISMATCH, "reading an array");
    return {elements.Elements().begin(), elements.Elements().end()};
}

ComPtr<PropertyBag> PropertyBag::Make(std::map<std::string, Value> values)
{
    auto bag = ComPtr<PropertyBag>::Share(new MemoryBag);
    bag->values = std::move(values);
    return bag;
}

// Passes the control's events on to the host. It holds a bare reference, so the host must
// disconnect it before it goes away, which Destroy does.
class ControlHost::Sink final : public com::SimpleObject<IDispatch> {
public:
    explicit Sink(ControlHost& host) : host_(host) {}

    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // An exception could not pass through the control, so it ends the program, with its text.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) noexcept override
    {
        host_.OnEvent(id, *params);
        return S_OK;
    }

private:
    ControlHost& host_;
};

bool ShowsAPicture(HWND window)
{
    if (!window)
        return false;
    const Picture shown = Picture::OfWindow(window);
    const size_t pixels = static_cast<size_t>(shown.width) * shown.height;
    // A black window fails the first count, and one filled with any other single colour fails the
    // second. At 320x240, which is 76800 pixels, each count has to stay below 38400. An empty
    // window stops at the first test, before its centre is read.
    return pixels && shown.CountOf(RGB(0, 0, 0), 8) < pixels / 2 &&
           shown.CountOf(shown.At(shown.width / 2, shown.height / 2), 8) < pixels / 2;
}

ViewerProcess StartViewer(const std::string& viewerPath, const std::string& arguments)
{
    // CreateProcessW may write into its command line, so it gets a string of its own. The quotes
    // keep a path with spaces together.
    std::wstring command = com::ToWide('"' + PlatformPath(viewerPath) + "\" " + arguments, CP_UTF8);
    STARTUPINFOW startup{.cb = sizeof startup};
    PROCESS_INFORMATION started{};
    ViewerProcess viewer;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return viewer;
    CloseHandle(started.hThread);
    viewer.process = started.hProcess;
    // The window is found by its class alone, so no other viewer may be open at this time.
    PumpUntil([&] { return IsWindowVisible(viewer.window = FindWindowW(L"KorvaneViewer", nullptr)); });
    // When time runs out, the search may have left a window that is still hidden. Clearing it
    // makes a non-null window mean a visible one.
    if (!IsWindowVisible(viewer.window))
        viewer.window = nullptr;
    return viewer;
}

ControlHost::ControlHost(const HostOptions& options) : options_(options)
{
    // Runs once in the process, before the first control is created. The OleInitialize inside it
    // counts for the calling thread only.
    [[maybe_unused]] static const bool registered = (RegisterControl(), true);

    RECT bounds{0, 0, options.size.cx, options.size.cy};
    // Kept before the offset, because a child's position is relative to its parent. With position
    // 100,50 and size 640x480 the frame spans 100,50 to 740,530 and the container 0,0 to 640,480.
    const RECT client = bounds;
    OffsetRect(&bounds, options.position.x, options.position.y);
    frame_ = com::CreateStockWindow(L"#32770", {.bounds = bounds, .style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN});
    container_ = com::CreateStockWindow(
        L"STATIC", {.parent = frame_, .bounds = client, .style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_NOTIFY});

    // A control on a page needs its safety options and its site first, so it is created bare and
    // attached to the window at the end. Otherwise the container creates it in place, and events
    // fired during that are not seen, as the sink is connected later.
    const bool atOnce = options.window && options.pageUrl.empty();
    ComPtr<IUnknown> control;
    if (atOnce) {
        using CreateControl = HRESULT WINAPI(LPCOLESTR, HWND, IStream*, IUnknown**, IUnknown**, REFIID, IUnknown*);
        ComPtr<IUnknown> container;
        Check(Atl<CreateControl>("AtlAxCreateControlEx")(kProgId, container_, nullptr, container.put(), control.put(),
                                                         IID_NULL, nullptr),
              "creating the control in its container");
    } else {
        Check(CoCreateInstance(CLSID_KorvaneCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control.putVoid()),
              "creating the control");
    }
    control_ = com::Query<IDispatch>(control.get());
    Check(control_ ? S_OK : E_NOINTERFACE, "asking for IDispatch");

    // OnEvent looks up event names in this type information, so it has to be loaded before Advise.
    ComPtr<ITypeLib> library;
    Check(LoadRegTypeLib(LIBID_KORVANEDECODERLib, 1, 0, LOCALE_NEUTRAL, library.put()), "loading the type library");
    Check(library->GetTypeInfoOfGuid(DIID__IKorvaneCtrlEvents, eventType_.put()), "finding the events");
    Check(As<IConnectionPointContainer>()->FindConnectionPoint(DIID__IKorvaneCtrlEvents, eventPoint_.put()),
          "finding the connection point");
    ComPtr<IDispatch> sink;
    *sink.put() = new Sink{*this};
    // The connection point keeps its own reference until Unadvise, so the sink outlives the local
    // pointer.
    Check(eventPoint_->Advise(sink.get(), &cookie_), "connecting to the events");
    if (!options.warnings)
        Put("DisplayErrorMsg", false);

    if (!options.pageUrl.empty()) {
        constexpr DWORD kUntrusted = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        // The first mask selects the options to change and the second gives their new values, so
        // this turns both on.
        Check(As<IObjectSafety>()->SetInterfaceSafetyOptions(IID_IDispatch, kUntrusted, kUntrusted),
              "marking the page");
        ComPtr<IOleClientSite> site;
        *site.put() = new PageSite{options.pageUrl};
        As<IOleObject>()->SetClientSite(site.get());
    }
    if (options.window && !atOnce)
        Activate();
}

ControlHost::~ControlHost()
{
    Destroy();
}

void AsTrusted(ControlHost& page, const std::function<void()>& script)
{
    constexpr DWORD kUntrusted = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    const auto safety = page.As<IObjectSafety>();
    // Both options are selected and set to 0, which turns them off for the script. The last call
    // turns them on whatever they were before, so use this with a host that was made with a page
    // address.
    safety->SetInterfaceSafetyOptions(IID_IDispatch, kUntrusted, 0);
    script();
    safety->SetInterfaceSafetyOptions(IID_IDispatch, kUntrusted, kUntrusted);
}

void ControlHost::Activate()
{
    ComPtr<IUnknown> container;
    Check(Atl<HRESULT WINAPI(IUnknown*, HWND, IUnknown**)>("AtlAxAttachControl")(control_.get(), container_,
                                                                                 container.put()),
          "attaching the control");
}

void ControlHost::Destroy()
{
    // Disconnecting first keeps events of the teardown from reaching the host. Each step leaves a
    // null behind, so the destructor can run this again after an explicit call. Members of the
    // control can't be used afterwards, as Invoke needs control_.
    if (eventPoint_)
        eventPoint_->Unadvise(cookie_);
    eventPoint_.reset();
    control_.reset();
    DestroyWindow(std::exchange(frame_, nullptr));
}

HRESULT ControlHost::Invoke(const std::string& member, WORD kind, const std::vector<Value>& arguments, Value* result)
{
    // This second reference keeps the control alive if an event handler calls Destroy during the
    // call.
    const ComPtr<IDispatch> control = control_;
    std::wstring name = com::ToWide(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    if (const HRESULT found = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(found))
        return found;
    // IDispatch takes arguments last first: {1, 2} is passed as 2, 1. These are shallow copies
    // that free nothing; the contents still belong to the caller's list.
    std::vector<VARIANT> reversed{arguments.rbegin(), arguments.rend()};
    DISPID put = DISPID_PROPERTYPUT;
    const bool putting = kind == DISPATCH_PROPERTYPUT;
    // A property put must name its value argument DISPID_PROPERTYPUT; other calls have no named
    // arguments.
    DISPPARAMS params{reversed.data(), putting ? &put : nullptr, reversed.size(), putting ? 1u : 0u};
    EXCEPINFO exception{};
    const HRESULT outcome =
        control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &exception, nullptr);
    // DISP_E_EXCEPTION only says that details follow; the control's own error code is in the
    // exception record.
    return outcome == DISP_E_EXCEPTION ? exception.scode : outcome;
}

Value ControlHost::Get(const std::string& property, const std::vector<Value>& indexes)
{
    Value value;
    Check(Invoke(property, DISPATCH_PROPERTYGET, indexes, &value), "getting " + property);
    return value;
}

void ControlHost::Put(const std::string& property, const Value& value)
{
    Check(Invoke(property, DISPATCH_PROPERTYPUT, {value}), "putting " + property);
}

long ControlHost::Call(const std::string& method, const std::vector<Value>& arguments)
{
    Value outcome;
    Check(Invoke(method, DISPATCH_METHOD, arguments, &outcome), "calling " + method);
    // A method that leaves its result empty counts as 0.
    return outcome.Number();
}

void ControlHost::OnEvent(DISPID id, const DISPPARAMS& params)
{
    // The log and the handlers have no lock, so they rely on events arriving on this one thread.
    Check(GetCurrentThreadId() == thread_ ? S_OK : RPC_E_WRONG_THREAD, "an event on the host's thread");
    com::Bstr name;
    Check(eventType_->GetDocumentation(id, name.Address(), nullptr, nullptr, nullptr), "naming an event");
    HostEvent event{com::ToAnsi(name.Get())};
    // Arguments arrive last first, so counting down restores their order: 2, 1 in the array
    // becomes (1,2) in the text. Testing before the decrement takes effect also covers an event
    // without arguments.
    for (UINT index = params.cArgs; index-- > 0;) {
        Value& argument = event.arguments.emplace_back();
        // Follows an argument passed by reference and copies what it points to, so the record
        // stays valid after the event returns.
        VariantCopyInd(&argument, &params.rgvarg[index]);
        event.text += (event.arguments.size() > 1 ? "," : "") + argument.Text();
    }
    event.text = event.name + '(' + event.text + ')';

    // Searched before the new event is added, or it would find that one. Clearing the one before
    // it each time leaves arguments only with the newest event of each per-frame name, so a long
    // stream doesn't pile up frame data. The text stays, so Count still works.
    const auto previous =
        std::find_if(events_.rbegin(), events_.rend(), [&](auto& old) { return old.name == event.name; });
    if (previous != events_.rend() && IsPerFrame(event.name))
        previous->arguments.clear();
    events_.push_back(event);
    if (const auto found = handlers_.find(event.name); found != handlers_.end())
        std::function{found->second}(event);
}

size_t ControlHost::Count(const std::string& event) const
{
    // A bare name matches every event of that name; a full text with its arguments, as Log gives
    // it, matches only those with the same ones.
    return std::ranges::count_if(events_,
                                 [&](const HostEvent& seen) { return seen.name == event || seen.text == event; });
}

bool ControlHost::WaitForEvent(const std::string& event, size_t count)
{
    // Counts from the start of the log, so events that came before this call count too.
    return PumpUntil([&] { return Count(event) >= count; });
}

std::vector<std::string> ControlHost::Log() const
{
    std::vector<std::string> log;
    for (const HostEvent* event : LoggedEvents())
        log.push_back(event->text);
    return log;
}

std::vector<const HostEvent*> ControlHost::LoggedEvents() const
{
    std::vector<const HostEvent*> log;
    for (const HostEvent& event : events_) {
        // The pointers lead into the host's own log, so they must not outlive it.
        if (!IsPerFrame(event.name))
            log.push_back(&event);
    }
    return log;
}

void ControlHost::On(const std::string& event, std::function<void(const HostEvent&)> handler)
{
    // One handler per name: a second one replaces the first. The key is the bare name, without
    // arguments.
    handlers_[event] = std::move(handler);
}

bool ControlHost::WaitForStatus(EControlStatus status)
{
    // Asks for the current status, so one already reached succeeds at once, while one that comes
    // and goes between two checks is missed.
    return PumpUntil([&] { return Number("ControlStatus") == status; });
}

bool ControlHost::ConnectAndAwaitVideo()
{
    // Taken before Connect, because frames of an earlier connection stay in the log: with 7 seen,
    // this waits for the eighth.
    const size_t before = Count("OnNewVideo");
    return Call("Connect") == 0 && WaitForEvent("OnNewVideo", before + 1);
}

HWND ControlHost::ControlWindow() const
{
    HWND window = nullptr;
    As<IOleWindow>()->GetWindow(&window);
    return window;
}

HWND ControlHost::VideoWindow()
{
    // The property carries the handle as a 32-bit number, which is enough for a window handle;
    // LongToHandle widens it with its sign.
    return static_cast<HWND>(LongToHandle(Number("DrawHwnd")));
}

Picture ControlHost::GrabVideo()
{
    const Picture whole = Picture::OfWindow(VideoWindow());
    // Cuts off the frame that the control draws around the picture: 5 pixels on each side, and 20
    // more at the top for the caption, each only if it is not switched off. With both, a window of
    // 330x230 is cropped from 5,25 to 325,225, which leaves 320x200.
    const int border = Number("IgnoreBorder") ? 0 : 5;
    const int top = border + (Number("IgnoreCaption") ? 0 : 20);
    return whole.Cropped({border, top, whole.width - border, whole.height - border});
}

} // namespace korvane::test
