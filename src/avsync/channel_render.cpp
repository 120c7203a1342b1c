#include "avsync/avsync.h"
#include "avsync/channel.h"
#include "avsync/motion.h"

#include <ctime>
#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kRefreshMs = 250;

// The clock of the sound moves in steps, so a waiting frame is looked at again this often.
constexpr uint32_t kWaitingFrameMs = 10;

void SendMotion(const ChannelCallbacks& callbacks, const MotionWindows& windows)
{
    static_assert(kMotionWindowCount == std::tuple_size_v<decltype(AvSyncMotion::levels)>);
    AvSyncMotion motion;
    for (size_t i = 0; i < kMotionWindowCount; ++i) {
        motion.levels[i] = windows[i].present ? windows[i].level : 0;
        motion.alerting[i] = windows[i].present && windows[i].alert;
    }
    callbacks.Send(motion);
}

} // namespace

// The decoder's picture, for as long as it stays the same one. The decode lock is held only while pixels are written,
// so the draw callback runs without it.
class TAvSyncChannel::ShownPicture final : public PictureSource {
public:
    // Under the decode lock.
    explicit ShownPicture(TAvSyncChannel& channel)
        : channel_{channel},
          serial_{channel.pictureSerial_},
          size_{channel.decoder_.Picture().width, channel.decoder_.Picture().height}
    {}

    Size Extent() const override { return size_; }
    uint64_t Serial() const override { return serial_; }

    Result WriteTo(const PixelBuffer& target) const override
    {
        const Lock lock{channel_.decodeLock_};
        if (channel_.pictureSerial_ != serial_)
            return kAvSyncErrNoTarget;
        return channel_.decoder_.Converter().Convert(channel_.decoder_.Picture(), target);
    }

private:
    TAvSyncChannel& channel_;
    const uint64_t serial_;
    const Size size_;
};

uint32_t TAvSyncChannel::Render()
{
    const Visit visit = BeginVisit();
    const std::unique_ptr<TAvSyncChannel, decltype([](TAvSyncChannel* self) { self->EndVisit(); })> end{this};
    if (audio_) {
        audio_->SendNotices(visit.mode, visit.options.callbacks);
        // Sound that fell behind, as after a stall of the host or the device, would stay behind for good.
        if (visit.mode == AvSyncMediaMode::AudioVideo)
            audio_->DropBefore(visit.frame ? std::optional{visit.frame->Time()} : clock_.ShownTime());
    }
    if (visit.frame) {
        Present(visit);
        return 0;
    }
    if (const bool damaged = repaint_.exchange(false); RefreshIsDue(visit) || damaged)
        Paint(visit, damaged);
    return visit.restMs;
}

TAvSyncChannel::Visit TAvSyncChannel::BeginVisit()
{
    const uint32_t engineFlags = engine_.Flags();
    const Lock lock{lock_};
    ++visits_;
    if (state_ == PlayState::Paused && mode_ == AvSyncMediaMode::Audio)
        state_ = PlayState::Presenting;
    Visit visit{options_, OSTime_GetTickMs(), run_, started_, mode_, state_};
    visit.options.decode.standardH263 = engineFlags & kAvSyncStandardH263;
    if (!Codecs().renderHooks)
        visit.options.style.onDraw = nullptr;
    if (keyFrames_ == 0)
        FlushVideo();

    VideoRecord* next = queued_.Peek().value_or(nullptr);
    if (!next)
        return visit;
    const bool noSoundToFollow = mode_ == AvSyncMediaMode::AudioVideo && (!audio_ || audio_->Undecodable());
    const bool unpaced = options_.unpaced || (engineFlags & kAvSyncUnpacedVideo) || noSoundToFollow;
    const bool backlog = queued_.Count() > 1;
    // A full queue holds its feeder back, and with it the sound that comes on the same connection, so that the stream
    // would stay as late as the queue is long, as after a stall of the machine. Its pictures are shown until it has
    // room again, and the sound that then arrives at once finds its own queue full and catches up too.
    const bool full = queued_.Count() >= kVideoRecords - 1;
    const uint32_t dueIn =
        unpaced || full ? 0 : clock_.DueIn(next->Time(), mode_, visit.nowMs, engine_.Param().audioLatencyMs, backlog);
    if (dueIn > 0) {
        visit.restMs = dueIn == kWaitForever ? dueIn : std::min(dueIn, kWaitingFrameMs);
        return visit;
    }
    visit.frame = *queued_.Receive(0);
    keyFramesQueued_ -= visit.frame->IsKeyFrame();
    if (next->jumps)
        clock_.NoteVideoJump(mode_);
    return visit;
}

