#include "control/features/frames.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/features/avi.h"
#include "control/features/engine.h"
#include "control/features/media_store.h"
#include "control/features/mp4.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/playback.h"
#include "control/features/polling.h"
#include "control/windows_face.h"
#include "foundation/os/clock.h"

#include <algorithm>
#include <variant>

namespace korvane {
namespace {

// A picture may be refused for a moment, as when a camera changes its configuration.
constexpr uint64_t kRefusedPictureToldAfterMs = 3000;
// However far apart a camera sets its key frames, a stream that has offered none for this long will not show a picture.
constexpr uint64_t kLongestKeyFrameWaitMs = 60000;

void NoteMedia(FrameState& frames, const FrameHeader& frame)
{
    switch (frame.codec) {
    case CodecId::Jpeg: frames.videoCodec = eViCodecMJpeg; break;
    case CodecId::H263: frames.videoCodec = eViCodecSHM; break;
    case CodecId::Mpeg4:
    case CodecId::H264: frames.videoCodec = eViCodecSP; break;
    case CodecId::G729A: frames.audioCodec = eAuCodecLow; break;
    case CodecId::Gamr:
    case CodecId::Samr: frames.audioCodec = eAuCodecMobile; break;
    case CodecId::G7221: frames.audioCodec = eAuCodecStandard; break;
    case CodecId::Aac: frames.audioCodec = eAuCodecStereo; break;
    default: break;
    }
    if (IsVideoCodec(frame.codec) && !IsDummyCodec(frame.codec))
        frames.videoFrames.Add(1);
    else
        frames.lastAudioTime = MediaTime{frame.seconds, frame.milliseconds};
}

// Video waits for its first key frame, and audio for the video.
bool HasStreamStarted(CKorvaneCtrl& ctrl, const FrameHeader& frame)
{
    std::atomic<StreamStart>& start = ctrl.frames.start;
    if (start == StreamStart::Started)
        return true;
    if (IsAudioCodec(frame.codec)) {
        if (ctrl.connection.currentMedia == eMediaAudio || IsPollerRunning(ctrl.polling))
            start = StreamStart::Started;
    } else if (frame.IsKey()) {
        start = StreamStart::Started;
        // The picture is due from the first frame that can show it.
        ctrl.frames.pictureDueSinceMs = OSTime_GetTickMs64();
    } else {
        ctrl.frames.predictedBeforeKeyFrame = true;
        if (start == StreamStart::AwaitingKeyFrame && ctrl.connection.currentProtocol != eProtHTTP &&
            !Failed(StreamMgr_ForceIntra(ctrl.engine.connection.get())))
            start = StreamStart::KeyFrameRequested;
    }
    return start == StreamStart::Started;
}

void StartChannelOnce(CKorvaneCtrl& ctrl)
{
    FrameState& frames = ctrl.frames;
    if (frames.channelStarted)
        return;
    const Lock guard{frames.startLock};
    if (frames.channelStarted)
        return;
    if (Failed(AvSync_StartChannel(ctrl.engine.channel.get(), kAvSyncStartWaiting)))
        ctrl.PostCtrlMessage(UM_PRESENTATION_FAILED);
    EnterRunning(ctrl);
    frames.channelStarted = true;
}

// False when the engine's queue is full.
bool FeedAvSync(CKorvaneCtrl& ctrl, const MediaFrame& frame)
{
    StartChannelOnce(ctrl);
    if (AvSync_InputFrame(ctrl.engine.channel.get(), frame) == kAvSyncErrQueueFull)
        return false;
    if (Change(ctrl.frames.firstFrameFed, true))
        RepaintVideo(ctrl);
    NoteMedia(ctrl.frames, frame.header);
    return true;
}

// Does without the engine what the engine's events and snapshots would do.
void ObserveWithoutDecoding(CKorvaneCtrl& ctrl, const TStreamMgrFrame& frame)
{
    FrameState& frames = ctrl.frames;
    const FrameHeader& header = frame.header;
    StopConnectingAnimation(ctrl.overlay);
    if (Change(frames.shownSecond, header.seconds) && ctrl.display.displayOn)
        com::Invalidate(ctrl.display.videoWindow, false);
    NoteMedia(frames, header);
    if (!IsVideoCodec(header.codec) || IsDummyCodec(header.codec))
        return;
    {
        const Lock guard{frames.keptLock};
        frames.kept.payload.assign(frame.Payload().begin(), frame.Payload().end());
        frames.kept.codec = header.codec;
        frames.kept.width = header.width;
        frames.kept.height = header.height;
    }
    NotifyPicture(ctrl, header, {});
    RelayMotionAlerts(ctrl, header.motion);
}

Result RouteFrame(CKorvaneCtrl& ctrl, const TStreamMgrFrame& frame)
{
    if (!ctrl.frames.decode)
        ObserveWithoutDecoding(ctrl, frame);
    else if (!HasStreamStarted(ctrl, frame.header))
        return kOk;
    else if (ctrl.engine.channel && !FeedAvSync(ctrl, frame))
        return kStreamFrameBusy;
    NotifyPacket(ctrl, frame);
    WriteMediaStoreFrame(ctrl, frame);
    WriteMp4Frame(ctrl, frame);
    return kOk;
}

void OnDecodedPicture(CKorvaneCtrl& ctrl, AvSyncHookPicture& record)
{
    if (!ctrl.notifications.videoData)
        return;
    const AvSyncImageFormat wanted = EngineImageFormat(ctrl.notifications.imageFormat);
    if (record.format == wanted) {
        NotifyPicture(ctrl, *record.frame, {record.data, record.size});
    } else if (record.mayRequest) {
        record.format = wanted;
        record.requested = true;
    }
}

void OnDecodedMedia(CKorvaneCtrl& ctrl, AvSyncHookPicture* picture)
{
    WriteAviMedia(ctrl.avi, AviReach{ctrl}, *picture);
    OnDecodedPicture(ctrl, *picture);
}

void OnDecodedMedia(CKorvaneCtrl& ctrl, const AvSyncHookSound* sound)
{
    WriteAviMedia(ctrl.avi, AviReach{ctrl}, *sound);
    if (ctrl.notifications.audio)
        NotifyAudioPiece(ctrl, *sound->frame, {sound->data, sound->size});
}

// No exception may reach the engine or the stream manager; what could not be allocated costs that one frame.
template <typename Body>
Result WithControl(void* context, Body&& body)
{
    auto* ctrl = static_cast<CKorvaneCtrl*>(context);
    if (!ctrl || ctrl->closing)
        return kOk;
    return CatchOutOfMemory(
        [&] {
            if constexpr (std::is_void_v<decltype(body(*ctrl))>)
                return body(*ctrl), kOk;
            else
                return body(*ctrl);
        },
        kOk);
}

LONG SampleBytes(CKorvaneCtrl& ctrl, RateCounter& counter)
{
    uint32_t video = 0;
    uint32_t audio = 0;
    if (!ctrl.engine.connection)
        return 0;
    // Without a rate both stay zero.
    IgnoreResult(StreamMgr_GetBitRate(ctrl.engine.connection.get(), &video, &audio));
    ctrl.frames.videoBytes.Add(video);
    ctrl.frames.audioBytes.Add(audio);
    return counter.RateSample();
}

void HandleEngineEvent(CKorvaneCtrl& ctrl, const AvSyncMotion& motion)
{
    ctrl.windowsFace.ShowMotionLevels(motion.levels, motion.alerting);
}

void HandleEngineEvent(CKorvaneCtrl& ctrl, const AvSyncPictureSize& size)
{
    ctrl.PostCtrlMessage(UM_VIDEO_SIZE, size.width, size.height);
}

void HandleEngineEvent(CKorvaneCtrl& ctrl, const AvSyncFrameDecoded& decoded)
{
    ctrl.frames.pictureDueSinceMs = OSTime_GetTickMs64();
    ctrl.frames.pictureRefused = false;
    if (!ctrl.display.displayOn)
        StopConnectingAnimation(ctrl.overlay);
    if (!ctrl.notifications.videoData)
        NotifyPicture(ctrl, *decoded.frame, {});
}

void HandleEngineEvent(CKorvaneCtrl& ctrl, const AvSyncFirstSound&)
{
    StopConnectingAnimation(ctrl.overlay);
    if (ctrl.avi.startPending)
        ctrl.PostCtrlMessage(UM_AVI_START_WAITING);
}

void HandleEngineEvent(CKorvaneCtrl& ctrl, const AvSyncFirstPicture&)
{
    ctrl.PostCtrlMessage(UM_SLIDER_TRACKING, false);
    HandleEngineEvent(ctrl, AvSyncFirstSound{});
}

void HandleEngineEvent(CKorvaneCtrl& ctrl, const AvSyncDecodeError& error)
{
    if (error.kind != AvSyncMediaKind::Video)
        return;
    FrameState& frames = ctrl.frames;
    if (error.refused && !frames.pictureRefused)
        frames.pictureRefusedSinceMs = OSTime_GetTickMs64();
    frames.pictureRefused = error.refused;
}

// Other decode errors, malformed frames, stopped sound and new channels change nothing that the host sees.
template <typename Unheeded>
void HandleEngineEvent(CKorvaneCtrl&, const Unheeded&)
{}

} // namespace

void RateCounter::Restart()
{
    count_ = 0;
    sinceMs_ = OSTime_GetTickMs64();
}

LONG RateCounter::RateSample()
{
    const uint64_t now = OSTime_GetTickMs64();
    const uint64_t elapsedMs = now - sinceMs_.exchange(now);
    const uint64_t count = count_.exchange(0);
    return elapsedMs == 0 ? 0 : static_cast<LONG>(std::min<uint64_t>(count * 1000 / elapsedMs, LONG_MAX));
}

Result OnStreamFrame(void* context, const TStreamMgrFrame* frame)
{
    return WithControl(context, [&](CKorvaneCtrl& ctrl) {
        const EControlStatus status = ctrl.connection.status;
        return status == ctrlConnecting || status == ctrlRunning ? RouteFrame(ctrl, *frame) : kOk;
    });
}

void RelayMotionAlerts(CKorvaneCtrl& ctrl, const MotionWindows& windows)
{
    uint32_t alerts = 0;
    uint32_t levels = 0;
    for (size_t index = 0; index < windows.size(); ++index) {
        alerts |= uint32_t{windows[index].alert} << index;
        levels |= uint32_t{windows[index].level} << 8 * index;
    }
    if (alerts != 0)
        ctrl.PostCtrlMessage(UM_MD_ALERT, alerts, levels);
}

void OnAvSyncEvent(void* context, const AvSyncEvent& event)
{
    auto* ctrl = static_cast<CKorvaneCtrl*>(context);
    if (!ctrl || ctrl->closing)
        return;
    try {
        std::visit([&](const auto& each) { HandleEngineEvent(*ctrl, each); }, event);
    } catch (const std::bad_alloc&) {
        // What could not be allocated costs that one event.
    }
}

Result OnAvSyncDraw(void* context, TAvSyncDrawInfo* info)
{
    return WithControl(context, [&](CKorvaneCtrl& ctrl) {
        if (info->flags & kAvSyncDrawQuery)
            info->overPicture = DrawsOverVideo(ctrl.overlay, OverlayReach{ctrl});
        else if (!ctrl.connection.reconnecting)
            DrawVideoOverlays(ctrl.overlay, OverlayReach{ctrl}, *info);
    });
}

Result OnRenderHook(void* context, AvSyncHookMedia media)
{
    return WithControl(context,
                       [&](CKorvaneCtrl& ctrl) { std::visit([&](auto each) { OnDecodedMedia(ctrl, each); }, media); });
}

void WatchForPictures(CKorvaneCtrl& ctrl, bool watched)
{
    ctrl.frames.pictureDueSinceMs = OSTime_GetTickMs64();
    ctrl.frames.pictureRefused = false;
    ctrl.frames.pictureRefusalTold = false;
    ctrl.frames.pictureWatched = watched;
}

void CheckPictures(CKorvaneCtrl& ctrl)
{
    FrameState& frames = ctrl.frames;
    ConnectionState& connection = ctrl.connection;
    // The host that feeds the packets itself knows what it feeds, and there is no connection to make again.
    if (!frames.pictureWatched || connection.status != ctrlRunning || frames.packetInput) {
        ctrl.StopTimer(TimerId::PictureWatch);
        return;
    }
    const uint64_t now = OSTime_GetTickMs64();
    // Pictures that the host does not want decoded, or has paused, are not missed, and those that cannot be shown at
    // all are not mended by connecting again.
    if (!frames.decode || ctrl.playback.state == eRtspStatePause || frames.pictureRefused)
        frames.pictureDueSinceMs = now;
    // The picture's connection is as good as lost, though the sound's plays on.
    if (frames.pictureRefused && now - frames.pictureRefusedSinceMs >= kRefusedPictureToldAfterMs &&
        !frames.pictureRefusalTold.exchange(true))
        ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionBroken, eConnVideo);
    // A stream that joined its camera's encoder between key frames shows nothing before the next one, which may be
    // further off than ReadWriteTimeout where the camera sends none when asked. One that brings no picture at all, as
    // after a description damaged on the way, gets no more time.
    const bool betweenKeyFrames = frames.start != StreamStart::Started && frames.predictedBeforeKeyFrame;
    const uint64_t limitMs = betweenKeyFrames
                                 ? std::max<uint64_t>(connection.ReadWriteTimeout(), kLongestKeyFrameWaitMs)
                                 : connection.ReadWriteTimeout();
    if (now - frames.pictureDueSinceMs <= limitMs)
        return;
    frames.pictureWatched = false;
    ctrl.StopTimer(TimerId::PictureWatch);
    HandleStreamStatus(ctrl, stream_status::Timeout{});
    DisconnectBody(ctrl, Wait::No);
}

