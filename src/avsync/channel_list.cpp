#include "avsync/channel_list.h"

#include "avsync/channel.h"

#include <algorithm>
#include <vector>

namespace korvane {
namespace {

constexpr uint32_t kWaitStepMs = 10;

struct Entry {
    HAvSyncChannel channel;
    HAvSync engine;
    int users = 0;
    bool leaving = false;
};

struct List {
    CritSec lock;
    Condition released;
    std::vector<Entry> entries;

    Entry* Find(HAvSyncChannel handle)
    {
        const auto found = std::ranges::find(entries, handle, &Entry::channel);
        return found == entries.end() ? nullptr : &*found;
    }
};

List& Channels()
{
    static List list;
    return list;
}

} // namespace

ChannelUse::ChannelUse(HAvSyncChannel handle)
{
    const Lock lock{Channels().lock};
    if (Entry* entry = Channels().Find(handle); entry && !entry->leaving) {
        ++entry->users;
        channel_ = handle;
    }
}

ChannelUse::~ChannelUse()
{
    if (!channel_)
        return;
    const Lock lock{Channels().lock};
    if (Entry* entry = Channels().Find(channel_); --entry->users == 0 && entry->leaving)
        Channels().released.NotifyAll();
}

bool ChannelList_Add(HAvSync engine, std::unique_ptr<TAvSyncChannel>& channel)
{
    const Lock lock{Channels().lock};
    if (std::ranges::count(Channels().entries, engine, &Entry::engine) >= kAvSyncMaxChannels)
        return false;
    Channels().entries.push_back({channel.release(), engine});
    return true;
}

std::unique_ptr<TAvSyncChannel> ChannelList_Remove(HAvSync engine, HAvSyncChannel handle,
                                                   const std::function<void()>& whileWaiting)
{
    List& list = Channels();
    std::unique_lock lock{list.lock};
    Entry* entry = list.Find(handle);
    if (!entry || entry->engine != engine || entry->leaving)
        return nullptr;
    entry->leaving = true;
    while (!list.released.Wait(list.lock, kWaitStepMs, [&] { return list.Find(handle)->users == 0; })) {
        lock.unlock();
        whileWaiting();
        lock.lock();
    }
    std::erase_if(list.entries, [&](const Entry& each) { return each.channel == handle; });
    return std::unique_ptr<TAvSyncChannel>{handle};
}

std::span<HAvSyncChannel> ChannelList_Get(HAvSync engine, ChannelHandles& room, const RenderThread* boundTo)
{
    const Lock lock{Channels().lock};
    size_t count = 0;
    // A channel in the list is alive; only its own thread moves it to another, between its passes.
    for (const Entry& entry : Channels().entries) {
        if (entry.engine == engine && !entry.leaving && (!boundTo || &entry.channel->BoundThread() == boundTo))
            room[count++] = entry.channel;
    }
    return {room.data(), count};
}

} // namespace korvane
