#include "streaming/manager/buffer_pool.h"

#include <algorithm>

namespace korvane {

void BufferPool::Configure(uint32_t count, uint32_t capacity)
{
    const Lock lock{lock_};
    count_ = std::min(count, kMaxBuffers);
    capacity_ = capacity;
}

void BufferPool::Reset()
{
    const Lock lock{lock_};
    count_ = 0;
    for (Slot& slot : slots_)
        slot.lent = false;
}

THttpRecvBuffer* BufferPool::Lend()
{
    const Lock lock{lock_};
    const auto usable = std::span{slots_}.first(count_);
    const auto slot = std::ranges::find(usable, false, &Slot::lent);
    if (slot == usable.end())
        return nullptr;
    if (slot->allocated < capacity_) {
        slot->storage.reset(new (std::nothrow) uint8_t[capacity_]);
        slot->allocated = slot->storage ? capacity_ : 0;
    }
    if (!slot->storage)
        return nullptr;
    slot->lent = true;
    slot->record = {.data = slot->storage.get(), .start = slot->storage.get(), .capacity = capacity_};
    return &slot->record;
}

void BufferPool::GiveBack(const THttpRecvBuffer& buffer)
{
    const Lock lock{lock_};
    const auto slot = std::ranges::find(slots_, &buffer, [](const Slot& each) { return &each.record; });
    if (slot != slots_.end())
        slot->lent = false;
}

} // namespace korvane
