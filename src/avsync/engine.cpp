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

// A frame that falls due waits for the visits of the other channels on its thread, so a thread that keeps a processor
// busy for more than this share of its time, in thousandths, hands channels to others. The processor's time, not the
// wall time of the visits: a visit that waits for the display lock, or is preempted, leaves it to others.
constexpr uint32_t kCrowdedLoad = 350;
constexpr uint32_t kPermille = 1000;
// How long a thread measures its load before it judges it. Windows counts a thread's processor time in steps of some
// 10 ms, a fiftieth of this.
constexpr auto kMeasurePeriod = std::chrono::milliseconds{500};
// A thread is judged crowded only after this many crowded measures in a row, so that the one-off work of new channels
// (first pictures, changes of size, new surfaces) starts no thread that their steady work would not need.
constexpr uint32_t kCrowdedMeasures = 2;
// A thread whose channels would leave the first one below this load, with its own, hands them all to it: half of
// crowded, so that channels that were handed on for the load they made do not come back.
constexpr uint32_t kGatheringLoad = kCrowdedLoad / 2;

// More threads than processors would only take turns.
size_t ProcessorCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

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
        // Clean-up: nobody is left to hear of a failure.
        IgnoreResult(DeleteChannel(channel));
    {
        const Lock lock{threadLock_};
        exiting_ = true;
    }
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
        sound_.emplace([this] { return platform_->OpenSound(param_.host); });
    // Its thread starts with the first channel.
    renderThreads_[0] = std::make_unique<RenderThread>();
    renderThreadCount_ = 1;
    return kOk;
}

bool DeferredSound::Present()
{
    std::call_once(tried_, [this] {
        device_ = open_();
        found_ = device_ != nullptr;
    });
    return found_;
}

Result DeferredSound::CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player)
{
    return Present() ? device_->CreatePlayer(param, player) : kSoundErrNoDriver;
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
    if (!Runs(channel->BoundThread()))
        return kAvSyncErrRenderThread;
    if (const Result result = channel->Open(param); Failed(result))
        return result;
    const ChannelCallbacks callbacks = channel->Options().callbacks;
    Event& wake = channel->BoundThread().wake; // which outlives the channel
    const bool gdi = channel->RenderMode() != AvSyncRenderMode::DirectDraw;
    const HAvSyncChannel created = channel.get();
    if (!ChannelList_Add(this, channel))
        return kAvSyncErrTooManyChannels;
    handle = created;
    wake.Set();
    callbacks.Send(AvSyncChannelCreated{gdi});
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
    // Whenever there is a channel, the desktop is watched. A thread that has ended starts again only when a busy one
    // hands it channels, as when the engine started, so that channels which are cheap to show stay together.
    // Without a thread for the first, the channel is bound to it only to be refused.
    RenderThread* least = renderThreads_[0].get();
    if (RunRenderThread(*least)) {
        for (size_t i = 1; i < renderThreadCount_; ++i) {
            RenderThread& other = *renderThreads_[i];
            if (other.running &&
                std::pair{other.load.load(), other.channels} < std::pair{least->load.load(), least->channels})
                least = &other;
        }
    }
    ++least->channels;
    return *least;
}

void TAvSyncEngine::UnbindChannel(RenderThread& thread)
{
    const Lock lock{threadLock_};
    --thread.channels;
}

bool TAvSyncEngine::Runs(const RenderThread& thread) const
{
    const Lock lock{threadLock_};
    return thread.running;
}

bool TAvSyncEngine::RunRenderThread(RenderThread& thread)
{
    if (thread.running)
        return true;
    if (exiting_)
        return false;
    // The body of the last run has decided to end, under this lock, and is about to return without taking it.
    thread.thread.Join();
    thread.running = thread.thread.Start([this, &thread] {
        platform_->HostRenderThread([this, &thread] { RenderLoop(thread); });
        // Its pictures for hooks went with its channels: a hook reads them only during its call.
        thread.hookBuffer.Reset();
    });
    return thread.running;
}

bool TAvSyncEngine::HasChannels() const
{
    for (size_t i = 0; i < renderThreadCount_; ++i) {
        if (renderThreads_[i]->channels > 0)
            return true;
    }
    return false;
}

bool TAvSyncEngine::MayRenderThreadEnd(RenderThread& thread)
{
    const Lock lock{threadLock_};
    const bool watchesDesktop = &thread == renderThreads_[0].get();
    if (thread.channels > 0 || (watchesDesktop && HasChannels()))
        return false;
    thread.running = false;
    thread.load = 0;
    thread.crowdedMeasures = 0;
    return true;
}

void TAvSyncEngine::RenderLoop(RenderThread& thread)
{
    Measure measure;
    while (!exiting_) {
        uint32_t restMs = kIdleMs;
        // Without memory this pass is skipped; the next one tries again.
        IgnoreResult(CatchOutOfMemory([&] {
            restMs = RenderPass(thread, measure);
            if (const auto period = std::chrono::steady_clock::now() - measure.start; period >= kMeasurePeriod) {
                const Measured measured{period, measure.busy, OSThread_CpuTime() - measure.cpuStart};
                measure = {};
                const auto load = static_cast<uint32_t>(kPermille * measured.cpu / period);
                thread.load = load;
                thread.crowdedMeasures = load > kCrowdedLoad ? thread.crowdedMeasures + 1 : 0;
                if (thread.crowdedMeasures >= kCrowdedMeasures) {
                    Balance(thread, load, measured);
                } else {
                    ForgetVisitTimes(thread);
                    GatherOnFirst(thread, load);
                }
            }
            return kOk;
        }));
        if (restMs == kWaitForever) {
            // Nothing to visit: the thread ends unless a channel or a request comes within the rest time.
            if (!thread.wake.Wait(param_.renderThreadRestMs) && MayRenderThreadEnd(thread))
                return;
        } else if (restMs > 0) {
            thread.wake.Wait(restMs);
        }
    }
}