void TAvSyncChannel::EndVisit()
{
    const Lock lock{lock_};
    ++visits_;
    visitEnded_.NotifyAll();
}

void TAvSyncChannel::Present(const Visit& visit)
{
    const ChannelOptions& options = visit.options;
    const ChannelCallbacks& callbacks = options.callbacks;
    const bool inPeriod = InDisplayPeriod(visit);
    Size size;
    bool refused = false;
    if (const Result result = Decode(visit, size, refused); result != kOk) {
        if (Failed(result) && result != kAvSyncErrNoPictureYet && result != kAvSyncErrNotStarted)
            callbacks.Send(AvSyncDecodeError{AvSyncMediaKind::Video, result, refused});
        return;
    }

    Visit shown = visit;
    bool first = false, stepped = false;
    {
        const Lock lock{lock_};
        if (run_ != visit.run)
            return;
        // A frame that was already on its way when the channel was paused does not end the pause.
        if (keyFrames_ > 0) {
            stepped = state_ == PlayState::Paused;
            state_ = PlayState::Presenting;
            first = !std::exchange(firstPictureSent_, true);
        }
        shown.state = state_;
        clock_.NotePresented(visit.frame->Time(), visit.nowMs);
    }
    // The sound of the pause, which the server may have sent on, is not heard with the pictures that follow it.
    if (stepped && audio_)
        audio_->DropSteppedOver();

    const FrameHeader& frame = visit.frame->header;
    const bool resized = std::exchange(reportedSize_, size) != size;
    if (resized)
        callbacks.Send(AvSyncPictureSize{size.width, size.height});
    callbacks.Send(AvSyncFrameDecoded{!frame.trailingFlag, &frame});
    if (callbacks.WantsPictures() && (inPeriod || !options.periodHoldsHook))
        DeliverPicture(options, frame, size);
    if (first)
        callbacks.Send(AvSyncFirstPicture{});
    if (options.motionEvents)
        SendMotion(callbacks, frame.motion);

    if (const bool damaged = repaint_.exchange(false); damaged || (options.displayOn && inPeriod))
        Paint(shown, damaged || resized || shown.state != visit.state);
}

// On success the frame has become the current one; otherwise it is back in the pool.
Result TAvSyncChannel::Decode(const Visit& visit, Size& size, bool& refused)
{
    VideoRecord* record = visit.frame;
    const Lock decodeLock{decodeLock_};
    if (const Lock lock{lock_}; run_ != visit.run) {
        free_.SendUrgent(record);
        return kAvSyncErrNotStarted;
    }
    const Result result =
        decoder_.Decode(record->header.codec, record->IsKeyFrame(), record->Payload(), visit.options.decode);
    refused = Failed(result) && decoder_.Refused();
    if (result == kOk) {
        std::swap(record, current_);
        pictureSerial_ = PictureSource::NextSerial();
        size = {decoder_.Picture().width, decoder_.Picture().height};
    } else if (!decoder_.HasPicture()) {
        pictureSerial_ = 0;
    }

    const Lock lock{lock_};
    // Within the first group of pictures, whatever follows a frame that failed depends on a broken picture: the
    // channel waits for the next key frame, as it did for the first, unless that has come already.
    if (Failed(result) && result != kAvSyncErrNoPictureYet && keyFrames_ - keyFramesQueued_ == 1)
        WaitForKeyFrame();
    if (record)
        free_.SendUrgent(record);
    return result;
}

