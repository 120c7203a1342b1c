// The module that this code is linked into: its resources, what keeps it loaded, its class factory and registration.
#pragma once

#include "com/base.h"

namespace korvane::com {

HINSTANCE ModuleInstance();
std::wstring ModulePath();
// The product version of the version resource as "1.2.3.4"; empty when there is none.
std::wstring ModuleVersion();
// A type of the module's own type library; empty on failure.
ComPtr<ITypeInfo> LoadTypeInfo(REFGUID type);

// A member of every object handed out, so that the module stays loaded while the object lives.
class ModuleLock {
public:
    ModuleLock();
    ModuleLock(const ModuleLock&) : ModuleLock() {}
    ~ModuleLock();
};
bool CanUnloadModule();

// IUnknown for a small object with one interface. It starts with one reference.
template <typename Interface>
class SimpleObject : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(Interface))
            return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~SimpleObject() = default;

private:
    ModuleLock moduleLock_;
    LONG references_ = 1;
};

// What the factory, the registry and the control plumbing need to know of a control class.
struct ControlClass {
    const CLSID& clsid;
    const IID& dualInterface;
    const IID& eventInterface;
    const GUID& typeLibrary; // version 1.0
    const wchar_t* description;
    const wchar_t* progId; // without the ".1" of the versioned one
    const wchar_t* windowClass;
    int toolboxBitmap;
    DWORD miscStatus;
    // Makes an object, aggregated when `outer` is not null, and returns its own IUnknown. May throw.
    ComPtr<IUnknown> (*create)(IUnknown* outer);
};

HRESULT GetClassFactory(const ControlClass& type, REFCLSID clsid, REFIID iid, void** factory);
HRESULT RegisterControl(const ControlClass& type);
HRESULT UnregisterControl(const ControlClass& type);

} // namespace korvane::com
