#include "avsync/engine.h"

#include "avsync/channel.h"
#include "avsync/channel_list.h"

#include <thread>

namespace korvane {
namespace {

// Frames and repaint requests wake the render thread; this is for captions, and for the watch on the desktop.
constexpr uint32_t kIdleMs = 64;

constexpr uint32_t kVersionMajorMask = 0xFF00FF;
constexpr uint32_t kVersionMinorMask = 0xFF00;

// What a channel that shares its thread costs the others is the time of its visits, so there are no more threads than
// processors.
size_t ProcessorCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

enum class CreatedWith { DirectDraw = 1, Gdi = 2 };

bool AcceptsVersion(uint32_t version)
{
    return (version & kVersionMajorMask) == (kAvSyncVersion & kVersionMajorMask) &&
           (version & kVersionMinorMask) <= (kAvSyncVersion & kVersionMinorMask);
}

} // namespace

Result AvSync_InitialOn(std::unique_ptr<Platform> platform, HAvSync* engine, const EngineParam& param)
{
    if (!engine)
        return kErrNullArgument;
    if (!AcceptsVersion(param.version))
        return kErrBadVersion;
    constexpr uint32_t kContradiction = kAvSyncGdi | kAvSyncDirectDrawRequired;
    if (!(param.flags & kAvSyncNoDisplay) && (!param.host || (param.flags & kContradiction) == kContradiction))
        return kErrBadArgument;
    return CatchOutOfMemory([&] {
        auto created = std::make_unique<TAvSyncEngine>(std::move(platform), param);
        const Result result = created->Start();
        if (!Failed(result))
            *engine = created.release();
        return result;
    });
}

TAvSyncEngine::TAvSyncEngine(std::unique_ptr<Platform> platform, const EngineParam& param)
    : platform_{std::move(platform)},
      param_{param},
      flags_{param.flags},
      mostRenderThreads_{std::min(ProcessorCount(), kMostRenderThreads)}
{
    OSThread_SystemInitial();
    OSTime_Initial();
}

TAvSyncEngine::~TAvSyncEngine()
{
    ChannelHandles room;
    for (const HAvSyncChannel channel : ChannelList_Get(this, room))
        DeleteChannel(channel);
    exiting_ = true;
    for (size_t i = 0; i < renderThreadCount_; ++i) {
        renderThreads_[i]->wake.Set();
        renderThreads_[i]->thread.Join();
    }
    OSThread_SystemRelease();
}

Result TAvSyncEngine::Start()
{
    platform_->BindLibraries();
    platform_->HoldTimerPeriod(flags_ & kAvSyncTimerPeriod);
    if (flags_ & kAvSyncNoDisplay)
        return kOk;
    if (const Result result = platform_->OpenDisplay(param_.host, flags_, display_); Failed(result))
        return result;
    if (Codecs().audioModule)
        sound_ = platform_->OpenSound(param_.host);
    renderThreads_[0] = std::make_unique<RenderThread>();
    if (!StartRenderThread(*renderThreads_[0]))
        return kAvSyncErrRenderThread;
    renderThreadCount_ = 1;
    return sound_ ? kOk : kAvSyncNoAudioDevice;
}

uint32_t TAvSyncEngine::Flags() const
{
    return flags_ | (display_ && display_->GdiOnly() ? uint32_t{kAvSyncGdi} : 0);
}

Result TAvSyncEngine::SetFlags(uint32_t flags)
{
    const Lock lock{flagsLock_};
    flags = (flags_ & kAvSyncStartUpFlags) | (flags & ~kAvSyncStartUpFlags);
    if (const Result result = display_ ? display_->SetFlags(flags) : kOk; Failed(result))
        return result;
    platform_->HoldTimerPeriod(flags & kAvSyncTimerPeriod);
    flags_ = flags;
    WakeAll();
    return kOk;
}

Result TAvSyncEngine::CreateChannel(const TAvSyncChannelParam& param, HAvSyncChannel& handle)
{
    if (!display_)
        return kAvSyncErrNoDisplay;
    auto channel = std::make_unique<TAvSyncChannel>(*this);
    if (const Result result = channel->Open(param); Failed(result))
        return result;
    const ChannelCallbacks callbacks = channel->Options().callbacks;
    Event& wake = channel->BoundThread().wake; // which outlives the channel
    const bool gdi = channel->RenderMode() != EAvSyncRenderMode::DirectDraw;
    const HAvSyncChannel created = channel.get();
    if (!ChannelList_Add(this, channel))
        return kAvSyncErrTooManyChannels;
    handle = created;
    wake.Set();
    callbacks.Send(EAvSyncEvent::ChannelCreated, gdi ? CreatedWith::Gdi : CreatedWith::DirectDraw);
    return kOk;
}

Result TAvSyncEngine::DeleteChannel(HAvSyncChannel handle)
{
    const std::unique_ptr<TAvSyncChannel> channel =
        ChannelList_Remove(this, handle, [this] { platform_->ServeSentMessages(); });
    if (!channel)
        return kErrNullArgument;
    channel->Stop();
    return kOk;
}

std::shared_ptr<const StillPicture> TAvSyncEngine::ShareBackground(std::shared_ptr<const StillPicture> picture)
{
    const Lock lock{backgroundLock_};
    std::erase_if(backgrounds_, [](const auto& known) { return known.expired(); });
    for (const auto& known : backgrounds_) {
        if (auto shared = known.lock(); shared && shared->LooksLike(*picture))
            return shared;
    }
    backgrounds_.push_back(picture);
    return picture;
}

void TAvSyncEngine::WakeAll()
{
    const Lock lock{threadLock_};
    for (size_t i = 0; i < renderThreadCount_; ++i)
        renderThreads_[i]->wake.Set();
}

RenderThread& TAvSyncEngine::BindChannel()
{
    const Lock lock{threadLock_};
    const size_t count = renderThreadCount_;
    RenderThread* least = renderThreads_[0].get();
    for (size_t i = 1; i < count; ++i) {
        if (renderThreads_[i]->channels < least->channels)
            least = renderThreads_[i].get();
    }
    // Without a thread to spare, channels share the least loaded one.
    if (least->channels > 0 && count < mostRenderThreads_) {
        auto added = std::make_unique<RenderThread>();
        if (StartRenderThread(*added)) {
            least = added.get();
            renderThreads_[count] = std::move(added);
            renderThreadCount_ = count + 1;
        }
    }
    ++least->channels;
    least->wake.Set();
    return *least;
}

void TAvSyncEngine::UnbindChannel(RenderThread& thread)
{
    const Lock lock{threadLock_};
    --thread.channels;
}

bool TAvSyncEngine::StartRenderThread(RenderThread& thread)
{
    return thread.thread.Start(
        [this, &thread] { platform_->HostRenderThread([this, &thread] { RenderLoop(thread); }); });
}

void TAvSyncEngine::RenderLoop(RenderThread& thread)
{
    while (!exiting_) {
        uint32_t restMs = kIdleMs;
        CatchOutOfMemory([&] {
            restMs = RenderPass(thread);
            return kOk;
        });
        if (restMs > 0)
            thread.wake.Wait(restMs);
    }
}

// Gives each of the thread's channels one frame's worth of attention. Returns how long the thread may then rest.
uint32_t TAvSyncEngine::RenderPass(RenderThread& thread)
{
    const bool watchesDesktop = &thread == renderThreads_[0].get();
    if (watchesDesktop && display_->Watch(OSTime_GetTickMs()))
        RepaintAll();
    // A thread that has lost its channels waits for the next one; the first watches the desktop all the same.
    uint32_t restMs = watchesDesktop ? kIdleMs : kWaitForever;
    ChannelHandles room;
    for (const HAvSyncChannel handle : ChannelList_Get(this, room, &thread)) {
        const ChannelUse channel{handle};
        if (channel)
            restMs = std::min(restMs, std::min(kIdleMs, channel->Render()));
    }
    return restMs;
}

// Each channel is painted on its own thread's next pass.
void TAvSyncEngine::RepaintAll()
{
    ChannelHandles room;
    for (const HAvSyncChannel handle : ChannelList_Get(this, room)) {
        if (const ChannelUse channel{handle})
            channel->RequestRepaint();
    }
}

} // namespace korvane
