#include "avsync/engine.h"

#include "avsync/channel.h"
#include "avsync/channel_list.h"

namespace korvane {
namespace {

// Frames and repaint requests wake the render thread; this is for captions, and for the watch on the desktop.
constexpr uint32_t kIdleMs = 64;

constexpr uint32_t kVersionMajorMask = 0xFF00FF;
constexpr uint32_t kVersionMinorMask = 0xFF00;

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
    : platform_{std::move(platform)}, param_{param}, flags_{param.flags}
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
    wake_.Set();
    renderThread_.Join();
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
    if (!renderThread_.Start([this] { platform_->HostRenderThread([this] { RenderLoop(); }); }))
        return kAvSyncErrRenderThread;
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
    wake_.Set();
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
    const bool gdi = channel->RenderMode() != EAvSyncRenderMode::DirectDraw;
    const HAvSyncChannel created = channel.get();
    if (!ChannelList_Add(this, channel))
        return kAvSyncErrTooManyChannels;
    handle = created;
    wake_.Set();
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

void TAvSyncEngine::RenderLoop()
{
    while (!exiting_) {
        uint32_t restMs = kIdleMs;
        CatchOutOfMemory([&] {
            restMs = RenderPass();
            return kOk;
        });
        if (restMs > 0)
            wake_.Wait(restMs);
    }
}

// Gives each channel one frame's worth of attention. Returns how long the thread may then rest.
uint32_t TAvSyncEngine::RenderPass()
{
    const bool repaintAll = display_->Watch(OSTime_GetTickMs());
    uint32_t restMs = kIdleMs;
    ChannelHandles room;
    for (const HAvSyncChannel handle : ChannelList_Get(this, room)) {
        const ChannelUse channel{handle};
        if (!channel)
            continue;
        if (repaintAll)
            channel->RequestRepaint();
        restMs = std::min(restMs, channel->Render());
    }
    return restMs;
}

} // namespace korvane
