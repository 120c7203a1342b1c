// An engine, and channels that remember their events, with calls that throw when the engine refuses them.
#pragma once

#include "avsync/avsync.h"
#include "avsync/platform.h"
#include "avsync/support/media.h"
#include "support/process.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace korvane::test {

namespace set = channel_option;
using Mode = AvSyncMediaMode;

// Failed decides here, not a comparison with kOk, so a success code of another value passes. A
// refusal ends the test at the call that met it.
inline void Must(Result result)
{
    if (Failed(result))
        throw std::runtime_error{"the engine answered " + std::to_string(static_cast<uint32_t>(result))};
}

// Channels copy the handle, so an engine must outlive them; declaring it first in a test gives
// that order of destruction.
struct Engine {
    Engine(std::unique_ptr<Platform> platform, WindowHandle host, uint32_t flags = 0,
           uint32_t renderThreadRestMs = kRenderThreadRestMs)
    {
        AvSync_RegisterAll();
        // The assignment inside the call keeps the success code for tests to read. If Must throws,
        // the destructor doesn't run, because construction never finished.
        Must(started = AvSync_InitialOn(std::move(platform), &handle,
                                        {.host = host, .flags = flags, .renderThreadRestMs = renderThreadRestMs}));
    }
    ~Engine() { IgnoreResult(AvSync_Release(&handle)); }
    Engine(const Engine&) = delete;

    HAvSync handle = nullptr;
    Result started = kOk;
};

class Channel {
public:
    explicit Channel(Engine& engine, TAvSyncChannelParam param = {}) : engine_{engine.handle}
    {
        // Both bits are added to the caller's mask, so its other parameters still count, while its
        // own event callback and context are replaced.
        param.mask |= kAvSyncParamEventCallback | kAvSyncParamEventContext;
        // Events come back with this raw address, so the channel must stay where it was built and
        // can't be copied.
        param.eventContext = this;
        param.onEvent = [](void* context, const AvSyncEvent& event) {
            auto& self = *static_cast<Channel*>(context);
            const std::lock_guard lock{self.lock_};
            auto& [count, last] = self.events_[event.index()];
            ++count;
            last = event;
        };
        Must(AvSync_CreateChannel(engine_, &handle, param));
    }
    // Runs before lock_ and events_ are destroyed, since the callback uses both.
    ~Channel() { Delete(); }
    Channel(const Channel&) = delete;

    // The result is ignored because the destructor calls this again after a test has deleted the
    // channel itself.
    void Delete() { IgnoreResult(AvSync_DeleteChannel(engine_, &handle)); }
    void Set(const AvSyncChannelOption& option) { Must(AvSync_SetOption(handle, option)); }
    void Configure(const TAvSyncChannelConfig& config) { Must(AvSync_SetChannelConfig(handle, config)); }
    void Start(Mode mode = Mode::Video)
    {
        Must(AvSync_StartChannel(handle, kAvSyncStartWaiting));
        Configure({.mask = kAvSyncConfigMediaMode, .mediaMode = mode});
    }

    // The hook must outlive the channel.
    using Hook = std::function<void(AvSyncHookMedia)>;
    void SetHook(Hook& hook, const AvSyncChannelOption& notify)
    {
        const AvSyncHook call = [](void* context, AvSyncHookMedia media) {
            (*static_cast<Hook*>(context))(media);
            return kOk;
        };
        // The hook goes in before `notify` is set, so it is in place once notification is asked
        // for. Its address is passed, not a copy.
        Must(AvSync_SetOption(handle, channel_option::RenderHook{call, &hook}));
        Set(notify);
    }

    Result Offer(const Packet& packet) { return AvSync_InputPacket(handle, &packet.info); }

    // Feeds a video frame and waits for the outcome: kOk, or the code of its decode error.
    Result Decode(const Packet& packet)
    {
        // Read before the packet goes in, or a quick outcome would be missed. With 3 decoded and 1
        // failed, the wait ends at a sum of 5, and a failure count of 2 then means an error.
        // Another frame still in flight would be taken for this one.
        const int decoded = Count<AvSyncFrameDecoded>(), failed = Count<AvSyncDecodeError>();
        Must(Offer(packet));
        if (!WaitUntil([&] { return Count<AvSyncFrameDecoded>() + Count<AvSyncDecodeError>() > decoded + failed; }))
            throw std::runtime_error{"the frame was never decoded"};
        return Count<AvSyncDecodeError>() > failed ? Last<AvSyncDecodeError>().result : kOk;
    }

    Bytes Snapshot(uint32_t mode, const TAvSyncSnapshotRegion* region = nullptr)
    {
        TAvSyncPicture picture;
        Must(region ? AvSync_GetSnapshotRegion(handle, &picture, mode, region)
                    : AvSync_GetSnapshot(handle, &picture, mode));
        const Bytes bytes(picture.data, picture.data + picture.size);
        IgnoreResult(AvSync_FreeSnapshot(&picture));
        return bytes;
    }

    template <typename Event>
    int Count()
    {
        const std::lock_guard lock{lock_};
        return events_[Index<Event>()].first;
    }

    // The last event of its kind; one with default fields when there was none.
    template <typename Event>
    Event Last()
    {
        const std::lock_guard lock{lock_};
        // An entry without events holds the variant's first alternative, so get_if gives null for
        // the other kinds.
        const auto* last = std::get_if<Event>(&events_[Index<Event>()].second);
        return last ? *last : Event{};
    }

    // Counts from the channel's creation, not from this call, so earlier events are included.
    template <typename Event>
    bool Await(int count = 1)
    {
        return WaitUntil([&] { return Count<Event>() >= count; });
    }

    HAvSyncChannel handle = nullptr;

private:
    HAvSync engine_;
    std::mutex lock_;
    template <typename Event>
    static constexpr size_t Index()
    {
        return AvSyncEvent{Event{}}.index();
    }

    std::map<size_t, std::pair<int, AvSyncEvent>> events_;
};

} // namespace korvane::test
