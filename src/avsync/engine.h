// The engine behind HAvSync: the display, the sound device, and the render thread that visits every channel.
#pragma once

#include "avsync/picture/mem_ops.h"
#include "avsync/platform.h"
#include "foundation/os/os.h"

namespace korvane {

struct TAviRecSettings;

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
    SoundOutput* Sound() { return sound_.get(); } // null without a sound device

    // Set it when a channel has work for the render thread.
    Event& Wake() { return wake_; }
    bool OnRenderThread() const { return renderThread_.IsCurrent(); }
    // Where the render thread writes hook pictures. Nothing else uses it, so a hook may read it without a lock.
    MemBlock& HookBuffer() { return hookBuffer_; }

    // The same picture, or an equal one that another channel already shows.
    std::shared_ptr<const StillPicture> ShareBackground(std::shared_ptr<const StillPicture> picture);

    // The AVI bridge keeps its settings here, from AvSync_BindAviRecorder on.
    std::unique_ptr<TAviRecSettings, void (*)(TAviRecSettings*)> aviSettings{nullptr, nullptr};

private:
    void RenderLoop();
    uint32_t RenderPass();

    const std::unique_ptr<Platform> platform_;
    const EngineParam param_;
    std::atomic<uint32_t> flags_;
    CritSec flagsLock_; // one change at a time
    std::unique_ptr<Display> display_;
    std::unique_ptr<SoundOutput> sound_;
    MemBlock hookBuffer_;

    CritSec backgroundLock_;
    std::vector<std::weak_ptr<const StillPicture>> backgrounds_;

    Event wake_;
    std::atomic<bool> exiting_{false};
    Thread renderThread_;
};

} // namespace korvane
