#include "control/features/polling.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/features/frames.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"
#include "foundation/os/clock.h"
#include "foundation/probe/frame_probe.h"

namespace korvane {

// ---- What the poller reaches of the control ----

ConnectionState& PollingReach::Connection() const
{
    return ctrl_.connection;
}
FrameState& PollingReach::Frames() const
{
    return ctrl_.frames;
}
bool PollingReach::IsSingleJpegMode() const
{
    return korvane::IsSingleJpegMode(ctrl_);
}
LONG PollingReach::JpegSecsPerFrame() const
{
    return ctrl_.registry.jpegSecsPerFrame;
}
uint32_t PollingReach::RequestTimeoutMs() const
{
    return korvane::RequestTimeoutMs(ctrl_);
}
std::string PollingReach::JpegUrl() const
{
    return com::ToAnsi(GetEffectiveUrl(ctrl_, Page::Jpeg));
}
int PollingReach::Fetch(std::string_view request, const HttpRequestOptions& options) const
{
    return HttpRequestSync(ctrl_, request, options);
}
Result PollingReach::DeliverFrame(const TStreamMgrFrame& frame) const
{
    return OnStreamFrame(&ctrl_, &frame);
}
void PollingReach::CloseAsStream() const
{
    HandleStreamStatus(ctrl_, stream_status::Closed{});
}
void PollingReach::NoteConnected() const
{
    korvane::NoteConnected(ctrl_);
}
void PollingReach::EnterRunning() const
{
    korvane::EnterRunning(ctrl_);
}
void PollingReach::AnnounceMediaStart() const
{
    korvane::AnnounceMediaStart(ctrl_);
}
bool PollingReach::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ctrl_.PostCtrlMessage(message, wParam, lParam);
}

namespace {

constexpr uint32_t kFirstFetchDelayMs = 600;
constexpr uint32_t kShortestPauseMs = 16;
constexpr uint32_t kLongestPeriodMs = INT32_MAX;
constexpr size_t kMaxPictureSize = 16 << 20;

// Closes the connection as a stream's close does, with its events and its reconnection. Does nothing when somebody
// else is closing it already.
void BreakConnection(PollingReach reach)
{
    {
        ConnectionState& connection = reach.Connection();
        const Lock guard{connection.lock};
        const EControlStatus status = connection.status;
        if (status != ctrlConnecting && status != ctrlRunning)
            return;
        connection.status = ctrlDisconnecting;
    }
    reach.CloseAsStream();
}

void AnnounceFirstPicture(PollingState& polling, PollingReach reach)
{
    if (!Change(polling.announced, true))
        return;
    reach.Frames().videoCodec = eViCodecMJpeg;
    if (polling.wholeConnection) {
        reach.Connection().currentMedia = eMediaVideo;
        reach.NoteConnected();
        reach.EnterRunning();
        reach.PostCtrlMessage(UM_TALK_STATE);
    }
    reach.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionOk, eConnVideo);
    reach.AnnounceMediaStart();
}

