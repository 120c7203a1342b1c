/*
 * Drives one stream connection for a test and records what it delivers. The manager's callbacks
 * turn statuses and frames into copies, store them under lock_ and signal changed_; the waiting
 * methods sleep on that signal until enough has arrived or their patience ends. Connect applies
 * the public parameters and empties the records, so waits and queries concern the latest
 * connection.
 */
#include "support/camera/stream_rig.h"

#include "foundation/base/text.h"
#include "foundation/sysinfo/sysinfo.h"

#include <stdexcept>

namespace korvane::test {
namespace {

constexpr uint32_t kAllDecodedCodecs = 0x7F07;
constexpr auto kPatienceMs = static_cast<uint32_t>(kPatience.count());

Bytes Copy(ByteView bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace

StreamRig::StreamRig(uint16_t httpPort)
    : param{.statusContext = this,
            .frameContext = this,
            .port = httpPort,
            .media = kMediaVideo,
            .talkCodec = CodecId::G729A,
            .model = "Auto",
            .host = "127.0.0.1",
            .flags = kConnParamPort | kConnParamProtocolAndMedia | kConnParamStatusContext | kConnParamFrameContext |
                     kConnParamTalkCallback | kConnParamTalkContext | kConnParamTalkCodec}
{
    // The steps run in this order and stop at the first failure, since each handle is needed by
    // the next step.
    if (Failed(StreamMgr_RegisterModules()) ||
        Failed(StreamMgr_Create(&manager_, 1, OnStatus, OnFrame, kAllDecodedCodecs, 0, kStreamMgrVersion)) ||
        Failed(StreamMgr_CreateConnection(manager_, &connection_)))
        throw std::runtime_error{"cannot create a stream manager"};
}

StreamRig::~StreamRig()
{
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(StreamMgr_ReleaseConnection(manager_, &connection_));
    // The connection goes first, because its release still needs the manager.
    IgnoreResult(StreamMgr_Release(&manager_));
}

Result StreamRig::SetTimeouts(uint32_t connectSeconds, uint32_t readWriteSeconds)
{
    const TStreamMgrOption options{.mask = kStreamOptionConnectTimeout | kStreamOptionReadWriteTimeout,
                                   .connectTimeoutSeconds = connectSeconds,
                                   .readWriteTimeoutSeconds = readWriteSeconds};
    return StreamMgr_SetOptions(manager_, &options);
}

Result StreamRig::SetUrl(const char* url, const char* query2K)
{
    return StreamMgr_SetUrls(connection_, url, query2K, nullptr, nullptr, nullptr, nullptr);
}

Result StreamRig::Connect()
{
    // Applied at each Connect, so a test may change param, sessionId or targetPort between two
    // connections.
    const Result result = StreamMgr_SetConnectionParam(connection_, &param, sessionId, targetPort);
    if (Failed(result))
        return result;
    {
        // Emptied before connecting, or an old Closed would end the next wait at once. The lock is
        // given up before StreamMgr_Connect, because the callbacks take it too.
        const Lock lock{lock_};
        statuses_.clear();
        video_.clear();
        audio_.clear();
    }
    return StreamMgr_Connect(connection_);
}

bool StreamRig::Close()
{
    // A connection that has closed already says so as well; the wait below tells.
    IgnoreResult(StreamMgr_Disconnect(connection_));
    return WaitFor(StreamStatus::Closed);
}

bool StreamRig::WaitFor(StreamStatus code, size_t count)
{
    const Lock lock{lock_};
    return changed_.Wait(lock_, kPatienceMs, [&] { return Count(code) >= count; });
}

bool StreamRig::WaitForFrames(const std::vector<ReceivedFrame>& frames, size_t count)
{
    const Lock lock{lock_};
    // Closed ends the wait early, as no more frames will come. The size is then compared again, so
    // enough frames before the close still count as success. The vector is a member passed by
    // reference and must be read under the lock.
    changed_.Wait(lock_, kPatienceMs, [&] { return frames.size() >= count || Count(StreamStatus::Closed) != 0; });
    return frames.size() >= count;
}

bool StreamRig::WaitForVideo(size_t count)
{
    return WaitForFrames(video_, count);
}

bool StreamRig::WaitForAudio(size_t count)
{
    return WaitForFrames(audio_, count);
}

std::vector<ReceivedStatus> StreamRig::Statuses(StreamStatus code) const
{
    const Lock lock{lock_};
    std::vector<ReceivedStatus> chosen;
    std::ranges::copy_if(statuses_, std::back_inserter(chosen), [&](const auto& each) { return each.code == code; });
    return chosen;
}

std::string StreamRig::History() const
{
    const Lock lock{lock_};
    std::string history;
    for (const ReceivedStatus& status : statuses_) {
        // Codes in decimal, separated by spaces; a failure adds its reason in hexadecimal. Code 3
        // with reason 0x1F gives "3:1F".
        history += Format(history.empty() ? "%u" : " %u", static_cast<unsigned>(status.code));
        if (const auto* failure = std::get_if<stream_status::Failure>(&status.status))
            history += Format(":%X", static_cast<unsigned>(failure->reason));
    }
    return history;
}

std::vector<ReceivedFrame> StreamRig::Video() const
{
    const Lock lock{lock_};
    return video_;
}

std::vector<ReceivedFrame> StreamRig::Audio() const
{
    const Lock lock{lock_};
    return audio_;
}

Result StreamRig::OnStatus(void* context, const StreamMgrStatus& given)
{
    auto& rig = *static_cast<StreamRig*>(context);
    ReceivedStatus status{CodeOf(given), given};
    if (const auto* connected = std::get_if<stream_status::Connected>(&given))
        status.connected = connected->info;
    else if (const auto* text = std::get_if<stream_status::ServerText>(&given))
        status.text = text->text;
    else if (const auto* data = std::get_if<stream_status::UserData>(&given))
        status.text.assign(data->bytes.begin(), data->bytes.end());
    else if (const auto* detected = std::get_if<stream_status::Detected>(&given))
        status.text = detected->info->Model;

    // The test's hook runs without the lock, so it may call the rig's own queries. The status is
    // recorded after it, so whoever sees the status in a wait knows that the hook has finished.
    // The hook's answer goes back to the manager.
    const Result answer = rig.onStatus ? rig.onStatus(status) : kOk;
    const Lock lock{rig.lock_};
    rig.statuses_.push_back(std::move(status));
    rig.changed_.NotifyAll();
    return answer;
}

Result StreamRig::OnFrame(void* context, const TStreamMgrFrame* frame)
{
    auto& rig = *static_cast<StreamRig*>(context);
    // A frame that the hook turns away as busy is not recorded; with any other answer it is kept
    // and kOk returned.
    if (rig.onFrame && rig.onFrame(*frame) == kStreamFrameBusy)
        return kStreamFrameBusy;
    // The bytes are copied, since the records outlive this call, and copied before locking so that
    // the lock is held briefly.
    ReceivedFrame kept{frame->header, Copy(frame->outerPacket), Copy(frame->bytes.first(frame->header.headerLength)),
                       Copy(frame->Payload())};

    const Lock lock{rig.lock_};
    (IsAudioCodec(frame->header.codec) ? rig.audio_ : rig.video_).push_back(std::move(kept));
    rig.changed_.NotifyAll();
    return kOk;
}

} // namespace korvane::test