// Gives each of the thread's channels one frame's worth of attention. Returns how long the thread may then rest.
uint32_t TAvSyncEngine::RenderPass(RenderThread& thread, Measure& measure)
{
    const bool watchesDesktop = &thread == renderThreads_[0].get();
    if (watchesDesktop && display_->Watch(OSTime_GetTickMs()))
        RepaintAll();
    ChannelHandles room;
    const std::span<HAvSyncChannel> channels = ChannelList_Get(this, room, &thread);
    // A thread without channels waits for the next one. The first watches the desktop all the same while other threads
    // paint; with no channel anywhere nothing is painted, and its first pass after the rest catches up with the
    // desktop.
    ChannelHandles all;
    if (channels.empty() && (!watchesDesktop || ChannelList_Get(this, all).empty())) {
        thread.load = 0;
        measure = {};
        return kWaitForever;
    }
    uint32_t restMs = kIdleMs;
    for (const HAvSyncChannel handle : channels) {
        const ChannelUse channel{handle};
        if (!channel)
            continue;
        const auto begun = std::chrono::steady_clock::now();
        restMs = std::min(restMs, channel->Render());
        const auto spent = std::chrono::steady_clock::now() - begun;
        channel->NoteVisitTime(spent);
        measure.busy += spent;
    }
    return restMs;
}

void TAvSyncEngine::ForgetVisitTimes(RenderThread& thread)
{
    ChannelHandles room;
    for (const HAvSyncChannel handle : ChannelList_Get(this, room, &thread)) {
        if (const ChannelUse channel{handle})
            (void)channel->TakeVisitTime();
    }
}

void TAvSyncEngine::Balance(RenderThread& thread, uint32_t load, const Measured& measured)
{
    struct Share {
        uint32_t load;
        HAvSyncChannel channel;
    };
    // Only the thread's time is counted, not each visit's: each channel is given the thread's processor time in
    // proportion to the wall time of its visits.
    const auto busy = std::chrono::duration_cast<std::chrono::nanoseconds>(measured.busy);
    const auto cpu = std::min(measured.cpu, busy);
    const auto shareOf = [&](std::chrono::steady_clock::duration visits) -> uint32_t {
        if (busy.count() <= 0)
            return 0;
        const int64_t ofWallTime = kPermille * visits / measured.period;
        return static_cast<uint32_t>(ofWallTime * cpu.count() / busy.count());
    };
    std::array<Share, kAvSyncMaxChannels> shares;
    ChannelHandles room;
    size_t count = 0;
    for (const HAvSyncChannel handle : ChannelList_Get(this, room, &thread)) {
        if (const ChannelUse channel{handle})
            shares[count++] = {shareOf(channel->TakeVisitTime()), handle};
    }
    // The busiest go first, so that as few channels move as need to.
    std::sort(shares.begin(), shares.begin() + count, [](const Share& a, const Share& b) { return a.load > b.load; });
    for (size_t i = 0; i < count && load > kCrowdedLoad && count - i > 1; ++i) {
        const ChannelUse channel{shares[i].channel};
        if (!channel || shares[i].load == 0)
            continue;
        const Lock lock{threadLock_};
        if (RenderThread* to = PlaceFor(thread, load, shares[i].load)) {
            --thread.channels;
            ++to->channels;
            to->load += shares[i].load;
            channel->MoveTo(*to);
            load -= std::min(load, shares[i].load);
        }
    }
    thread.load = load;
    thread.crowdedMeasures = 0;
}

// The first thread runs in any case while there are channels, for the desktop's watch, so channels that have become
// cheap to show, or that are all that is left, go back to it, and their thread ends after its rest.
void TAvSyncEngine::GatherOnFirst(RenderThread& thread, uint32_t load)
{
    RenderThread& first = *renderThreads_[0];
    if (&thread == &first || first.load + load > kGatheringLoad)
        return;
    ChannelHandles room;
    for (const HAvSyncChannel handle : ChannelList_Get(this, room, &thread)) {
        const ChannelUse channel{handle};
        const Lock lock{threadLock_};
        if (!channel || !RunRenderThread(first))
            continue;
        --thread.channels;
        ++first.channels;
        channel->MoveTo(first);
    }
    first.load += load;
    thread.load = 0;
}

// Under the thread lock.
RenderThread* TAvSyncEngine::PlaceFor(const RenderThread& from, uint32_t fromLoad, uint32_t share)
{
    RenderThread* least = nullptr;
    for (size_t i = 0; i < renderThreadCount_; ++i) {
        RenderThread& other = *renderThreads_[i];
        if (&other != &from && (!least || other.load < least->load))
            least = &other;
    }
    if (least && least->load + share <= kCrowdedLoad && RunRenderThread(*least))
        return least;
    if (const size_t count = renderThreadCount_; count < mostRenderThreads_) {
        auto added = std::make_unique<RenderThread>();
        if (RunRenderThread(*added)) {
            renderThreads_[count] = std::move(added);
            renderThreadCount_ = count + 1;
            return renderThreads_[count].get();
        }
    }
    // With every processor taken, a channel moves only where the two threads end up more even.
    return least && share < fromLoad && least->load + share < fromLoad - share && RunRenderThread(*least) ? least
                                                                                                          : nullptr;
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
