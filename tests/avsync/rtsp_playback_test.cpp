// A server's stored recording, from GStreamer's RTSP server through the stream manager into a channel, heard in real
// time by the fake player.
#include "avsync/support/fake_platform.h"
#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/os/os.h"
#include "streaming/rtsp/rtsp_rig.h"
#include "support/peers/scripted_server.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace korvane::test {
namespace {

// Plays half a buffer whenever the last one would have ended, and counts those that held sound.
class Listener {
public:
    explicit Listener(FakeDevices& devices) : devices_{devices} {}
    ~Listener()
    {
        done_ = true;
        thread_.join();
    }

    int Heard() const { return heard_; }

private:
    void Run()
    {
        for (uint32_t next = OSTime_GetTickMs(); !done_;) {
            const Bytes half = devices_.PlayHalf();
            heard_ += std::ranges::count(half, 0) < std::ssize(half);
            const uint32_t rate = devices_.player.sampleRate, channels = devices_.player.channels;
            next += half.empty() || rate == 0 ? 10 : static_cast<uint32_t>(half.size() * 1000 / (2 * channels * rate));
            OSThread_Sleep(static_cast<uint32_t>(std::max<int64_t>(int64_t{next} - OSTime_GetTickMs(), 0)));
        }
    }

    FakeDevices& devices_;
    std::atomic<bool> done_{false};
    std::atomic<int> heard_{0};
    std::thread thread_{[this] { Run(); }};
};

TEST(RtspPlayback, SoundIsHeardAtTheNormalSpeedOnly)
{
    const RtspServer server{{.recording = true}};
    FakeDevices devices;
    FakeEngine engine{devices};
    Channel channel{engine};
    channel.Start(Mode::AudioVideo);
    channel.Set(set::Unpaced{true}); // as the control has it for every stream with a range
    RtspRig rig{server.Port(), StreamProtocol::Tcp};
    rig.onFrame = [&](const TStreamMgrFrame& frame) {
        return AvSync_InputFrame(channel.handle, frame) == kAvSyncErrQueueFull ? kStreamFrameBusy : kOk;
    };
    const Listener listener{devices};
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(1)) << rig.History();

    // Of each of these stretches, the last two seconds.
    const auto playFor = [&](uint32_t speed) {
        Must(StreamMgr_SetOption(rig.Connection(), stream_option::PlaybackSpeed{speed, 1}));
        channel.Set(set::PlaybackRate{speed, 1});
        OSThread_Sleep(1000);
        const int heard = listener.Heard(), pictures = channel.Count<AvSyncFrameDecoded>();
        OSThread_Sleep(2000);
        return std::pair{listener.Heard() - heard, channel.Count<AvSyncFrameDecoded>() - pictures};
    };
    // AAC at 16 kHz is 15.6 frames a second, and the clip has ten pictures a second.
    for (const uint32_t speed : {1, 2, 1}) {
        SCOPED_TRACE(speed);
        const auto [heard, pictures] = playFor(speed);
        if (speed == 1)
            EXPECT_GE(heard, 28);
        else
            EXPECT_EQ(heard, 0);
        EXPECT_GE(pictures, 17 * static_cast<int>(speed));
    }
}

// A camera whose sound is G.711, as strict as many are: it serves the one URL, takes a SETUP only on its track's URL
// and only over TCP, and every other request only on that URL with its session. It then sends what ffmpeg coded, 20, 30
// and 10 ms to a packet in turn, on time.
class G711Camera {
public:
    // `rtpmap` is the section's format line, if any.
    G711Camera(std::string coded, uint8_t payloadType, std::string rtpmap)
        : coded_{std::move(coded)}, payloadType_{payloadType}, rtpmap_{std::move(rtpmap)}
    {}

    uint16_t Port() const { return server_.Port(); }
    bool AllSent() const { return allSent_; }
    std::vector<std::string> Refused() const
    {
        const std::lock_guard lock{lock_};
        return refused_;
    }

private:
    static constexpr char kSession[] = "G711CAM1";

    void Serve(const ScriptedServer::Client& peer)
    {
        const std::string base = Format("rtsp://127.0.0.1:%u%s", Port(), kRtspPath);
        for (bool playing = false; !playing;) {
            const std::string request = peer.ReadUntil("\r\n\r\n");
            if (request.empty())
                return;
            const std::string line = request.substr(0, request.find("\r\n"));
            const std::string cseq{FindHeaderField(request, "CSeq").value_or("")};
            const bool inSession = FindHeaderField(request, "Session").value_or("") == kSession;
            std::string answer;
            if (line == "DESCRIBE " + base + " RTSP/1.0") {
                const std::string sdp =
                    Format("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=G.711\r\nt=0 0\r\nm=audio 0 RTP/AVP "
                           "%u\r\n%sa=control:trackID=1\r\n",
                           payloadType_, rtpmap_.c_str());
                answer = Format("200 OK\r\nContent-Base: %s/\r\nContent-Type: application/sdp\r\n"
                                "Content-Length: %zu\r\n\r\n%s",
                                base.c_str(), sdp.size(), sdp.c_str());
            } else if (line == "SETUP " + base + "/trackID=1 RTSP/1.0" &&
                       request.find("RTP/AVP/TCP") != std::string::npos) {
                answer =
                    Format("200 OK\r\nSession: %s\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n", kSession);
            } else if ((line == "PLAY " + base + " RTSP/1.0" || line == "PLAY " + base + "/ RTSP/1.0") && inSession) {
                answer = Format("200 OK\r\nSession: %s\r\nRTP-Info: url=%s/trackID=1;seq=0;rtptime=0\r\n\r\n", kSession,
                                base.c_str());
                playing = true;
            } else {
                const std::lock_guard lock{lock_};
                refused_.push_back(line);
                answer = "454 Session Not Found\r\n\r\n";
            }
            if (!peer.Send("RTSP/1.0 " + answer.insert(answer.find("\r\n") + 2, "CSeq: " + cseq + "\r\n")))
                return;
        }
        Send(peer);
        peer.StaySilent();
    }