void ResetFramePath(CKorvaneCtrl& ctrl)
{
    FrameState& frames = ctrl.frames;
    frames.start = StreamStart::AwaitingKeyFrame;
    frames.predictedBeforeKeyFrame = false;
    frames.channelStarted = false;
    frames.firstFrameFed = false;
    frames.shownSecond = 0;
    frames.lastAudioTime = MediaTime{};
    const Lock guard{frames.keptLock};
    frames.kept = {};
}

void AnnounceMediaStart(CKorvaneCtrl& ctrl)
{
    for (RateCounter* counter : {&ctrl.frames.videoFrames, &ctrl.frames.videoBytes, &ctrl.frames.audioBytes})
        counter->Restart();
    ctrl.PostCtrlMessage(UM_AVI_STATUS, eAVIStop);
    ctrl.PostCtrlMessage(UM_MP4_STATUS, eAVIStop);
}

KORVANE_GETTER(EVideoCodecType, CurrentVideoCodecType, frames.videoCodec)
KORVANE_GETTER(EAudioCodecType, CurrentAudioCodecType, frames.audioCodec)
KORVANE_GETTER(LONG, FrameRate, frames.videoFrames.RateSample())
KORVANE_GETTER(LONG, VideoBitRate, SampleBytes(*this, frames.videoBytes))
KORVANE_GETTER(LONG, AudioBitRate, SampleBytes(*this, frames.audioBytes))
KORVANE_GETTER(VARIANT_BOOL, DecodeAV, frames.decode)

STDMETHODIMP CKorvaneCtrl::put_DecodeAV(VARIANT_BOOL newVal)
{
    // Decoding resumes at a key frame.
    if (newVal && !frames.decode) {
        frames.firstFrameFed = false;
        frames.start = StreamStart::KeyFrameRequested;
    }
    frames.decode = newVal;
    return S_OK;
}

} // namespace korvane
