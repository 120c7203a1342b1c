// The channels of the process. Every use of a channel goes through a ChannelUse, so that deletion can wait for calls
// in progress and a call that comes too late finds no channel instead of freed memory. Any thread may call.
#pragma once

#include "avsync/avsync_types.h"

#include <functional>
#include <memory>
#include <span>

namespace korvane {

struct RenderThread;

class ChannelUse {
public:
    // Empty when `handle` is no channel, or one that is being deleted.
    explicit ChannelUse(HAvSyncChannel handle);
    ~ChannelUse();
    ChannelUse(const ChannelUse&) = delete;
    ChannelUse& operator=(const ChannelUse&) = delete;

    explicit operator bool() const { return channel_ != nullptr; }
    TAvSyncChannel* operator->() const { return channel_; }
    TAvSyncChannel& operator*() const { return *channel_; }

private:
    TAvSyncChannel* channel_ = nullptr;
};

// Takes the channel over, unless its engine already has kAvSyncMaxChannels.
bool ChannelList_Add(HAvSync engine, std::unique_ptr<TAvSyncChannel>& channel);

// Hands the channel back once nobody uses it, calling `whileWaiting` now and then. Null when it is not the engine's.
std::unique_ptr<TAvSyncChannel> ChannelList_Remove(HAvSync engine, HAvSyncChannel handle,
                                                   const std::function<void()>& whileWaiting);

using ChannelHandles = std::array<HAvSyncChannel, kAvSyncMaxChannels>;

// The engine's channels as they are now, in `room`; with `boundTo`, only those that this render thread visits.
std::span<HAvSyncChannel> ChannelList_Get(HAvSync engine, ChannelHandles& room, const RenderThread* boundTo = nullptr);

} // namespace korvane
