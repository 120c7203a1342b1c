// The channel behind HAvSyncChannel: one stream's queue, decoders, clock and window.
//
// channel.cpp has its life and its input, channel_options.cpp its settings, channel_render.cpp what the render thread
// does with it, and snapshot.cpp its still pictures. docs/internals/engine.md gives the order of the locks.
#pragma once

#include "avsync/codec/image_writer.h"
#include "avsync/codec/picture_decoder.h"
#include "avsync/engine.h"
#include "avsync/sound/audio_stream.h"
#include "foundation/base/recent_peak.h"

namespace korvane {

inline constexpr uint32_t kDefaultJpegQuality = 10;

struct ChannelOptions {
    ChannelCallbacks callbacks;
    ViewStyle style;
    DecodeSettings decode;
    std::shared_ptr<const StillPicture> background;
    bool displayOn = true;
    bool motionFrames = false;
    bool motionEvents = false;
    bool unpaced = false;
    uint32_t alertColor = kAvSyncRed;
    uint32_t normalColor = kAvSyncGreen;
    AvSyncImageFormat hookFormat = AvSyncImageFormat::Iyuv;
    uint32_t jpegQuality = kDefaultJpegQuality;
    uint32_t displayPeriod = 1;
    bool periodHoldsHook = false;
    AvSyncFullQueue fullQueue = AvSyncFullQueue::Refuse;
};

struct TAvSyncChannel {
public:
    explicit TAvSyncChannel(TAvSyncEngine& engine) : engine_{engine}, renderThread_{&engine.BindChannel()} {}
    ~TAvSyncChannel() { engine_.UnbindChannel(BoundThread()); }
    TAvSyncChannel(const TAvSyncChannel&) = delete;
    TAvSyncChannel& operator=(const TAvSyncChannel&) = delete;
    Result Open(const TAvSyncChannelParam& param);

    // The one thread that visits the channel. Only that thread hands it to another, between two visits; a visit may
    // rely on it, and anyone else may only wake it.
    RenderThread& BoundThread() const { return *renderThread_; }
    // Under the engine's thread lock.
    void MoveTo(RenderThread& thread)
    {
        renderThread_ = &thread;
        thread.wake.Set();
    }
    // How long its visits took since the last time it was asked; its thread's own.
    void NoteVisitTime(std::chrono::steady_clock::duration spent) { visitTime_ += spent; }
    std::chrono::steady_clock::duration TakeVisitTime() { return std::exchange(visitTime_, {}); }

    void Start(uint32_t flags);
    void Stop();
    Result Input(const MediaFrame& frame);

    Result Configure(const TAvSyncChannelConfig& config);
    Result SetOption(const AvSyncChannelOption& option);
    AvSyncPresentedTimes PresentedTimes() const;
    ChannelOptions Options() const;
    AvSyncRenderMode RenderMode() const { return view_->RenderMode(); }
    void RequestRepaint();

    Result Snapshot(TAvSyncPicture& picture, uint32_t mode, const TAvSyncSnapshotRegion* region);

    // Its render thread's visit: presents one frame if one is due, or repaints. Returns how many milliseconds may pass
    // before the next visit.
    uint32_t Render();

private:
    static constexpr size_t kVideoRecords = 10;
    // The frames by which a record judges whether it has grown too large for the stream.
    static constexpr uint32_t kFramesRemembered = 256;

    enum class PlayState { Blank, Connecting, Presenting, Paused };

    // A received frame, with its own copy of the packet in a buffer that it keeps from frame to frame. It goes round:
    // free_, queued_, the render thread, current_.
    struct VideoRecord {
        FrameHeader header;
        MemBlock bytes;
        bool jumps = false; // its time does not follow from the frame before it

        MediaTime Time() const { return {header.seconds, header.milliseconds}; }
        bool IsKeyFrame() const { return header.IsKey(); }
        ByteView Packet() const { return {bytes.Data(), static_cast<size_t>(header.PacketSize())}; }
        ByteView Payload() const { return Packet().subspan(header.headerLength); }
    };

