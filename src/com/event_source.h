// The one connection point of an object, for a dispinterface. It is a member of that object and shares its lifetime.
// Used on the object's apartment thread only.
#pragma once

#include "com/base.h"

#include <ocidl.h>

#include <initializer_list>
#include <vector>

namespace korvane::com {

class EventSource final : public IConnectionPoint {
public:
    struct Sink {
        DWORD cookie;
        ComPtr<IDispatch> target;
    };

    EventSource(IConnectionPointContainer& container, const IID& events) : container_(container), events_(events) {}

    // Calls every sink with these arguments, in the order of the event's declaration. The caller holds a reference on
    // the object, because a sink may release it.
    void Fire(DISPID event, std::initializer_list<Variant> arguments = {});

    // The container's two methods.
    HRESULT Enumerate(IEnumConnectionPoints** points);
    HRESULT Find(REFIID iid, IConnectionPoint** point);

    void DropSinks();

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return container_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return container_.Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

private:
    IConnectionPointContainer& container_;
    const IID& events_;
    std::vector<Sink> sinks_; // by rising cookie
    DWORD lastCookie_ = 0;
};

} // namespace korvane::com
