// OleControl: the client site, in-place activation, the window and drawing.
#include "com/gdi.h"
#include "com/ole_control.h"

namespace korvane::com {
namespace {

// What a container gives an object that is active in it. Any part may be missing.
struct WindowContext {
    explicit WindowContext(IOleInPlaceSite& site)
    {
        OLEINPLACEFRAMEINFO info{sizeof info};
        known = SUCCEEDED(site.GetWindowContext(frame.put(), document.put(), &position, &clip, &info));
    }

    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT position{};
    RECT clip{};
    bool known;
};

bool HoldsFocus(HWND window)
{
    const HWND focus = GetFocus();
    return window && (focus == window || IsChild(window, focus));
}

DWORD HeldModifierKeys()
{
    constexpr int kKeyOfBit[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    DWORD modifiers = 0;
    for (size_t bit = 0; bit < std::size(kKeyOfBit); ++bit)
        modifiers |= DWORD{GetKeyState(kKeyOfBit[bit]) < 0} << bit;
    return modifiers;
}

} // namespace

STDMETHODIMP OleControl::SetClientSite(IOleClientSite* site)
{
    const auto alive = KeepAlive();
    if (site != site_.get())
        InPlaceDeactivate();
    site_ = ComPtr<IOleClientSite>::Share(site);
    return S_OK;
}

STDMETHODIMP OleControl::GetClientSite(IOleClientSite** site)
{
    return site ? Give(site, ComPtr{site_}.release()) : E_POINTER;
}

STDMETHODIMP OleControl::Close(DWORD saveOption)
{
    const auto alive = KeepAlive();
    InPlaceDeactivate();
    if (saveOption != OLECLOSE_NOSAVE && dirty_ && site_)
        site_->SaveObject();
    if (adviseHolder_)
        adviseHolder_->SendOnClose();
    viewSink_.reset();
    return S_OK;
}

STDMETHODIMP OleControl::DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND, LPCRECT position)
{
    const auto alive = KeepAlive();
    switch (verb) {
    case OLEIVERB_HIDE:
        UIDeactivate();
        ShowWindow(ControlWindow(), SW_HIDE);
        return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE: return S_OK;
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE: break;
    default: return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
    return Guarded([&] {
        const HRESULT result = ActivateInPlace(position);
        if (SUCCEEDED(result) && verb != OLEIVERB_INPLACEACTIVATE && !IsDesignMode())
            ActivateUi();
        return result;
    });
}

HRESULT OleControl::ActivateInPlace(const RECT* position)
{
    const auto site = Query<IOleInPlaceSite>(site_.get());
    if (!site)
        return E_UNEXPECTED;
    if (!inPlaceSite_) {
        if (site->CanInPlaceActivate() == S_FALSE)
            return OLEOBJ_S_CANNOT_DOVERB_NOW;
        inPlaceSite_ = site;
        site->OnInPlaceActivate();
    }

    const WindowContext context{*site.get()};
    const RECT bounds = context.known || !position ? context.position : *position;
    if (ControlWindow()) {
        ShowWindow(ControlWindow(), SW_SHOWNA);
    } else if (!window_.Create({class_.windowClass}, {.parent = GetContainerWindow(), .bounds = bounds})) {
        InPlaceDeactivate();
        return E_FAIL;
    }
    SetObjectRects(&bounds, context.known ? &context.clip : &bounds);
    if (site_)
        site_->ShowObject();
    return S_OK;
}

void OleControl::ActivateUi()
{
    if (uiActive_ || !inPlaceSite_)
        return;
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    if (ControlWindow() && !HoldsFocus(ControlWindow()))
        SetFocus(ControlWindow());
    SetActiveObject(this);
}

void OleControl::SetActiveObject(IOleInPlaceActiveObject* object)
{
    if (!inPlaceSite_)
        return;
    const WindowContext context{*inPlaceSite_.get()};
    for (IOleInPlaceUIWindow* window :
         {static_cast<IOleInPlaceUIWindow*>(context.frame.get()), context.document.get()}) {
        if (!window)
            continue;
        window->SetActiveObject(object, nullptr);
        if (object)
            window->SetBorderSpace(nullptr);
    }
}

STDMETHODIMP OleControl::UIDeactivate()
{
    if (!std::exchange(uiActive_, false))
        return S_OK;
    const auto alive = KeepAlive();
    SetActiveObject(nullptr);
    if (inPlaceSite_)
        inPlaceSite_->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP OleControl::InPlaceDeactivate()
{
    const auto alive = KeepAlive();
    UIDeactivate();
    const ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_);
    window_.Destroy();
    if (site)
        site->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP OleControl::SetObjectRects(LPCRECT position, LPCRECT clip)
{
    if (!position || !clip)
        return E_POINTER;
    const HWND window = ControlWindow();
    if (!window)
        return S_OK;
    RECT visible{};
    HRGN region = nullptr;
    if (IntersectRect(&visible, position, clip) && !EqualRect(&visible, position)) {
        OffsetRect(&visible, -position->left, -position->top);
        region = CreateRectRgnIndirect(&visible);
    }
    SetWindowRgn(window, region, TRUE); // the window owns the region from here
    SetWindowPos(window, nullptr, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP OleControl::GetWindow(HWND* window)
{
    const HRESULT result = Give(window, ControlWindow());
    return SUCCEEDED(result) && !*window ? E_FAIL : result;
}

HWND OleControl::GetContainerWindow() const
{
    HWND window = nullptr;
    return inPlaceSite_ && SUCCEEDED(inPlaceSite_->GetWindow(&window)) ? window : nullptr;
}

Handled OleControl::RouteMessage(const Message& message)
{
    const auto alive = KeepAlive();
    switch (message.id) {
    case WM_PAINT: {
        const SIZE size = ClientSize(ControlWindow());
        OnDraw(PaintDc{ControlWindow()}, {0, 0, size.cx, size.cy});
        return 0;
    }
    case WM_MOUSEACTIVATE:
        if (!IsDesignMode())
            ActivateUi();
        return kUnhandled;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: OnFocusMoved(message.id == WM_SETFOCUS); return kUnhandled;
    }
    if (message.id >= OCM__BASE && message.id < OCM__BASE + WM_USER)
        return DefWindowProcW(ControlWindow(), message.id - OCM__BASE, message.wParam, message.lParam);
    return OnControlMessage(message);
}

void OleControl::OnFocusMoved(bool gained)
{
    if (!inPlaceSite_ || (!gained && HoldsFocus(ControlWindow())))
        return;
    if (gained && !IsDesignMode())
        ActivateUi();
    if (const auto site = Query<IOleControlSite>(site_.get()))
        site->OnFocus(gained);
}

// The active object sees the keys first, and a container gets its Tab and shortcuts only if they are handed back.
// A child such as a text box keeps all but Tab, or a browser would leave the page on Backspace.
STDMETHODIMP OleControl::TranslateAccelerator(MSG* message)
{
    if (!message || message->message < WM_KEYFIRST || message->message > WM_KEYLAST ||
        (message->hwnd != ControlWindow() && message->wParam != VK_TAB))
        return S_FALSE;
    const auto alive = KeepAlive();
    const auto site = Query<IOleControlSite>(site_.get());
    return site && site->TranslateAccelerator(message, HeldModifierKeys()) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP OleControl::SetExtent(DWORD aspect, SIZEL* size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    const bool changed = size->cx != extent_.cx || size->cy != extent_.cy;
    extent_ = *size;
    dirty_ |= changed;
    if (changed && viewSink_ && !ControlWindow())
        viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
    return S_OK;
}

STDMETHODIMP OleControl::GetExtent(DWORD aspect, SIZEL* size)
{
    return aspect == DVASPECT_CONTENT ? Give(size, extent_) : DV_E_DVASPECT;
}

STDMETHODIMP OleControl::Advise(IAdviseSink* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(adviseHolder_.put())))
        return E_OUTOFMEMORY;
    return adviseHolder_->Advise(sink, cookie);
}

STDMETHODIMP OleControl::Unadvise(DWORD cookie)
{
    return adviseHolder_ ? adviseHolder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP OleControl::EnumAdvise(IEnumSTATDATA** sinks)
{
    return adviseHolder_ ? adviseHolder_->EnumAdvise(sinks) : Give(sinks, nullptr);
}

STDMETHODIMP OleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                              BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_OPAQUE && aspect != DVASPECT_TRANSPARENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_INVALIDARG;
    return Guarded([&] {
        const SavedDc saved{dc};
        OnDraw(dc, {bounds->left, bounds->top, bounds->right, bounds->bottom});
        return S_OK;
    });
}

STDMETHODIMP OleControl::SetAdvise(DWORD, DWORD, IAdviseSink* sink)
{
    viewSink_ = ComPtr<IAdviseSink>::Share(sink);
    return S_OK;
}

STDMETHODIMP OleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink)
{
    Give(aspects, DVASPECT_CONTENT);
    Give(flags, 0);
    if (sink)
        *sink = ComPtr{viewSink_}.release();
    return S_OK;
}

STDMETHODIMP OleControl::GetViewStatus(DWORD* status)
{
    return Give(status, VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
}

STDMETHODIMP OleControl::QueryHitPoint(DWORD, LPCRECT bounds, POINT point, LONG, DWORD* hit)
{
    return bounds ? Give(hit, PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE) : E_POINTER;
}

STDMETHODIMP OleControl::QueryHitRect(DWORD, LPCRECT bounds, LPCRECT area, LONG, DWORD* hit)
{
    RECT both{};
    return bounds && area ? Give(hit, IntersectRect(&both, bounds, area) ? HITRESULT_HIT : HITRESULT_OUTSIDE)
                          : E_POINTER;
}

} // namespace korvane::com