    // What one visit of the render thread works from.
    struct Visit {
        ChannelOptions options;
        uint32_t nowMs = 0;
        uint32_t run = 0;
        bool started = false;
        AvSyncMediaMode mode{};
        PlayState state{};
        VideoRecord* frame = nullptr; // due now
        uint32_t restMs = kWaitForever;
    };

    class ShownPicture;
    class OptionSetter;
    class SnapshotBuffer;

    Result InputVideo(const MediaFrame& frame, AvSyncFullQueue fullQueue, uint32_t run);
    Result TakeFreeRecord(bool keyFrame, AvSyncFullQueue fullQueue, VideoRecord*& record);
    void FlushVideo();
    bool TakeQueued();
    void WaitForKeyFrame();
    void ForgetPicture();

    Result SetMediaMode(AvSyncMediaMode mode, bool evenWhenFed);
    Result SetBackground(std::shared_ptr<const StillPicture> picture, bool wanted);
    void SetPaused(bool paused);

    Visit BeginVisit();
    void EndVisit();
    void Present(const Visit& visit);
    Result Decode(const Visit& visit, Size& size, bool& refused);
    bool InDisplayPeriod(const Visit& visit);
    void DeliverPicture(const ChannelOptions& options, const FrameHeader& frame, Size size);
    bool RefreshIsDue(const Visit& visit);
    void Paint(const Visit& visit, bool damaged);

    // Under the decode lock.
    bool ShowsReceivedJpeg() const { return current_->header.codec == CodecId::Jpeg && !decoder_.Altered(); }
    size_t MostImageBytes(AvSyncImageFormat format) const;
    Result WriteImage(AvSyncImageFormat format, uint32_t quality, ByteSpan out, size_t& written);
    Result CopyReceivedFrame(ByteSpan out, size_t& written) const;
    Result SnapshotWindow(SnapshotBuffer& buffer);
    Result SnapshotRegion(SnapshotBuffer& buffer, AvSyncImageFormat format, uint32_t quality,
                          const TAvSyncSnapshotRegion& region);

    TAvSyncEngine& engine_;
    std::atomic<RenderThread*> renderThread_;
    PresentationClock clock_;
    std::atomic<bool> repaint_{true};
    CritSec startStopLock_; // one start or stop at a time

    // The channel lock.
    mutable CritSec lock_;
    Condition visitEnded_;
    ChannelOptions options_;
    AvSyncMediaMode mode_ = AvSyncMediaMode::None;
    PlayState state_ = PlayState::Blank;
    bool started_ = false;
    bool fed_ = false;
    uint32_t run_ = 0;             // counts starts and stops, so that a frame on its way can tell that it is stale
    uint32_t keyFrames_ = 0;       // accepted since the start or a pause; other frames are dropped while it is 0
    uint32_t keyFramesQueued_ = 0; // of those, still in queued_
    bool firstPictureSent_ = false;
    uint32_t visits_ = 0; // odd during a visit
    uint32_t startMs_ = 0;
    std::array<VideoRecord, kVideoRecords> records_;
    RecentPeak recentFrames_{kFramesRemembered};
    std::atomic<size_t> mostRecordBytes_{SIZE_MAX}; // that a record keeps, from the frames of late
    MessageQueue<VideoRecord*> free_{kVideoRecords};
    MessageQueue<VideoRecord*> queued_{kVideoRecords};

    // The decode lock.
    CritSec decodeLock_;
    PictureDecoder decoder_;
    ImageWriter imageWriter_;
    VideoRecord* current_ = nullptr; // the decoder's picture came from it; only the render thread gives it back
    uint64_t pictureSerial_ = 0;     // 0 without a picture

    // Its render thread's own.
    Size reportedSize_;
    uint32_t periodCounter_ = 0;
    uint32_t refreshCounter_ = 0;
    uint32_t lastRefreshMs_ = 0;
    std::array<int64_t, 2> paintedSeconds_{}; // of the sound and of the wall clock, on an audio-only channel
    std::chrono::steady_clock::duration visitTime_{};

    // Last, because their threads call into the members above until they end.
    std::unique_ptr<AudioStream>
        audio_; // null when the engine plays no sound; its device is tried by a mode with sound
    std::unique_ptr<View> view_;
};

} // namespace korvane
