#include "control/features/polling.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/features/frames.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"
#include "foundation/os/clock.h"
#include "foundation/probe/frame_probe.h"

namespace korvane {
namespace {

constexpr uint32_t kFirstFetchDelayMs = 600;
constexpr uint32_t kShortestPauseMs = 16;
constexpr uint32_t kLongestPeriodMs = INT32_MAX;
constexpr size_t kMaxPictureSize = 16 << 20;

// Closes the connection as a stream's close does, with its events and its reconnection. Does nothing when somebody
// else is closing it already.
void BreakConnection(CKorvaneCtrl& ctrl)
{
    {
        const Lock guard{ctrl.connection.lock};
        const EControlStatus status = ctrl.connection.status;
        if (status != ctrlConnecting && status != ctrlRunning)
            return;
        ctrl.connection.status = ctrlDisconnecting;
    }
    HandleStreamStatus(ctrl, stream_status::Closed{});
}

void AnnounceFirstPicture(CKorvaneCtrl& ctrl)
{
    if (!Change(ctrl.polling.announced, true))
        return;
    ctrl.frames.videoCodec = eViCodecMJpeg;
    if (ctrl.polling.wholeConnection) {
        ctrl.connection.currentMedia = eMediaVideo;
        NoteConnected(ctrl);
        EnterRunning(ctrl);
        ctrl.PostCtrlMessage(UM_TALK_STATE);
    }
    ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionOk, eConnVideo);
    AnnounceMediaStart(ctrl);
}

// Beside streamed sound a picture takes the sound's time, so that the engine shows it at once.
MediaTime PictureTime(const CKorvaneCtrl& ctrl)
{
    if (ctrl.connection.currentMedia != eMediaVideo)
        return ctrl.frames.lastAudioTime;
    MediaTime now;
    OSTime_GetLocalTime(&now.seconds, &now.milliseconds);
    return now;
}

// Puts a header in front of the picture; the frame then points into it.
bool WrapPicture(std::string& picture, MediaTime time, TStreamMgrFrame& frame)
{
    FrameHeader header;
    header.codec = CodecId::Jpeg;
    header.frameCount = 1;
    header.localTime = true;
    header.seconds = time.seconds;
    header.milliseconds = time.milliseconds;
    std::array<uint8_t, kDataPacketMaxComposedVideoHeaderSize> bytes;
    const auto pictureSize = static_cast<uint32_t>(picture.size());
    const std::optional<uint32_t> length = ComposeFrameHeader(header, {&pictureSize, 1}, bytes);
    if (!length)
        return false;
    picture.insert(0, reinterpret_cast<const char*>(bytes.data()), *length);
    const ByteSpan packet{reinterpret_cast<uint8_t*>(picture.data()), picture.size()};
    header.headerLength = *length;
    header.payloadLength = pictureSize;
    SetFrameCheckByte(packet, header);
    const std::optional<MediaFrame> parsed = ParseMediaFrame(packet, PacketZone::Any);
    if (parsed)
        frame = {*parsed, {}};
    return parsed.has_value();
}

// True when a picture came and went to the frame path. No address, no answer, an answer that is not a JPEG (a
// camera's login page, say) and one that was cut short give none.
bool FetchJpegFrame(CKorvaneCtrl& ctrl, std::string& picture)
{
    PollingState& polling = ctrl.polling;
    const int length =
        HttpRequestSync(ctrl, com::ToAnsi(GetEffectiveUrl(ctrl, Page::Jpeg)),
                        {.answer = &picture, .maxAnswerSize = kMaxPictureSize + 1, .slot = &polling.request});
    const auto size = length > 0 && picture.size() <= kMaxPictureSize && IsWholeJpeg(AsBytes(picture))
                          ? ProbePictureSize(FrameProbeType::Jpeg, AsBytes(picture))
                          : std::nullopt;
    if (!size || polling.stop.IsSet())
        return false;

    AnnounceFirstPicture(ctrl);
    ctrl.frames.videoBytes.Add(picture.size());
    const MediaTime time = PictureTime(ctrl);
    TStreamMgrFrame frame;
    if (time.seconds == 0 || !WrapPicture(picture, time, frame))
        return true;
    frame.header.width = size->width;
    frame.header.height = size->height;
    while (OnStreamFrame(&ctrl, &frame) == kStreamFrameBusy && !polling.stop.Wait(kShortestPauseMs)) {
    }
    return true;
}

uint64_t PeriodMs(const CKorvaneCtrl& ctrl)
{
    const LONG seconds = ctrl.registry.jpegSecsPerFrame;
    return seconds > 0 ? std::min<uint64_t>(uint64_t{1000} * seconds, kLongestPeriodMs)
                       : uint64_t{1000} * kDefaultJpegSecsPerFrame;
}

// An attempt ends with its first fetch that gives no picture. A running connection is given up once no picture has
// come for the request time-out, so that one lost answer does not cost a reconnection.
bool ShouldGiveUp(const CKorvaneCtrl& ctrl, uint64_t lastPictureAt)
{
    if (!ctrl.polling.wholeConnection || ctrl.polling.stop.IsSet())
        return false;
    return !ctrl.polling.announced || OSTime_GetTickMs64() - lastPictureAt >= RequestTimeoutMs(ctrl);
}

void JpegPollingThread(CKorvaneCtrl& ctrl)
{
    std::string picture;
    uint64_t due = OSTime_GetTickMs64() + kFirstFetchDelayMs;
    uint64_t lastPictureAt = due;
    for (uint32_t pauseMs = kFirstFetchDelayMs; !ctrl.polling.stop.Wait(pauseMs);) {
        bool gotPicture = false;
        // Without memory this fetch is missed; the next one tries again.
        IgnoreResult(CatchOutOfMemory([&] {
            gotPicture = FetchJpegFrame(ctrl, picture);
            return kOk;
        }));
        const uint64_t now = OSTime_GetTickMs64();
        if (gotPicture)
            lastPictureAt = now;
        else if (ShouldGiveUp(ctrl, lastPictureAt))
            return BreakConnection(ctrl);
        due = std::max(due + PeriodMs(ctrl), now + kShortestPauseMs);
        pauseMs = static_cast<uint32_t>(due - now);
    }
}

void AskToStop(PollingState& polling)
{
    polling.stop.Set();
    polling.request.Abort();
}

bool StartPoller(CKorvaneCtrl& ctrl)
{
    PollingState& polling = ctrl.polling;
    const Lock guard{polling.lock};
    // A stop changes the status before it takes the lock, so no poller starts behind its back.
    const EControlStatus status = ctrl.connection.status;
    if (status != ctrlConnecting && status != ctrlRunning)
        return false;
    polling.announced = false;
    if (IsPollerRunning(ctrl))
        return true;
    polling.thread.Join();
    polling.stop.Reset();
    polling.request.Reset();
    return polling.thread.Start([&ctrl] { JpegPollingThread(ctrl); });
}

} // namespace

