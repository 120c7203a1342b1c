// A small desktop host for the Korvane control, written to be copied from. It needs nothing of the project but the
// header and the GUIDs that come from korvane_decoder.idl, and the control must be registered (regsvr32).
//
//   viewer [URL [/record]]
//
// Snapshots and recordings go into the current folder.
#include "korvane_decoder.h" // in the zip's include folder

#include <ocidl.h>
#include <shellapi.h>

#include <string>
#include <utility>

namespace {

enum Child { kAddress = 100, kConnect, kSnapshot, kRecord, kContainer, kLog };

// The dispids of the events that this host acts on.
constexpr DISPID kOnNewVideo = 9;
constexpr DISPID kOnMP4Status = 12;

constexpr UINT kStartRecording = WM_APP;

HWND mainWindow;
IKorvaneCtrl* camera;
IConnectionPoint* eventPoint; // kept to stop the events with Unadvise
DWORD eventCookie;
bool recordAtOnce;

HWND Item(Child child)
{
    return GetDlgItem(mainWindow, child);
}

void Log(const std::wstring& line)
{
    constexpr int kMaxLines = 500;
    if (SendMessageW(Item(kLog), LB_GETCOUNT, 0, 0) >= kMaxLines)
        SendMessageW(Item(kLog), LB_DELETESTRING, 0, 0);
    const LRESULT index = SendMessageW(Item(kLog), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(Item(kLog), LB_SETTOPINDEX, index, 0);
}

// A method's HRESULT says whether the call reached it; how it went is in its last argument.
void LogOutcome(const std::wstring& what, HRESULT call, LONG outcome)
{
    Log(what + (FAILED(call) ? L" could not be called" : outcome ? L" failed: " + std::to_wstring(outcome) : L""));
}

struct Bstr {
    explicit Bstr(const std::wstring& text) : value(SysAllocString(text.c_str())) {}
    Bstr(const Bstr&) = delete;
    ~Bstr() { SysFreeString(value); }
    BSTR value;
};

std::wstring CurrentFolder()
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

// Events arrive as calls of Invoke, on this thread. The one object lives as long as the program.
class EventSink final : public IDispatch {
public:
    ITypeInfo* names = nullptr;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IKorvaneCtrlEvents ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    STDMETHODIMP Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (event == kOnNewVideo) // one for every frame
            return S_OK;
        Log(Describe(event, *params));
        if (event == kOnMP4Status) {
            const LONG state = params->rgvarg[0].lVal;
            SetWindowTextW(Item(kRecord), state == eAVIRecord ? L"Stop" : L"Record");
            if (state == eAVIStop && recordAtOnce)
                PostMessageW(mainWindow, kStartRecording, 0, 0);
        }
        return S_OK;
    }

private:
    std::wstring Describe(DISPID event, const DISPPARAMS& params) const
    {
        Bstr name{L""};
        if (BSTR found = nullptr; names && SUCCEEDED(names->GetDocumentation(event, &found, nullptr, nullptr, nullptr)))
            SysFreeString(std::exchange(name.value, found));
        std::wstring line = name.value;
        for (UINT index = params.cArgs; index-- > 0;) { // the arguments come last first
            if (params.rgvarg[index].vt == VT_I4)
                line += L' ' + std::to_wstring(params.rgvarg[index].lVal);
        }
        return line;
    }
} events;

void ListenToEvents()
{
    IConnectionPointContainer* points = nullptr;
    IConnectionPoint* point = nullptr;
    if (FAILED(camera->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))))
        return;
    if (SUCCEEDED(points->FindConnectionPoint(DIID__IKorvaneCtrlEvents, &point))) {
        if (SUCCEEDED(point->Advise(&events, &eventCookie)))
            eventPoint = point;
        else
            point->Release();
    }
    points->Release();

    if (ITypeLib* library = nullptr; SUCCEEDED(LoadRegTypeLib(LIBID_KORVANEDECODERLib, 1, 0, 0, &library))) {
        library->GetTypeInfoOfGuid(DIID__IKorvaneCtrlEvents, &events.names);
        library->Release();
    }
}

