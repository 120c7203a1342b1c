// OleControl: streams, storages and property bags around the control's own loading and saving.
#include "com/ole_control.h"

namespace korvane::com {
namespace {

constexpr wchar_t kContentsStream[] = L"Contents";
constexpr std::pair<const wchar_t*, LONG SIZEL::*> kExtentEntries[] = {{L"_cx", &SIZEL::cx}, {L"_cy", &SIZEL::cy}};

} // namespace

STDMETHODIMP OleControl::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    dirty_ = false;
    return Guarded([&] { return LoadStream(*stream); });
}

STDMETHODIMP OleControl::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    const HRESULT result = Guarded([&] { return SaveStream(*stream); });
    if (SUCCEEDED(result))
        dirty_ = !clearDirty;
    return result;
}

STDMETHODIMP OleControl::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    ComPtr<IStream> trial;
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, trial.put());
    if (SUCCEEDED(result))
        result = Guarded([&] { return SaveStream(*trial.get()); });
    return FAILED(result) ? result : trial->Seek({}, STREAM_SEEK_CUR, size);
}

STDMETHODIMP OleControl::Load(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    ComPtr<IStream> stream;
    const HRESULT opened = storage->OpenStream(kContentsStream, nullptr, STGM_SHARE_EXCLUSIVE, 0, stream.put());
    return FAILED(opened) ? opened : Load(stream.get());
}

STDMETHODIMP OleControl::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (!storage)
        return E_POINTER;
    ComPtr<IStream> stream;
    const HRESULT created =
        storage->CreateStream(kContentsStream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stream.put());
    return FAILED(created) ? created : Save(stream.get(), sameAsLoad);
}

STDMETHODIMP OleControl::Load(IPropertyBag* bag, IErrorLog* log)
{
    if (!bag)
        return E_POINTER;
    for (const auto& [name, side] : kExtentEntries) {
        Variant value;
        value.vt = VT_UI4;
        if (SUCCEEDED(bag->Read(name, &value, log)) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
            extent_.*side = value.lVal;
    }
    dirty_ = false;
    return Guarded([&] { return LoadBag(*bag, log); });
}

STDMETHODIMP OleControl::Save(IPropertyBag* bag, BOOL clearDirty, BOOL)
{
    if (!bag)
        return E_POINTER;
    for (const auto& [name, side] : kExtentEntries) {
        Variant value{extent_.*side};
        value.vt = VT_UI4;
        if (const HRESULT written = bag->Write(name, &value); FAILED(written))
            return written;
    }
    const HRESULT result = Guarded([&] { return SaveBag(*bag); });
    if (SUCCEEDED(result) && clearDirty)
        dirty_ = false;
    return result;
}

} // namespace korvane::com
