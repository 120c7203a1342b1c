// A COM enumerator over a snapshot of items.
#pragma once

#include "com/module.h"

#include <algorithm>
#include <vector>

namespace korvane::com {

// `Export` turns a stored item into what the caller receives, and adds the reference that the caller then owns.
template <typename Interface, typename Item, auto Export>
class Enumerator final : public SimpleObject<Interface> {
public:
    static HRESULT Create(std::vector<Item> items, Interface** created, size_t position = 0)
    {
        if (!created)
            return E_POINTER;
        *created = new (std::nothrow) Enumerator{std::move(items), position};
        return *created ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP Next(ULONG count, std::invoke_result_t<decltype(Export), const Item&>* out, ULONG* fetched) override
    {
        if (!out || (!fetched && count != 1))
            return E_POINTER;
        ULONG done = 0;
        while (done < count && position_ < items_.size())
            out[done++] = Export(items_[position_++]);
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG count) override
    {
        const size_t skipped = std::min<size_t>(count, items_.size() - position_);
        position_ += skipped;
        return skipped == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Reset() override
    {
        position_ = 0;
        return S_OK;
    }

    STDMETHODIMP Clone(Interface** clone) override
    {
        return Guarded([&] { return Create(items_, clone, position_); });
    }

private:
    Enumerator(std::vector<Item> items, size_t position) : items_(std::move(items)), position_(position) {}

    std::vector<Item> items_;
    size_t position_;
};

} // namespace korvane::com
