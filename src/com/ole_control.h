// Everything an ActiveX control does that is not its own business: identity and aggregation, dispatch through the type
// library, events, embedding and in-place activation (always with a window), drawing, object safety and the frame of
// persistence. A control derives from DualControl<its interface>. All of it runs on the apartment thread.
//
// Containers answer E_NOTIMPL to many site calls, so only what activation cannot do without is checked.
#pragma once

#include "com/event_source.h"
#include "com/module.h"
#include "com/window.h"

#include <objsafe.h>
#include <olectl.h>

namespace korvane::com {

class OleControl : public IOleObject,
                   public IOleControl,
                   public IOleInPlaceObjectWindowless,
                   public IOleInPlaceActiveObject,
                   public IViewObjectEx,
                   public IPersistStreamInit,
                   public IPersistStorage,
                   public IPersistPropertyBag,
                   public IConnectionPointContainer,
                   public IProvideClassInfo2,
                   public ISupportErrorInfo,
                   public IObjectSafety {
public:
    // Makes a control and returns its own, never delegating IUnknown.
    template <typename Control>
    static ComPtr<IUnknown> Create(IUnknown* outer)
    {
        OleControl* control = new Control{outer};
        return ComPtr<IUnknown>::Share(&control->inner_);
    }

    // Null unless the control is active in place. Any thread may ask.
    HWND ControlWindow() const { return window_.Handle(); }
    // The in-place site's window, or null.
    HWND GetContainerWindow() const;
    IOleClientSite* ClientSite() const { return site_.get(); }

    // Holds the control for as long as the host's code, or a message loop, may release it.
    ComPtr<IUnknown> KeepAlive() { return ComPtr<IUnknown>::Share(static_cast<IOleObject*>(this)); }
    void FireEvent(DISPID event, std::initializer_list<Variant> arguments = {});

    // Empty when the container does not have the property or it cannot be had in that type.
    Variant AmbientProperty(DISPID property, VARTYPE type) const;
    // A container that does not say counts as running.
    bool IsDesignMode() const;
    // Whether the host has marked its scripts or its data as untrusted. Any thread may ask.
    bool IsUntrusted() const { return safetyOptions_ != 0; }

    // Reaches a property of the dual interface by name, with the conversions that a script would get.
    HRESULT GetProperty(const wchar_t* name, Variant& value);
    HRESULT PutProperty(const wchar_t* name, const Variant& value);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return outer_->QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override { return NotOffered(moniker); }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override { return NotOffered(data); }
    STDMETHODIMP DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND, LPCRECT position) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override { return OleRegEnumVerbs(class_.clsid, verbs); }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* name) override
    {
        return OleRegGetUserType(class_.clsid, form, name);
    }
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** sinks) override;
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override { return Give(status, class_.miscStatus); }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
    STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }

    // IOleInPlaceObjectWindowless and IOleInPlaceActiveObject
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    STDMETHODIMP GetDropTarget(IDropTarget** target) override { return NotOffered(target); }
    STDMETHODIMP TranslateAccelerator(MSG* message) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL active) override { return active ? S_OK : UIDeactivate(); }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    // IViewObjectEx
    STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                      BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** set) override
    {
        return NotOffered(set);
    }
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD, DWORD, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD, LONG, DVTARGETDEVICE*, SIZEL* size) override { return Give(size, extent_); }
    STDMETHODIMP GetRect(DWORD, RECTL* rect) override { return Give(rect, RECTL{0, 0, extent_.cx, extent_.cy}); }
    STDMETHODIMP GetViewStatus(DWORD* status) override;
    STDMETHODIMP QueryHitPoint(DWORD, LPCRECT bounds, POINT point, LONG, DWORD* hit) override;
    STDMETHODIMP QueryHitRect(DWORD, LPCRECT bounds, LPCRECT area, LONG, DWORD* hit) override;
    STDMETHODIMP GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, SIZEL*) override
    {
        return E_NOTIMPL;
    }

    // IPersistStreamInit, IPersistStorage and IPersistPropertyBag
    STDMETHODIMP GetClassID(CLSID* clsid) override { return Give(clsid, class_.clsid); }
    STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew(IStorage*) override { return S_OK; }
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override { return events_.Enumerate(points); }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return events_.Find(iid, point); }

    // IProvideClassInfo2, ISupportErrorInfo and IObjectSafety
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override
    {
        return iid == class_.dualInterface ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

protected:
    OleControl(const ControlClass& type, IUnknown* outer);
    virtual ~OleControl() = default;

    virtual IDispatch* Dispatch() = 0;
    // Every message of the control's window that is not paint, focus or activation. The control is held meanwhile.
    virtual Handled OnControlMessage(const Message& message) = 0;
    // Paints into the window, or into the container while there is none.
    virtual void OnDraw(HDC dc, const RECT& bounds) = 0;
    // Runs after the last release, when the window is gone and the object is still whole.
    virtual void FinalRelease() = 0;
    virtual HRESULT LoadStream(IStream& stream) = 0;
    virtual HRESULT SaveStream(IStream& stream) = 0;
    // The extent is already dealt with.
    virtual HRESULT LoadBag(IPropertyBag& bag, IErrorLog* log) = 0;
    virtual HRESULT SaveBag(IPropertyBag& bag) = 0;

    // IDispatch, for DualControl.
    HRESULT DispatchTypeInfo(UINT index, ITypeInfo** info);
    HRESULT DispatchIds(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT DispatchInvoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                           UINT* badArgument);

    template <typename Value>
    static HRESULT Give(Value* out, const std::type_identity_t<Value>& value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(OleControl& control) : control_(control) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
        STDMETHODIMP_(ULONG) Release() override;

    private:
        OleControl& control_;
        LONG references_ = 0;
    };

    class ControlWindowImpl final : public Window {
    public:
        explicit ControlWindowImpl(OleControl& control) : control_(control) {}

    private:
        Handled OnMessage(const Message& message) override { return control_.RouteMessage(message); }
        OleControl& control_;
    };

    template <typename Pointer>
    static HRESULT NotOffered(Pointer** out)
    {
        Give(out, nullptr);
        return E_NOTIMPL;
    }

    IUnknown* FindInterface(REFIID iid);
    void Dispose();
    ITypeInfo* TypeInfo();
    HRESULT InvokeByName(const wchar_t* name, WORD flags, DISPPARAMS& params, VARIANT* result);
    HRESULT ActivateInPlace(const RECT* position);
    void ActivateUi();
    void SetActiveObject(IOleInPlaceActiveObject* object);
    Handled RouteMessage(const Message& message);
    void OnFocusMoved(bool gained);

    ModuleLock moduleLock_;
    const ControlClass& class_;
    Inner inner_{*this};
    IUnknown* outer_; // the aggregating object, or inner_
    ControlWindowImpl window_{*this};
    EventSource events_;
    ComPtr<ITypeInfo> typeInfo_;
    ComPtr<IOleClientSite> site_;
    ComPtr<IOleInPlaceSite> inPlaceSite_; // while active in place
    ComPtr<IOleAdviseHolder> adviseHolder_;
    ComPtr<IAdviseSink> viewSink_;
    SIZEL extent_{5080, 5080}; // two inches, in hundredths of a millimetre
    std::atomic<DWORD> safetyOptions_{0};
    bool uiActive_ = false;
    bool dirty_ = false;
};

template <typename Interface>
class DualControl : public Interface, public OleControl {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) final { return OleControl::QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() final { return OleControl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() final { return OleControl::Release(); }

    STDMETHODIMP GetTypeInfoCount(UINT* count) final { return Give(count, 1); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) final { return DispatchTypeInfo(index, info); }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) final
    {
        return DispatchIds(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* badArgument) final
    {
        return DispatchInvoke(member, flags, params, result, exception, badArgument);
    }

protected:
    using OleControl::OleControl;

private:
    IDispatch* Dispatch() final { return static_cast<Interface*>(this); }
};

} // namespace korvane::com
