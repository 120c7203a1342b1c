// OleControl: identity, lifetime, dispatch, events and object safety.
#include "com/ole_control.h"

namespace korvane::com {
namespace {

constexpr DWORD kSafetyOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Teardown takes and drops references too; from this count they never reach zero a second time.
constexpr LONG kReferencesWhileDying = 1 << 30;

} // namespace

OleControl::OleControl(const ControlClass& type, IUnknown* outer)
    : class_(type), outer_(outer ? outer : &inner_), events_(*this, type.eventInterface)
{}

IUnknown* OleControl::FindInterface(REFIID iid)
{
    IOleInPlaceObjectWindowless* const inPlace = this;
    IPersistStreamInit* const persist = this;
    IViewObjectEx* const view = this;
    IProvideClassInfo2* const classInfo = this;
    const std::pair<const IID&, IUnknown*> interfaces[] = {
        {IID_IUnknown, &inner_},
        {IID_IDispatch, Dispatch()},
        {class_.dualInterface, Dispatch()},
        {IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
        {IID_IOleControl, static_cast<IOleControl*>(this)},
        {IID_IProvideClassInfo2, classInfo},
        {IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)},
        {IID_IPersistStreamInit, persist},
        {IID_IPersistStorage, static_cast<IPersistStorage*>(this)},
        {IID_IPersist, persist},
        {IID_IPersistPropertyBag, static_cast<IPersistPropertyBag*>(this)},
        {IID_IViewObjectEx, view},
        {IID_IViewObject2, view},
        {IID_IViewObject, view},
        {IID_IOleInPlaceObjectWindowless, inPlace},
        {IID_IOleInPlaceObject, inPlace},
        {IID_IOleWindow, inPlace},
        {IID_IOleInPlaceActiveObject, static_cast<IOleInPlaceActiveObject*>(this)},
        {IID_IProvideClassInfo, classInfo},
        {IID_IOleObject, static_cast<IOleObject*>(this)},
        {IID_IObjectSafety, static_cast<IObjectSafety*>(this)},
    };
    for (const auto& [id, object] : interfaces) {
        if (id == iid)
            return object;
    }
    return nullptr;
}

STDMETHODIMP OleControl::Inner::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = ComPtr<IUnknown>::Share(control_.FindInterface(iid)).release();
    return *object ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) OleControl::Inner::Release()
{
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
        references_ = kReferencesWhileDying;
        control_.Dispose();
    }
    return left;
}

void OleControl::Dispose()
{
    // An aggregating object is being destroyed itself and must not hear from us again.
    outer_ = &inner_;
    events_.DropSinks();
    window_.Destroy();
    Guarded([&] {
        FinalRelease();
        return S_OK;
    });
    delete this;
}

ITypeInfo* OleControl::TypeInfo()
{
    if (!typeInfo_)
        typeInfo_ = LoadTypeInfo(class_.dualInterface);
    return typeInfo_.get();
}

HRESULT OleControl::DispatchTypeInfo(UINT index, ITypeInfo** info)
{
    if (FAILED(Give(info, nullptr)))
        return E_POINTER;
    if (index != 0)
        return DISP_E_BADINDEX;
    return Guarded([&] { return TypeInfo() ? Give(info, ComPtr{typeInfo_}.release()) : TYPE_E_CANTLOADLIBRARY; });
}

HRESULT OleControl::DispatchIds(LPOLESTR* names, UINT count, DISPID* ids)
{
    if (!names || !ids || count == 0 || !names[0])
        return E_INVALIDARG;
    return Guarded([&] { return TypeInfo() ? typeInfo_->GetIDsOfNames(names, count, ids) : TYPE_E_CANTLOADLIBRARY; });
}

HRESULT OleControl::DispatchInvoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* badArgument)
{
    if (!params || (params->cArgs && !params->rgvarg))
        return E_INVALIDARG;
    const auto alive = KeepAlive();
    return Guarded([&] {
        if (!TypeInfo())
            return TYPE_E_CANTLOADLIBRARY;
        // The control reports failures by their code alone; an error object left by someone else would mislead.
        SetErrorInfo(0, nullptr);
        return typeInfo_->Invoke(Dispatch(), member, flags, params, result, exception, badArgument);
    });
}

HRESULT OleControl::InvokeByName(const wchar_t* name, WORD flags, DISPPARAMS& params, VARIANT* result)
{
    DISPID member = DISPID_UNKNOWN;
    auto* mutableName = const_cast<wchar_t*>(name);
    const HRESULT found = DispatchIds(&mutableName, 1, &member);
    return FAILED(found) ? found : DispatchInvoke(member, flags, &params, result, nullptr, nullptr);
}

HRESULT OleControl::GetProperty(const wchar_t* name, Variant& value)
{
    DISPPARAMS none{};
    value = {};
    return InvokeByName(name, DISPATCH_PROPERTYGET, none, &value);
}

HRESULT OleControl::PutProperty(const wchar_t* name, const Variant& value)
{
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{const_cast<Variant*>(&value), &put, 1, 1};
    return InvokeByName(name, DISPATCH_PROPERTYPUT, params, nullptr);
}

void OleControl::FireEvent(DISPID event, std::initializer_list<Variant> arguments)
{
    const auto alive = KeepAlive();
    events_.Fire(event, arguments);
}

Variant OleControl::AmbientProperty(DISPID property, VARTYPE type) const
{
    const auto ambient = Query<IDispatch>(site_.get());
    DISPPARAMS none{};
    Variant value;
    if (!ambient ||
        FAILED(ambient->Invoke(property, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                               nullptr)) ||
        value.vt == VT_EMPTY || FAILED(VariantChangeType(&value, &value, 0, type)))
        return {};
    return value;
}

bool OleControl::IsDesignMode() const
{
    const Variant userMode = AmbientProperty(DISPID_AMBIENT_USERMODE, VT_BOOL);
    return userMode.vt == VT_BOOL && !userMode.boolVal;
}

STDMETHODIMP OleControl::GetClassInfo(ITypeInfo** info)
{
    if (FAILED(Give(info, nullptr)))
        return E_POINTER;
    return Guarded([&] {
        *info = LoadTypeInfo(class_.clsid).release();
        return *info ? S_OK : TYPE_E_CANTLOADLIBRARY;
    });
}

STDMETHODIMP OleControl::GetGUID(DWORD kind, GUID* guid)
{
    return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? Give(guid, class_.eventInterface) : E_INVALIDARG;
}

STDMETHODIMP OleControl::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled)
        return E_POINTER;
    const bool known = FindInterface(iid) != nullptr;
    *supported = known ? kSafetyOptions : 0;
    *enabled = known ? safetyOptions_.load() : 0;
    return known ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP OleControl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    if (!FindInterface(iid))
        return E_NOINTERFACE;
    if (mask & ~kSafetyOptions)
        return E_FAIL;
    safetyOptions_ = (safetyOptions_ & ~mask) | (enabled & mask);
    return S_OK;
}

} // namespace korvane::com
