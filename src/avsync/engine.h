// The engine behind HAvSync: the display, the sound device, and the render threads that visit the channels.
//
// The sound device is tried when a channel first asks for sound, or somebody asks whether there is one, not at the
// start: trying it loads the system's sound driver, whose thread then stays for the life of the process, and most
// cameras send pictures alone.
//
// Each channel is bound to one render thread, which alone visits it, so that a channel never runs two visits at once
// while channels on different threads decode at the same time. The first thread starts with the first channel and
// also watches the desktop. A thread that keeps a processor busy for more than 35 % of its time, twice in a row, hands
// channels over, between its passes, to a thread with time to spare or to a new one, up to one thread for each
// processor: streams that are cheap to show share one thread, and large ones spread over the processors. One that is
// far from crowded hands its channels back to the first if they fit there. A thread that has had no channel for the
// engine's rest time ends, the first one only when the engine has no channel at all, and the next channel bound or
// handed to it starts it again.
#pragma once

#include "avsync/avi_bridge.h"
#include "avsync/picture/mem_ops.h"
#include "avsync/platform.h"
#include "foundation/os/os.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace korvane {

// One of the engine's render threads, with what is its own.
struct RenderThread {
    // Set it when a channel bound to this thread has work for it.
    Event wake;
    // Where this thread writes hook pictures. Nothing else uses it, so a hook may read it without a lock.
    MemBlock hookBuffer;
    // The share of its time that the thread kept a processor busy lately, in thousandths, with what was handed to it
    // since.
    std::atomic<uint32_t> load{0};
    uint32_t crowdedMeasures = 0; // in a row, up to the last; the thread's own
    size_t channels = 0;          // bound to it; under the engine's thread lock
    // Started and not yet decided to end; under the engine's thread lock. The thread decides only while it has no
    // channel, under that lock, so whoever binds or hands it one sees whether it must start it again.
    bool running = false;
    Thread thread;
};

// The engine's way to the sound device, which it opens on the first call that needs it. Any thread may call.
class DeferredSound final : public SoundOutput {
public:
    explicit DeferredSound(std::function<std::unique_ptr<SoundOutput>()> open) : open_{std::move(open)} {}

    // Tries the device once; false without one.
    bool Present();
    // Whether the device has been tried and found, without trying it.
    bool Found() const { return found_; }
    Result CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player) override;

private:
    const std::function<std::unique_ptr<SoundOutput>()> open_;
    std::once_flag tried_;
    std::unique_ptr<SoundOutput> device_;
    std::atomic<bool> found_{false};
};

struct TAvSyncEngine {
public:
    TAvSyncEngine(std::unique_ptr<Platform> platform, const EngineParam& param);
    // Deletes the channels that their owners left.
    ~TAvSyncEngine();
    Result Start();

    Result CreateChannel(const TAvSyncChannelParam& param, HAvSyncChannel& handle);
    Result DeleteChannel(HAvSyncChannel handle);

    uint32_t Flags() const;
    Result SetFlags(uint32_t flags);

    const EngineParam& Param() const { return param_; }
    Display& Screens() { return *display_; }
    // Null when the engine plays no sound at all; otherwise the device, opened when a player is first made.
    SoundOutput* Sound() { return sound_ ? &*sound_ : nullptr; }
    // Tries the device the first time it is asked.
    bool HasSound() { return sound_ && sound_->Present(); }
    // Whether a sound device has been found, without trying one.
    bool FoundSound() const { return sound_ && sound_->Found(); }

    // Every render thread makes a pass, as after a change of the engine's flags.
    void WakeAll();

    // A new channel's thread, the least loaded one. The channel gives it back when it ends.
    RenderThread& BindChannel();
    void UnbindChannel(RenderThread& thread);
    // Whether the thread runs, and so visits its channels; false only when the system had no thread to give.
    bool Runs(const RenderThread& thread) const;

    // The same picture, or an equal one that another channel already shows.
    std::shared_ptr<const StillPicture> ShareBackground(std::shared_ptr<const StillPicture> picture);

    // The AVI bridge keeps its settings here, from AvSync_BindAviRecorder on.
    AviRecSettingsOwner aviSettings;

private:
    // At most this many render threads, however many processors there are.
    static constexpr size_t kMostRenderThreads = 16;

    // What a thread measures of its visits, by itself.
    struct Measure {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::chrono::nanoseconds cpuStart = OSThread_CpuTime();
        std::chrono::steady_clock::duration busy{}; // the wall time of the visits
    };
    // What a measure found, at its end.
    struct Measured {
        std::chrono::steady_clock::duration period;
        std::chrono::steady_clock::duration busy;
        std::chrono::nanoseconds cpu; // the thread's processor time
    };

    // Under the thread lock: starts the thread unless it runs. False at the engine's end, or without a thread.
    bool RunRenderThread(RenderThread& thread);
    // Under the thread lock.
    bool HasChannels() const;
    // True when the thread, which has had nothing to do for the rest time, has ended its run.
    bool MayRenderThreadEnd(RenderThread& thread);
    void RenderLoop(RenderThread& thread);
    uint32_t RenderPass(RenderThread& thread, Measure& measure);
    void RepaintAll();
    // At the end of a measure: hands channels over while the thread is crowded.
    void Balance(RenderThread& thread, uint32_t load, const Measured& measured);
    // At the end of a measure that leaves the thread's channels where they are.
    void ForgetVisitTimes(RenderThread& thread);
    // At the end of a measure that finds the thread far from crowded: hands its channels to the first thread if they
    // fit there.
    void GatherOnFirst(RenderThread& thread, uint32_t load);
    // Where a channel that takes `share` of a thread could go from `from`; null when it is best left there.
    RenderThread* PlaceFor(const RenderThread& from, uint32_t fromLoad, uint32_t share);

    const std::unique_ptr<Platform> platform_;
    const EngineParam param_;
    std::atomic<uint32_t> flags_;
    CritSec flagsLock_; // one change at a time
    std::unique_ptr<Display> display_;
    std::optional<DeferredSound> sound_;

    CritSec backgroundLock_;
    std::vector<std::weak_ptr<const StillPicture>> backgrounds_;

    std::atomic<bool> exiting_{false}; // set under the thread lock, so that no thread starts after it
    const size_t mostRenderThreads_;
    mutable CritSec threadLock_; // the threads' channel counts and runs, and the list while it grows
    // Only ever grows, whether or not its threads run; the first one is the desktop's watch.
    std::array<std::unique_ptr<RenderThread>, kMostRenderThreads> renderThreads_;
    std::atomic<size_t> renderThreadCount_{0};
};

} // namespace korvane
