// A connection's media receiver: lends receive buffers, feeds what comes back to the family's parsers, completes their
// frames and hands those to the control, all on the thread that received the data.
//
// Video and audio may arrive on two threads. Reset and Configure come while neither delivers; the setters may come
// from any thread at any time.
#pragma once

#include "foundation/probe/frame_probe.h"
#include "streaming/client/streamingclient.h"
#include "streaming/manager/buffer_pool.h"
#include "streaming/manager/outer_packet.h"
#include "streaming/manager/stream_manager.h"
#include "streaming/parsers/media_data_parser.h"

#include <functional>

namespace korvane {

struct ControlCallbacks {
    StreamMgrStatusCallback status = nullptr;
    void* statusContext = nullptr;
    StreamMgrFrameCallback frame = nullptr;
    void* frameContext = nullptr;

    Result Report(const StreamMgrStatus& report) const { return status ? status(statusContext, report) : kOk; }
    // For a status whose answer changes nothing here.
    void Notify(const StreamMgrStatus& report) const { IgnoreResult(Report(report)); }
};

struct BufferCounts {
    uint32_t video = 8;
    uint32_t audio = 5;

    static BufferCounts Clamped(uint32_t video, uint32_t audio);
};

// What an RTSP session's description said.
struct CodecConfigs {
    std::optional<SdpAmrConfig> amr;
    std::optional<SdpAacConfig> aac;
    std::optional<SdpVideoConfig> video;
};

struct ReceiverConfig {
    ControlCallbacks callbacks;
    std::string model;
    std::string resolution;
    ScMediaInfo stream;
    BufferCounts bufferCounts;
    CodecConfigs configs;
    bool passThrough = false;
    bool trustHostZoneOnly = false; // the server's own time-zone field is not to be believed
    bool textIsUtf8 = false;
};

class MediaReceiver {
public:
    // `isStopping` ends the wait for a busy control.
    explicit MediaReceiver(std::function<bool()> isStopping) : isStopping_{std::move(isStopping)} {}

    // Before a run: nothing is lent or parsed until Configure.
    void Reset();
    Result Configure(ReceiverConfig config);

    // What ScConnOwner lends and is delivered.
    THttpRecvBuffer* LendBuffer(MediaKind kind) { return TrackOf(kind).pool.Lend(); }
    void OnData(MediaKind kind, THttpRecvBuffer& lent, PacketHeader header = {});
    void OnPacket(MediaKind kind, const MediaPacket& packet);
    void OnRtp(MediaKind kind, const ReceivedRtp& packet);

    // From an RTP header extension, on the thread that delivers the packet.
    void OnExtHeader(const ScMediaBytes& header);
    void OnExtRecords(const ScMediaBytes& records);

    // Keeps the text for the frames to come, and reports it.
    void OnServerText(std::string_view text, const ControlCallbacks& callbacks);
    void SetVideoTakesDiDo(bool takes) { video_.parser.SetOwnerSuppliesDiDo(takes); }
    void SetVideoDiDo(DigitalIo io) { video_.parser.SetDiDo(io); }
    void SetAudioTakesDiDo(bool takes) { audio_.parser.SetOwnerSuppliesDiDo(takes); }
    void ReportFieldMode() { reportFieldMode_ = true; }

    // An H.263 or MPEG-4 frame has come, so asking for an intra frame makes sense.
    bool HasPredictiveVideo() const { return hasPredictiveVideo_; }
    bool HasDeliveredFrames() const { return hasDeliveredFrames_; }

private:
    class Track final : public MediaParserOwner {
    public:
        Track(MediaReceiver& receiver, MediaKind trackKind) : kind{trackKind}, receiver_{receiver} {}

        void Reset();
        void OnFrame(FrameBuffer& frame, uint32_t lostPackets) override;
        void OnFrameDropped() override { prefix.Clear(); }
        void OnText(std::string_view text) override;
        void OnDiDo(uint32_t, uint32_t bits) override { receiver_.ShareDiDoWithAudio(bits); }
        void OnFieldMode(FieldMode mode) override { receiver_.OnFieldMode(mode); }
        void OnConfigData(ByteView block) override { prefix.TakeUserData(block); }

        const MediaKind kind;
        BufferPool pool;
        RecordPrefix prefix;
        size_t extHeaderLength = 0;
        MediaDataParser parser{*this};

    private:
        MediaReceiver& receiver_;
    };

    using ServerText = std::array<char, 68>;

    // The kinds of frame that may tell the inputs and outputs, from the least to the most believable. A flagged one
    // says that those fields of its header are valid.
    enum class DiDoSource { Audio, Video, FlaggedAudio, FlaggedVideo };

    Track& TrackOf(MediaKind kind) { return kind == MediaKind::Video ? video_ : audio_; }
    void Parse(MediaKind kind, const MediaPacket& packet);
    void ConfigurePools();
    Result ConfigureParsers();
    void CompleteFrame(Track& track, FrameBuffer& bytes);
    bool TellsDiDo(const FrameHeader& frame, bool isVideo);
    void ReportFrameState(const FrameHeader& frame, bool isVideo);
    void FillPictureSize(MediaFrame& frame);
    void ShareDiDoWithAudio(uint32_t bits);
    void OnFieldMode(FieldMode mode);

    const std::function<bool()> isStopping_;
    ReceiverConfig config_;
    ServerFamily family_ = ServerFamily::Unknown;
    Track video_{*this, MediaKind::Video};
    Track audio_{*this, MediaKind::Audio};
    std::atomic<bool> reportFieldMode_ = false;
    std::atomic<bool> hasPredictiveVideo_ = false;
    std::atomic<bool> hasDeliveredFrames_ = false;

    // The video thread's.
    PictureSize pictureSize_;
    std::optional<FieldMode> fieldMode_;

    CritSec lock_; // guards the rest
    ServerText serverText_{};
    DiDoSource diDoSource_ = DiDoSource::Audio;
    std::optional<uint32_t> frameDiDo_;
    bool signalLost_ = false;
};

} // namespace korvane
