#include "avsync/channel.h"

#include "foundation/packet/codec_table.h"

#include <utility>

namespace korvane {
namespace {

constexpr size_t kFirstRecordBytes = 10240;
constexpr size_t kRecordSlack = 100; // zeros behind the payload, for decoders that read ahead
constexpr size_t kRecordHeadroom = 51200;
constexpr uint64_t kLargestPacket = 64 << 20;
// A record gives back its memory when that exceeds this multiple of what the recent frames needed, so that one
// outsized frame, such as damaged data makes, does not hold its memory for the channel's life.
constexpr size_t kSpareFactor = 2;

constexpr uint32_t kFreeRecordWaitMs = 16;
constexpr uint32_t kFreeRecordAfterFlushWaitMs = 500;

// A callback may be waiting for the very thread that stops its channel, so a stop waits only this long for it.
constexpr uint32_t kCallbackWaitMs = 500;

AvSyncMediaKind MediaKindOf(CodecId codec)
{
    // The dummy identifiers, and numbers that no codec has, are neither.
    const std::optional<CodecKind> kind = CodecKindOf(codec);
    if (!kind)
        return AvSyncMediaKind::None;
    return *kind == CodecKind::Video ? AvSyncMediaKind::Video : AvSyncMediaKind::Audio;
}

ChannelOptions OptionsFrom(const TAvSyncChannelParam& param, const EngineParam& engine)
{
    ChannelOptions options;
    options.callbacks.onEvent = engine.onEvent;
    options.style.onDraw = engine.onDraw;
    options.style.borderMode = param.borderMode;
    options.style.borders = param.borders;
    const auto take = [&](uint32_t bit, auto& field, auto value) {
        if (param.mask & bit)
            field = value;
    };
    take(kAvSyncParamEventCallback, options.callbacks.onEvent, param.onEvent);
    take(kAvSyncParamEventContext, options.callbacks.eventContext, param.eventContext);
    take(kAvSyncParamDrawCallback, options.style.onDraw, param.onDraw);
    take(kAvSyncParamDrawContext, options.style.drawContext, param.drawContext);
    take(kAvSyncParamLeftMargin, options.style.margins.left, param.margins.left);
    take(kAvSyncParamRightMargin, options.style.margins.right, param.margins.right);
    take(kAvSyncParamTopMargin, options.style.margins.top, param.margins.top);
    take(kAvSyncParamBottomMargin, options.style.margins.bottom, param.margins.bottom);
    take(kAvSyncParamDisplayOn, options.displayOn, param.displayOn);
    take(kAvSyncParamMotionFrames, options.motionFrames, param.motionFrames);
    take(kAvSyncParamAlertColor, options.alertColor, param.alertColor);
    take(kAvSyncParamNormalColor, options.normalColor, param.normalColor);
    return options;
}

} // namespace

Result TAvSyncChannel::Open(const TAvSyncChannelParam& param)
{
    if (param.borderMode && !(engine_.Flags() & kAvSyncAllowBorderMode))
        return kErrBadArgument;
    options_ = OptionsFrom(param, engine_.Param());
    if (param.mask & kAvSyncParamBackground) {
        if (!param.background)
            return kErrNullArgument;
        // A background that cannot be read leaves the one there is.
        IgnoreResult(SetBackground(engine_.Screens().ReadBitmap(param.background), true));
    }
    for (VideoRecord& record : records_) {
        if (!record.bytes.Reserve(kFirstRecordBytes))
            return kErrOutOfMemory;
        free_.Send(&record);
    }
    if (SoundOutput* sound = engine_.Sound()) {
        audio_ = std::make_unique<AudioStream>(*sound, engine_.Param().audioFocus, clock_,
                                               [this] { BoundThread().wake.Set(); });
        // Without sound output there is no volume to set.
        IgnoreResult(audio_->SetVolume(param.mask & kAvSyncParamVolume ? param.volume : kAvSyncFullVolume));
        audio_->SetOutput(!(param.mask & kAvSyncParamAudioOn) || param.audioOn);
    }
    return engine_.Screens().CreateView(
        param.window, [this] { RequestRepaint(); }, view_);
}

ChannelOptions TAvSyncChannel::Options() const
{
    const Lock lock{lock_};
    return options_;
}

void TAvSyncChannel::RequestRepaint()
{
    repaint_ = true;
    BoundThread().wake.Set();
}

void TAvSyncChannel::Start(uint32_t flags)
{
    const Lock startStopLock{startStopLock_};
    if (audio_)
        audio_->Start();
    const Lock decodeLock{decodeLock_};
    ForgetPicture();
    const Lock lock{lock_};
    ++run_;
    FlushVideo();
    clock_.Reset();
    keyFrames_ = 0;
    fed_ = firstPictureSent_ = false;
    started_ = true;
    startMs_ = OSTime_GetTickMs();
    if (flags & kAvSyncStartWaiting)
        state_ = PlayState::Connecting;
}

void TAvSyncChannel::Stop()
{
    AvSyncMediaMode mode;
    {
        const Lock startStopLock{startStopLock_};
        if (audio_)
            audio_->Stop();
        const Lock lock{lock_};
        ++run_;
        FlushVideo();
        started_ = fed_ = false;
        mode = std::exchange(mode_, AvSyncMediaMode::None);
        if (state_ != PlayState::Blank)
            state_ = state_ == PlayState::Connecting ? PlayState::Blank : PlayState::Presenting;
    }
    // The thread that visits the channel is not in a visit of it while it stops it; any other thread may be.
    if (!BoundThread().thread.IsCurrent()) {
        const Lock lock{lock_};
        const uint32_t visit = visits_;
        visitEnded_.Wait(lock_, kCallbackWaitMs, [&] { return visit % 2 == 0 || visits_ != visit; });
    }
    if (audio_ && engine_.FoundSound())
        Options().callbacks.Send(AvSyncSoundStopped{mode});
}

// Under the decode lock.
void TAvSyncChannel::ForgetPicture()
{
    decoder_.Close();
    pictureSerial_ = 0;
}

// Under the channel lock.
void TAvSyncChannel::FlushVideo()
{
    while (TakeQueued())
        ;
}

// Under the channel lock.
bool TAvSyncChannel::TakeQueued()
{
    const std::optional<VideoRecord*> record = queued_.Receive(0);
    if (!record)
        return false;
    if ((*record)->jumps)
        clock_.NoteVideoJump(mode_);
    keyFramesQueued_ -= (*record)->IsKeyFrame();
    free_.Send(*record);
    return true;
}

// Under the channel lock. The frames before the next key frame that has come depend on a broken picture; while none
// has come, nothing but a key frame is taken in.
void TAvSyncChannel::WaitForKeyFrame()
{
    for (std::optional<VideoRecord*> next; (next = queued_.Peek()) && !(*next)->IsKeyFrame();)
        TakeQueued();
    keyFrames_ = keyFramesQueued_;
}

Result TAvSyncChannel::Input(const MediaFrame& frame)
{
    const AvSyncMediaKind kind = MediaKindOf(frame.header.codec);
    std::unique_lock lock{lock_};
    const AvSyncMediaMode mode = mode_;
    if (mode == AvSyncMediaMode::None)
        return kAvSyncErrNoMediaMode;
    if (!started_)
        return kAvSyncErrNotStarted;
    fed_ = true;
    if (frame.header.PacketSize() > kLargestPacket || frame.bytes.size() < frame.header.PacketSize())
        return kErrBadArgument;

    if (mode == AvSyncMediaMode::Audio && state_ == PlayState::Connecting)
        state_ = PlayState::Presenting;
    if (kind == AvSyncMediaKind::Audio) {
        if (mode != AvSyncMediaMode::Audio && mode != AvSyncMediaMode::AudioVideo)
            return kAvSyncErrMediaRefused;
        const ChannelCallbacks callbacks = options_.callbacks;
        lock.unlock();
        return audio_ && engine_.FoundSound() ? audio_->Input(frame, mode, callbacks) : kOk;
    }
    if (mode == AvSyncMediaMode::Audio)
        return kAvSyncErrMediaRefused;
    if (kind == AvSyncMediaKind::None)
        return kAvSyncErrUnknownMedia;
    if (!frame.header.IsKey() && keyFrames_ == 0)
        return kOk;

    const AvSyncFullQueue fullQueue = options_.fullQueue;
    const uint32_t run = run_;
    lock.unlock();
    return InputVideo(frame, fullQueue, run);
}

Result TAvSyncChannel::InputVideo(const MediaFrame& frame, AvSyncFullQueue fullQueue, uint32_t run)
{
    VideoRecord* record = nullptr;
    if (const Result result = TakeFreeRecord(frame.header.IsKey(), fullQueue, record); !record)
        return result;
    const ByteView packet = frame.bytes.first(static_cast<size_t>(frame.header.PacketSize()));
    if (record->bytes.Capacity() > mostRecordBytes_.load(std::memory_order_relaxed))
        record->bytes.Reset();
    if (!record->bytes.Reserve(packet.size() + kRecordSlack, kRecordHeadroom)) {
        free_.SendUrgent(record);
        return kErrOutOfMemory;
    }
    MemOps().Copy(record->bytes.Data(), packet.data(), packet.size());
    MemOps().Set(record->bytes.Data() + packet.size(), 0, kRecordSlack);
    record->header = frame.header;

    const Lock lock{lock_};
    recentFrames_.Note(packet.size() + kRecordSlack);
    mostRecordBytes_ = kSpareFactor * (recentFrames_.Value() + kRecordHeadroom);
    if (run != run_) {
        free_.SendUrgent(record);
        return kAvSyncErrNotStarted;
    }
    if (record->IsKeyFrame()) {
        keyFrames_ = std::max(keyFrames_ + 1, 1u);
        ++keyFramesQueued_;
    }
    record->jumps = clock_.NoteVideoQueued(record->Time());
    queued_.Send(record);
    BoundThread().wake.Set();
    return kOk;
}

// kOk without a record means that the frame is dropped on purpose.
Result TAvSyncChannel::TakeFreeRecord(bool keyFrame, AvSyncFullQueue fullQueue, VideoRecord*& record)
{
    record = free_.Receive(fullQueue == AvSyncFullQueue::Refuse ? 0 : kFreeRecordWaitMs).value_or(nullptr);
    const bool flush =
        fullQueue == AvSyncFullQueue::Flush || (fullQueue == AvSyncFullQueue::FlushForKeyFrame && keyFrame);
    if (!record && flush) {
        {
            const Lock lock{lock_};
            FlushVideo();
            keyFrames_ = 0;
        }
        if (!keyFrame)
            return kOk;
        record = free_.Receive(kFreeRecordAfterFlushWaitMs).value_or(nullptr);
    }
    return record ? kOk : kAvSyncErrQueueFull;
}

} // namespace korvane