bool TAvSyncChannel::InDisplayPeriod(const Visit& visit)
{
    const uint32_t period = visit.options.displayPeriod;
    periodCounter_ = period <= 1 || clock_.Lags(visit.nowMs) ? 0 : (periodCounter_ + 1) % period;
    return periodCounter_ == 0;
}

void TAvSyncChannel::DeliverPicture(const ChannelOptions& options, const FrameHeader& frame, Size size)
{
    AvSyncImageFormat format = options.hookFormat;
    for (const bool mayRequest : {true, false}) {
        ByteSpan buffer = options.callbacks.pictureBuffer;
        size_t written = 0;
        {
            const Lock lock{decodeLock_};
            if (pictureSerial_ == 0 || (!buffer.data() && !BoundThread().hookBuffer.Reserve(MostImageBytes(format))))
                return;
            if (!buffer.data())
                buffer = BoundThread().hookBuffer.Span();
            if (Failed(WriteImage(format, options.jpegQuality, buffer, written)))
                return;
        }
        AvSyncHookPicture record{.data = buffer.data(),
                                 .size = static_cast<uint32_t>(written),
                                 .frame = &frame,
                                 .width = static_cast<uint32_t>(size.width),
                                 .height = static_cast<uint32_t>(size.height),
                                 .format = format,
                                 .mayRequest = mayRequest};
        options.callbacks.Deliver(&record);
        if (!record.requested || record.format == format)
            return;
        format = record.format;
    }
}

// Whether a window without new pictures has a caption or an animation to move on.
bool TAvSyncChannel::RefreshIsDue(const Visit& visit)
{
    if (!visit.started || !visit.options.displayOn)
        return false;
    if (visit.state == PlayState::Connecting || visit.state == PlayState::Paused) {
        // Not straight after the start: the first picture usually comes sooner, and the last one need not flash black.
        const Lock lock{lock_};
        return std::min(visit.nowMs - lastRefreshMs_, OSTime_GetTickMs() - startMs_) >= kRefreshMs;
    }
    if (visit.mode != AvSyncMediaMode::Audio)
        return false;
    const std::array<int64_t, 2> seconds{clock_.SoundSeconds(), std::time(nullptr)};
    return std::exchange(paintedSeconds_, seconds) != seconds;
}

void TAvSyncChannel::Paint(const Visit& visit, bool damaged)
{
    const ChannelOptions& options = visit.options;
    if (visit.nowMs - lastRefreshMs_ >= kRefreshMs) {
        lastRefreshMs_ = visit.nowMs;
        ++refreshCounter_;
    }
    Scene scene{.style = options.style,
                .counter = refreshCounter_,
                .buffering = visit.state == PlayState::Paused,
                .damaged = damaged || !visit.frame};

    std::optional<ShownPicture> picture;
    if (visit.state == PlayState::Connecting) {
        scene.kind = SceneKind::Connecting;
    } else if (visit.started && visit.mode == AvSyncMediaMode::Audio) {
        scene.kind = SceneKind::AudioOnly;
        scene.seconds = clock_.SoundSeconds();
    } else if (const Lock lock{decodeLock_}; visit.state != PlayState::Blank && pictureSerial_ != 0) {
        scene.kind = SceneKind::Picture;
        scene.picture = &picture.emplace(*this);
        scene.seconds = current_->header.seconds;
        if (options.motionFrames)
            scene.motion = MotionFramesOf(current_->header, picture->Extent(), options.alertColor, options.normalColor);
    } else if (options.background) {
        scene.kind = SceneKind::Picture;
        scene.picture = options.background.get();
        scene.style = {.bare = true};
    }
    // Without waking the thread: the next attempt can wait for its next pass.
    if (Failed(view_->Paint(scene)))
        repaint_ = true;
}

} // namespace korvane