// Windows' own atl.dll turns any window into a container: it creates the control, gives it a site and activates it in
// place, which makes the control's window inside the container's. Any other container does as well.
bool CreateControl()
{
    using CreateInContainer = HRESULT WINAPI(LPCOLESTR, HWND, IStream*, IUnknown**, IUnknown**, REFIID, IUnknown*);
    const FARPROC entry =
        GetProcAddress(LoadLibraryExW(L"atl.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "AtlAxCreateControlEx");
    auto* create = reinterpret_cast<CreateInContainer*>(reinterpret_cast<void*>(entry));
    IUnknown* control = nullptr;
    if (create)
        create(L"KorvaneDecoder.KorvaneCtrl", Item(kContainer), nullptr, nullptr, &control, IID_NULL, nullptr);
    if (!control)
        return false;
    control->QueryInterface(IID_IKorvaneCtrl, reinterpret_cast<void**>(&camera));
    control->Release();
    return camera != nullptr;
}

// "rtsp://..." is played as it stands, "http://host/path" as an MJPEG stream, and "http://host/" is asked what it is.
void Connect()
{
    wchar_t typed[2048] = {};
    GetWindowTextW(Item(kAddress), typed, std::size(typed));
    std::wstring url = typed;
    if (url.find(L"://") == url.npos)
        url.insert(0, L"http://");
    const bool isRtsp = url.starts_with(L"rtsp://");
    const bool hasPath = url.find(L'/', url.find(L"://") + 3) < url.size() - 1;

    camera->Disconnect();
    camera->put_DarwinConnection(isRtsp ? VARIANT_TRUE : VARIANT_FALSE);
    camera->put_AutoServerModelType(isRtsp || hasPath ? VARIANT_FALSE : VARIANT_TRUE);
    camera->put_ServerModelType(esrv2KServer); // an rtsp URL changes it to the 7K family
    camera->put_Url(Bstr{url}.value);          // also sets the host, the port and the login
    if (!isRtsp && !hasPath)
        camera->put_Url(Bstr{L""}.value); // the family's own path
    LONG outcome = 0;
    const HRESULT call = camera->Connect(&outcome);
    LogOutcome(L"Connect", call, outcome);
}

void SaveSnapshot()
{
    const std::wstring file = CurrentFolder() + L"\\snapshot-" + std::to_wstring(GetTickCount()) + L".jpg";
    LONG outcome = 0;
    const HRESULT call = camera->SaveSnapshot(ePicFmtJpeg, Bstr{file}.value, &outcome);
    LogOutcome(L"Snapshot " + file, call, outcome);
}

void ToggleRecording()
{
    EAVIRecordState state = eAVINone;
    camera->get_MP4Status(&state);
    LONG outcome = 0;
    const HRESULT call =
        state == eAVIRecord ? camera->StopMP4Conversion(&outcome) : camera->StartMP4Conversion(&outcome);
    LogOutcome(state == eAVIRecord ? L"Stop recording" : L"Record", call, outcome);
}

void CreateChildren()
{
    const struct {
        Child id;
        const wchar_t* type;
        const wchar_t* text;
        DWORD style;
    } children[] = {
        {kAddress, L"EDIT", L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {kConnect, L"BUTTON", L"Connect", WS_TABSTOP},
        {kSnapshot, L"BUTTON", L"Snapshot", WS_TABSTOP},
        {kRecord, L"BUTTON", L"Record", WS_TABSTOP},
        {kContainer, L"STATIC", L"", WS_CLIPCHILDREN | SS_NOTIFY},
        {kLog, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT},
    };
    for (const auto& child : children) {
        const HWND window = CreateWindowW(child.type, child.text, WS_CHILD | WS_VISIBLE | child.style, 0, 0, 0, 0,
                                          mainWindow, reinterpret_cast<HMENU>(child.id), nullptr, nullptr);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
}

void Arrange()
{
    constexpr int kGap = 6, kRow = 24, kButton = 80, kLogHeight = 90;
    RECT client;
    GetClientRect(mainWindow, &client);
    int x = client.right - 3 * (kButton + kGap);
    MoveWindow(Item(kAddress), kGap, kGap, x - 2 * kGap, kRow, TRUE);
    for (const Child button : {kConnect, kSnapshot, kRecord}) {
        MoveWindow(Item(button), x, kGap, kButton, kRow, TRUE);
        x += kButton + kGap;
    }
    const int top = kRow + 2 * kGap;
    const int logTop = client.bottom - kLogHeight - kGap;
    MoveWindow(Item(kContainer), kGap, top, client.right - 2 * kGap, logTop - kGap - top, TRUE);
    MoveWindow(Item(kLog), kGap, logTop, client.right - 2 * kGap, kLogHeight, TRUE);
}

// While the window still exists: finish the recordings, so that their files play, end the connection, and stop the
// events. Destroying the window then releases the container's hold on the control.
void ShutDown()
{
    LONG outcome = 0;
    camera->StopMP4Conversion(&outcome);
    camera->StopAVIConversion(&outcome);
    camera->Disconnect();
    if (eventPoint) {
        eventPoint->Unadvise(eventCookie);
        eventPoint->Release();
        eventPoint = nullptr;
    }
}

LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: Arrange(); return 0;
    case WM_CLOSE:
        ShutDown();
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        if (wParam == kConnect || wParam == IDOK)
            Connect();
        else if (wParam == kSnapshot)
            SaveSnapshot();
        else if (wParam == kRecord)
            ToggleRecording();
        return 0;
    case kStartRecording:
        if (std::exchange(recordAtOnce, false))
            ToggleRecording();
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    OleInitialize(nullptr); // the control needs a single-threaded apartment and a message loop
    const WNDCLASSW windowClass{.lpfnWndProc = OnMessage,
                                .hInstance = instance,
                                .hCursor = LoadCursor(nullptr, IDC_ARROW),
                                .hbrBackground = GetSysColorBrush(COLOR_BTNFACE),
                                .lpszClassName = L"KorvaneViewer"};
    RegisterClassW(&windowClass);
    mainWindow = CreateWindowW(windowClass.lpszClassName, L"Korvane viewer", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                               CW_USEDEFAULT, CW_USEDEFAULT, 672, 716, nullptr, nullptr, instance, nullptr);
    CreateChildren();
    Arrange();
    if (!CreateControl()) {
        MessageBoxW(nullptr, L"Register KorvaneDecoder.dll with regsvr32 first.", L"Korvane viewer", MB_ICONERROR);
        return 1;
    }
    ListenToEvents();
    camera->put_MP4Path(Bstr{CurrentFolder()}.value);
    camera->put_AVIPath(Bstr{CurrentFolder()}.value);
    ShowWindow(mainWindow, show);

    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count > 1) {
        recordAtOnce = count > 2 && arguments[2] == std::wstring{L"/record"};
        SetWindowTextW(Item(kAddress), arguments[1]);
        Connect();
    }
    LocalFree(arguments);

    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) {
        if (!IsDialogMessageW(mainWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    camera->Release(); // the last reference: the control goes
    if (events.names)
        events.names->Release();
    OleUninitialize();
    return 0;
}