// Beside streamed sound a picture takes the sound's time, so that the engine shows it at once.
MediaTime PictureTime(PollingReach reach)
{
    if (reach.Connection().currentMedia != eMediaVideo)
        return reach.Frames().lastAudioTime;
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
bool FetchJpegFrame(PollingState& polling, PollingReach reach, std::string& picture)
{
    const int length = reach.Fetch(
        reach.JpegUrl(), {.answer = &picture, .maxAnswerSize = kMaxPictureSize + 1, .slot = &polling.request});
    const auto size = length > 0 && picture.size() <= kMaxPictureSize && IsWholeJpeg(AsBytes(picture))
                          ? ProbePictureSize(FrameProbeType::Jpeg, AsBytes(picture))
                          : std::nullopt;
    if (!size || polling.stop.IsSet())
        return false;

    AnnounceFirstPicture(polling, reach);
    reach.Frames().videoBytes.Add(picture.size());
    const MediaTime time = PictureTime(reach);
    TStreamMgrFrame frame;
    if (time.seconds == 0 || !WrapPicture(picture, time, frame))
        return true;
    frame.header.width = size->width;
    frame.header.height = size->height;
    while (reach.DeliverFrame(frame) == kStreamFrameBusy && !polling.stop.Wait(kShortestPauseMs)) {
    }
    return true;
}

uint64_t PeriodMs(PollingReach reach)
{
    const LONG seconds = reach.JpegSecsPerFrame();
    return seconds > 0 ? std::min<uint64_t>(uint64_t{1000} * seconds, kLongestPeriodMs)
                       : uint64_t{1000} * kDefaultJpegSecsPerFrame;
}

// An attempt ends with its first fetch that gives no picture. A running connection is given up once no picture has
// come for the request time-out, so that one lost answer does not cost a reconnection.
bool ShouldGiveUp(const PollingState& polling, PollingReach reach, uint64_t lastPictureAt)
{
    if (!polling.wholeConnection || polling.stop.IsSet())
        return false;
    return !polling.announced || OSTime_GetTickMs64() - lastPictureAt >= reach.RequestTimeoutMs();
}

void JpegPollingThread(PollingState& polling, PollingReach reach)
{
    std::string picture;
    uint64_t due = OSTime_GetTickMs64() + kFirstFetchDelayMs;
    uint64_t lastPictureAt = due;
    for (uint32_t pauseMs = kFirstFetchDelayMs; !polling.stop.Wait(pauseMs);) {
        bool gotPicture = false;
        // Without memory this fetch is missed; the next one tries again.
        IgnoreResult(CatchOutOfMemory([&] {
            gotPicture = FetchJpegFrame(polling, reach, picture);
            return kOk;
        }));
        const uint64_t now = OSTime_GetTickMs64();
        if (gotPicture)
            lastPictureAt = now;
        else if (ShouldGiveUp(polling, reach, lastPictureAt))
            return BreakConnection(reach);
        due = std::max(due + PeriodMs(reach), now + kShortestPauseMs);
        pauseMs = static_cast<uint32_t>(due - now);
    }
}

void AskToStop(PollingState& polling)
{
    polling.stop.Set();
    polling.request.Abort();
}

bool StartPoller(PollingState& polling, PollingReach reach)
{
    const Lock guard{polling.lock};
    // A stop changes the status before it takes the lock, so no poller starts behind its back.
    const EControlStatus status = reach.Connection().status;
    if (status != ctrlConnecting && status != ctrlRunning)
        return false;
    polling.announced = false;
    if (IsPollerRunning(polling))
        return true;
    polling.thread.Join();
    polling.stop.Reset();
    polling.request.Reset();
    return polling.thread.Start([&polling, reach] { JpegPollingThread(polling, reach); });
}

} // namespace

bool IsSingleJpegMode(const CKorvaneCtrl& ctrl)
{
    return ctrl.registry.streamingOption == eStOpSingleJpeg && !ctrl.windowsFace.IsMotionEditMode() &&
           !ctrl.frames.packetInput;
}

bool IsPollerRunning(const PollingState& polling)
{
    return polling.thread.IsRunning() && !polling.stop.IsSet();
}

bool ConnectJpegPolling(PollingState& polling, PollingReach reach)
{
    if (!reach.IsSingleJpegMode())
        return false;
    polling.wholeConnection = true;
    if (!StartPoller(polling, reach))
        BreakConnection(reach);
    return true;
}

bool DisconnectJpegPolling(PollingState& polling)
{
    StopPolling(polling);
    return polling.wholeConnection.exchange(false);
}

void StopPolling(PollingState& polling)
{
    const Lock guard{polling.lock};
    AskToStop(polling);
    polling.thread.Join();
}

void StartJpegPollingThread(PollingState& polling, PollingReach reach)
{
    StartPoller(polling, reach);
}

void OnPollingConnectionClosed(PollingState& polling)
{
    polling.wholeConnection = false;
    AskToStop(polling);
}

} // namespace korvane
