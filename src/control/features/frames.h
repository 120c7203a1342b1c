// The road of a frame: from the stream manager, the poller or the host into the engine, the host's notifications and
// the recorders (frames.cpp), and the mode in which the host supplies the packets (packet_input.cpp).
#pragma once

#include "avsync/avsync_types.h"
#include "control/korvane_ctrl.h"
#include "streaming/manager/stream_manager.h"

#include <vector>

namespace korvane {

// Counts on any thread; the window thread samples.
class RateCounter {
public:
    RateCounter() { Restart(); }
    void Add(uint64_t amount) { count_ += amount; }
    void Restart();
    // The amount per second since the last sample.
    LONG RateSample();

private:
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> sinceMs_{0};
};

// The last video frame, kept for snapshots while the control does not decode.
struct KeptFrame {
    CodecId codec = CodecId::None;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> payload;
};

enum class StreamStart { AwaitingKeyFrame, KeyFrameRequested, Started };

struct FrameState {
    std::atomic<bool> decode{true};

    std::atomic<StreamStart> start{StreamStart::AwaitingKeyFrame};
    std::atomic<bool> predictedBeforeKeyFrame{false}; // pictures came that wait for the stream's first key frame
    CritSec startLock; // video and audio arrive on different threads, and both wait while the channel starts
    std::atomic<bool> channelStarted{false};
    std::atomic<bool> firstFrameFed{false};
    std::atomic<uint32_t> shownSecond{0};

    std::atomic<EVideoCodecType> videoCodec{eViCodecSP};
    std::atomic<EAudioCodecType> audioCodec{eAuCodecStandard};
    std::atomic<MediaTime> lastAudioTime{};
    RateCounter videoFrames;
    RateCounter videoBytes;
    RateCounter audioBytes;

    CritSec keptLock;
    KeptFrame kept;

    // Over a stream that set a picture up: since when a picture has been due. Packets that keep coming without one that
    // decodes, as after a description or first frames that were damaged on the way, hold off no time-out of the
    // stream's.
    std::atomic<bool> pictureWatched{false};
    std::atomic<uint64_t> pictureDueSinceMs{0};
    // The last picture that did not decode is of a form that cannot be shown at all, such as a size that the decoder
    // refuses: another connection would bring the same, so none is made for it. A damaged picture after it, which
    // another connection may mend, ends that. The host hears of it once a connection, when it has lasted a few
    // seconds.
    std::atomic<bool> pictureRefused{false};
    std::atomic<uint64_t> pictureRefusedSinceMs{0};
    std::atomic<bool> pictureRefusalTold{false};

    std::atomic<bool> packetInput{false};
    bool packetInputAnnounced = false;
    uint32_t lastDigitalIo = 0;
    SIZE inputSize{};
};

// The stream manager's frame callback, with the control as its context. kStreamFrameBusy asks for the same frame again.
Result OnStreamFrame(void* context, const TStreamMgrFrame* frame);

// The engine's callbacks, with the control as their context.
void OnAvSyncEvent(void* context, const AvSyncEvent& event);
Result OnAvSyncDraw(void* context, TAvSyncDrawInfo* info);
Result OnRenderHook(void* context, AvSyncHookMedia media);

// Has OnMDAlert fired if any of the windows alerts. Any thread.
void RelayMotionAlerts(CKorvaneCtrl& ctrl, const MotionWindows& windows);

// The next key frame starts the channel.
void ResetFramePath(CKorvaneCtrl& ctrl);
// Restarts the rates and tells both recorders that there is media. Any thread.
void AnnounceMediaStart(CKorvaneCtrl& ctrl);

// Watches, or stops watching, for decoded pictures from now on. Any thread.
void WatchForPictures(CKorvaneCtrl& ctrl, bool watched);
// A stream that has shown no picture for ReadWriteTimeout is broken as a silent one is: the host hears it, and the
// connection closes and reconnects as it is told to. On the window thread, from the picture watch's timer.
void CheckPictures(CKorvaneCtrl& ctrl);

// False when packet input was not on.
bool EndPacketInput(CKorvaneCtrl& ctrl);

} // namespace korvane
