#include "com/event_source.h"

#include "com/enumerator.h"

#include <olectl.h>

#include <array>

namespace korvane::com {
namespace {

constexpr size_t kMaxEventArguments = 8;

CONNECTDATA ExportSink(const EventSource::Sink& sink)
{
    return {ComPtr<IDispatch>{sink.target}.release(), sink.cookie};
}

IConnectionPoint* ExportPoint(const ComPtr<IConnectionPoint>& point)
{
    return ComPtr<IConnectionPoint>{point}.release();
}

} // namespace

void EventSource::Fire(DISPID event, std::initializer_list<Variant> arguments)
{
    // A sink may connect or disconnect sinks, so the walk goes by cookie and keeps no iterator.
    const DWORD newest = lastCookie_;
    for (DWORD cookie = 0;;) {
        const auto next = std::ranges::upper_bound(sinks_, cookie, {}, &Sink::cookie);
        if (next == sinks_.end() || next->cookie > newest)
            return;
        cookie = next->cookie;
        const ComPtr<IDispatch> target = next->target;

        std::array<VARIANT, kMaxEventArguments> reversed;
        const size_t count = std::min(arguments.size(), reversed.size());
        std::reverse_copy(arguments.begin(), arguments.begin() + count, reversed.begin());
        DISPPARAMS params{count ? reversed.data() : nullptr, nullptr, count, 0};
        Variant ignored;
        target->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &ignored, nullptr, nullptr);
    }
}

HRESULT EventSource::Enumerate(IEnumConnectionPoints** points)
{
    using Points = Enumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>, ExportPoint>;
    return Guarded([&] { return Points::Create({ComPtr<IConnectionPoint>::Share(this)}, points); });
}

HRESULT EventSource::Find(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = iid == events_ ? ComPtr<IConnectionPoint>::Share(this).release() : nullptr;
    return *point ? S_OK : CONNECT_E_NOCONNECTION;
}

void EventSource::DropSinks()
{
    std::exchange(sinks_, {});
}

STDMETHODIMP EventSource::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object =
        iid == IID_IUnknown || iid == IID_IConnectionPoint ? ComPtr<IConnectionPoint>::Share(this).release() : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP EventSource::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = events_;
    return S_OK;
}

STDMETHODIMP EventSource::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = ComPtr<IConnectionPointContainer>::Share(&container_).release();
    return S_OK;
}

STDMETHODIMP EventSource::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    ComPtr<IDispatch> target;
    if (FAILED(sink->QueryInterface(events_, target.putVoid())))
        target = Query<IDispatch>(sink);
    if (!target)
        return CONNECT_E_CANNOTCONNECT;
    return Guarded([&] {
        sinks_.push_back({lastCookie_ + 1, target});
        *cookie = ++lastCookie_;
        return S_OK;
    });
}

STDMETHODIMP EventSource::Unadvise(DWORD cookie)
{
    const auto found = std::ranges::find(sinks_, cookie, &Sink::cookie);
    if (found == sinks_.end())
        return CONNECT_E_NOCONNECTION;
    // Released only once the list is in order again: the sink's destructor may call back.
    const ComPtr<IDispatch> target = std::move(found->target);
    sinks_.erase(found);
    return S_OK;
}

STDMETHODIMP EventSource::EnumConnections(IEnumConnections** connections)
{
    return Guarded([&] { return Enumerator<IEnumConnections, Sink, ExportSink>::Create(sinks_, connections); });
}

} // namespace korvane::com