    void Send(const ScriptedServer::Client& peer) const
    {
        const uint32_t start = OSTime_GetTickMs();
        uint16_t sequence = 0;
        for (size_t at = 0; at < coded_.size(); ++sequence) {
            const size_t length = std::min<size_t>(std::array{160, 240, 80}[sequence % 3], coded_.size() - at);
            std::array<uint8_t, 12> header{};
            ByteWriter rtp{header};
            rtp.U8(0x80);
            rtp.U8(payloadType_);
            rtp.U16BE(sequence);
            rtp.U32BE(static_cast<uint32_t>(at));
            rtp.U32BE(0x711);
            const std::string packet = std::string{AsText(header)} + coded_.substr(at, length);
            const std::string frame =
                std::string{'$', '\0', static_cast<char>(packet.size() >> 8), static_cast<char>(packet.size() & 0xFF)} +
                packet;
            if (!peer.Send(frame))
                return;
            at += length;
            const uint32_t due = start + static_cast<uint32_t>(at / 8);
            OSThread_Sleep(static_cast<uint32_t>(std::max<int64_t>(int64_t{due} - OSTime_GetTickMs(), 0)));
        }
        allSent_ = true;
    }

    const std::string coded_;
    const uint8_t payloadType_;
    const std::string rtpmap_;
    mutable std::atomic<bool> allSent_{false};
    mutable std::mutex lock_;
    std::vector<std::string> refused_;
    ScriptedServer server_{[this](const ScriptedServer::Client& peer) { Serve(peer); },
                           ScriptedServer::Opening::ServerSpeaksFirst};
};

// Both laws, with and without an rtpmap line: every sample that the engine decodes is the one that ffmpeg decodes from
// the same bytes, and the player plays them at 8 kHz.
TEST(RtspPlayback, G711SoundIsHeardAsFfmpegDecodesIt)
{
    for (const auto& [law, payloadType] : {std::pair{"mulaw", uint8_t{0}}, std::pair{"alaw", uint8_t{8}}}) {
        SCOPED_TRACE(law);
        const std::string tone = Format("ffmpeg -v error -f lavfi -i sine=f=400:r=8000:d=1 -f %s -", law);
        const std::string decoded =
            Output(tone + Format(" | ffmpeg -v error -f %s -ar 8000 -ac 1 -i - -f s16le -", law));
        G711Camera camera{Output(tone), payloadType, payloadType == 8 ? "a=rtpmap:8 PCMA/8000\r\n" : ""};
        FakeDevices devices;
        FakeEngine engine{devices};
        Channel channel{engine};
        channel.Start(Mode::Audio);
        std::mutex lock;
        std::string heard;
        Channel::Hook hook = [&](AvSyncHookMedia media) {
            const AvSyncHookSound& sound = *std::get<const AvSyncHookSound*>(media);
            EXPECT_EQ(std::tuple(sound.sampleRate, sound.channels), std::tuple(8000u, 1u));
            const std::lock_guard guard{lock};
            heard += AsText({sound.data, sound.size});
        };
        channel.SetHook(hook, set::NotifyAudio{true});
        RtspRig rig{camera.Port(), StreamProtocol::Tcp, kMediaAudio};
        rig.onFrame = [&](const TStreamMgrFrame& frame) { return AvSync_InputFrame(channel.handle, frame); };
        const Listener listener{devices};
        ASSERT_EQ(rig.Connect(), kOk);
        const auto allHeard = [&] {
            const std::lock_guard guard{lock};
            return heard.size() >= decoded.size();
        };
        ASSERT_TRUE(WaitUntil(allHeard)) << rig.History();
        EXPECT_EQ(heard, decoded);
        EXPECT_EQ(rig.Audio().front().info.codec, payloadType == 0 ? CodecId::G711U : CodecId::G711A);
        EXPECT_EQ(std::tuple(devices.player.sampleRate, devices.player.channels), std::tuple(8000u, 1u));
        EXPECT_GT(listener.Heard(), 0);
        EXPECT_THAT(camera.Refused(), testing::ElementsAre());
        rig.Close();
    }
}

// G.711 at another rate than 8 kHz, or of two channels, is no sound that the engine can play as it plays G.711: it is
// not taken, rather than heard at the wrong speed.
TEST(RtspPlayback, G711AtAnotherRateOrOfTwoChannelsIsNotTaken)
{
    const std::string coded = Output("ffmpeg -v error -f lavfi -i sine=f=400:r=16000:d=0.5 -f mulaw -");
    for (const char* rtpmap :
         {"a=rtpmap:0 PCMU/16000\r\n", "a=rtpmap:8 PCMA/8000/2\r\n", "a=rtpmap:0 PCMU/44100/2\r\n"}) {
        SCOPED_TRACE(rtpmap);
        G711Camera camera{coded, static_cast<uint8_t>(std::string_view{rtpmap}.starts_with("a=rtpmap:8") ? 8 : 0),
                          rtpmap};
        RtspRig rig{camera.Port(), StreamProtocol::Tcp, kMediaAudio};
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(WaitUntil([&] { return camera.AllSent(); })) << rig.History();
        OSThread_Sleep(200);
        const auto isG711 = [](const ReceivedFrame& frame) {
            return (CodecId::G711U | CodecId::G711A).Has(frame.info.codec);
        };
        EXPECT_EQ(std::ranges::count_if(rig.Audio(), isG711), 0);
        rig.Close();
    }
}

} // namespace
} // namespace korvane::test