bool IsSingleJpegMode(const CKorvaneCtrl& ctrl)
{
    return ctrl.registry.streamingOption == eStOpSingleJpeg && !ctrl.windowsFace.IsMotionEditMode() &&
           !ctrl.frames.packetInput;
}

bool IsPollerRunning(const CKorvaneCtrl& ctrl)
{
    return ctrl.polling.thread.IsRunning() && !ctrl.polling.stop.IsSet();
}

bool ConnectJpegPolling(CKorvaneCtrl& ctrl)
{
    if (!IsSingleJpegMode(ctrl))
        return false;
    ctrl.polling.wholeConnection = true;
    if (!StartPoller(ctrl))
        BreakConnection(ctrl);
    return true;
}

bool DisconnectJpegPolling(CKorvaneCtrl& ctrl)
{
    StopPolling(ctrl);
    return ctrl.polling.wholeConnection.exchange(false);
}

void StopPolling(CKorvaneCtrl& ctrl)
{
    const Lock guard{ctrl.polling.lock};
    AskToStop(ctrl.polling);
    ctrl.polling.thread.Join();
}

void StartJpegPollingThread(CKorvaneCtrl& ctrl)
{
    StartPoller(ctrl);
}

void OnPollingConnectionClosed(CKorvaneCtrl& ctrl)
{
    ctrl.polling.wholeConnection = false;
    AskToStop(ctrl.polling);
}

} // namespace korvane
