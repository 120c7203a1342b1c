#include "avsync/picture/mem_ops.h"
#include "avsync/support/fake_platform.h"
#include "foundation/os/os.h"

#include "support/bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace korvane::test {
namespace {

constexpr Size kSmall{64, 48};

struct Channels : testing::Test {
    bool Paints(SceneKind kind, const std::optional<Quadrants>& colors = std::nullopt)
    {
        return WaitUntil([&] {
            const FakeDevices::Painted painted = devices.LastPaint();
            return painted.count > 0 && painted.scene.kind == kind && (!colors || painted.image.Shows(*colors));
        });
    }

    // Keeps the render thread inside the hook, with one frame, until `release` is set.
    void BlockRenderThread(const Packet& frame)
    {
        hook = [this](AvSyncHookMedia) {
            blocked.Set();
            release.Wait(30000);
        };
        channel.SetHook(hook, set::NotifyVideo{true});
        Must(channel.Offer(frame));
        ASSERT_TRUE(blocked.Wait(30000));
    }

    Event blocked, release{Event::Mode::ManualReset};
    Channel::Hook hook;
    FakeDevices devices;
    FakeEngine engine{devices};
    Channel channel{engine};
};

TEST(EngineLife, ChecksItsArgumentsAndKeepsItsStartUpFlags)
{
    FakeDevices devices;
    HAvSync handle = nullptr;
    const auto start = [&](EngineParam param) {
        return AvSync_InitialOn(std::make_unique<FakePlatform>(devices), &handle, param);
    };
    const auto host = reinterpret_cast<WindowHandle>(&devices);
    EXPECT_EQ(start({.host = host, .version = 0x0504}), kErrBadVersion);
    EXPECT_EQ(start({}), kErrBadArgument);
    EXPECT_EQ(start({.host = host, .flags = kAvSyncGdi | kAvSyncDirectDrawRequired}), kErrBadArgument);
    EXPECT_EQ(AvSync_Release(&handle), kErrNullArgument);

    ASSERT_EQ(start({.flags = kAvSyncNoDisplay | kAvSyncForceGdi}), kOk);
    HAvSyncChannel channel;
    EXPECT_EQ(AvSync_CreateChannel(handle, &channel, {}), kAvSyncErrNoDisplay);
    uint32_t flags = 0;
    Must(AvSync_SetFlags(handle, kAvSyncGdi | kAvSyncUnpacedVideo));
    Must(AvSync_GetFlags(handle, &flags));
    EXPECT_EQ(flags, kAvSyncNoDisplay | kAvSyncUnpacedVideo);
    EXPECT_EQ(AvSync_Release(&handle), kOk);
}

TEST_F(Channels, AreLimitedAndChecked)
{
    HAvSyncChannel other = nullptr;
    EXPECT_EQ(AvSync_CreateChannel(engine.handle, &other, {.borderMode = true}), kErrBadArgument);
    EXPECT_EQ(AvSync_CreateChannel(engine.handle, &other, {.mask = kAvSyncParamBackground}), kErrNullArgument);
    for (int i = 1; i < kAvSyncMaxChannels; ++i)
        Must(AvSync_CreateChannel(engine.handle, &other, {})); // left to the engine's release
    EXPECT_EQ(AvSync_CreateChannel(engine.handle, &other, {}), kAvSyncErrTooManyChannels);

    const TAvSyncDisplayRects nowhere;
    EXPECT_EQ(AvSync_SetOption(channel.handle, set::DisplayRects{nowhere, kAvSyncRectsMarker}), kErrBadArgument);
    EXPECT_EQ(AvSync_SetOption(nullptr, set::Repaint{}), kErrBadArgument);
}

TEST_F(Channels, TakeOnlyWhatTheirStateAllows)
{
    const std::vector<Packet> clip = Mpeg4Cards(kSmall, 2);
    EXPECT_EQ(channel.Offer(clip[0]), kAvSyncErrNoMediaMode);
    channel.Set(set::MediaMode{Mode::Video});
    EXPECT_EQ(channel.Offer(clip[0]), kAvSyncErrNotStarted);
    channel.Start();
    EXPECT_EQ(channel.Offer(AudioPacket(CodecId::G729A, 8000, {Bytes(11)})), kAvSyncErrMediaRefused);
    EXPECT_EQ(channel.Offer(VideoPacket(CodecId::DummyVideo, Bytes(4))), kAvSyncErrUnknownMedia);
    EXPECT_EQ(AvSync_SetChannelConfig(channel.handle, {.mask = kAvSyncConfigMediaMode}), kAvSyncErrModeRefused);

    EXPECT_EQ(channel.Offer(clip[1]), kOk); // dropped: it comes before a key frame
    EXPECT_EQ(channel.Decode(clip[0]), kOk);
    EXPECT_EQ(channel.Decode(clip[1]), kOk);
    Must(AvSync_StopChannel(channel.handle));
    EXPECT_EQ(channel.Count<AvSyncFrameDecoded>(), 2);
    EXPECT_EQ(channel.Count<AvSyncFirstPicture>(), 1);
    EXPECT_EQ(channel.Count<AvSyncPictureSize>(), 1);
    EXPECT_EQ(channel.Offer(clip[0]), kAvSyncErrNoMediaMode);
}

// A record whose frame type does not fit the header's four bits names no key frame, so it waits like any other.
TEST_F(Channels, AFrameTypeBeyondItsFourBitsIsNoKeyFrame)
{
    channel.Start();
    for (const uint32_t type : {0x10u, 0x20u, 0x100u}) {
        Packet frame = JpegCard(kSmall);
        frame.info.frameType = type;
        EXPECT_EQ(channel.Offer(frame), kOk) << type; // dropped: no key frame has come
    }
    Must(channel.Decode(JpegCard(kSmall, Plain(kBlue))));
    EXPECT_TRUE(Paints(SceneKind::Picture, Plain(kBlue)));
    Must(AvSync_StopChannel(channel.handle));
    EXPECT_EQ(channel.Count<AvSyncFrameDecoded>(), 1);
}

TEST_F(Channels, ShowWhatTheirStateCallsFor)
{
    EXPECT_TRUE(Paints(SceneKind::Blank));
    channel.Start();
    EXPECT_TRUE(Paints(SceneKind::Connecting));
    const std::vector<Packet> clip = Mpeg4Cards(kSmall, 2);
    Must(channel.Decode(clip[0]));
    EXPECT_TRUE(Paints(SceneKind::Picture, kTestCard));
    EXPECT_EQ(devices.LastPaint().scene.seconds, kStreamSeconds);

    channel.Set(set::Pause{true});
    Must(channel.Offer(clip[1]));
    EXPECT_TRUE(WaitUntil([&] { return devices.LastPaint().scene.buffering; }));
    Must(channel.Decode(JpegCard(kSmall, Plain(kBlue))));
    EXPECT_TRUE(Paints(SceneKind::Picture, Plain(kBlue)));
    EXPECT_FALSE(devices.LastPaint().scene.buffering);
    EXPECT_EQ(channel.Count<AvSyncFrameDecoded>(), 2);

    // The last picture outlasts a stop, until the channel is blanked.
    Must(AvSync_StopChannel(channel.handle));
    const int paints = devices.LastPaint().count;
    channel.Set(set::Repaint{});
    EXPECT_TRUE(WaitUntil([&] { return devices.LastPaint().count > paints; }));
    EXPECT_TRUE(Paints(SceneKind::Picture, Plain(kBlue)));
    channel.Configure({.mask = kAvSyncConfigBlank});
    EXPECT_TRUE(Paints(SceneKind::Blank));

    WriteBytes("back.jpg", JpegCard({70, 50}).info.Payload());
    channel.Set(set::BackgroundFile{"back.jpg"});
    EXPECT_TRUE(Paints(SceneKind::Picture, kTestCard));
    EXPECT_EQ(AvSync_SetOption(channel.handle, set::BackgroundFile{"missing.jpg"}), kFailed);
    channel.Start(Mode::Audio);
    Must(channel.Offer(AudioPacket(CodecId::G729A, 8000, {Bytes(11)})));
    EXPECT_TRUE(Paints(SceneKind::AudioOnly));
}

TEST_F(Channels, ABadFrameCostsThatFrameAndGivesItsCode)
{
    channel.Start();
    const Packet good = JpegCard(kSmall);
    const Bytes jpeg(good.info.Payload().begin(), good.info.Payload().end());
    const auto claiming = [&](uint16_t width, uint16_t height) {
        Bytes changed = jpeg;
        ByteWriter size{ByteSpan{std::ranges::search(changed, FromHex("FFC0")).begin() + 5, 4}};
        size.U16BE(height);
        size.U16BE(width);
        return VideoPacket(CodecId::Jpeg, changed);
    };
    const std::pair<Packet, Result> cases[] = {
        {claiming(4008, 3000), kFailed},
        {claiming(640, 482), kFailed},
        {VideoPacket(CodecId::Jpeg, Bytes(300, 0x55)), kAvSyncErrDecode},
        {VideoPacket(CodecId::Mpeg4, Bytes(300, 0x55)), kFailed},
        {VideoPacket(CodecId::H264, Bytes(300, 0x55)), kAvSyncErrNoDecoder},
    };
    EXPECT_EQ(channel.Decode(cases[2].first), kFailed); // no size is known yet
    for (const auto& [bad, code] : cases) {
        EXPECT_EQ(channel.Decode(good), kOk);
        EXPECT_EQ(channel.Decode(bad), code);
        EXPECT_EQ(channel.Snapshot(AvSyncSnapshotMode(AvSyncSnapshotKind::AsReceived)), jpeg);
    }
}

TEST_F(Channels, AFailureInTheFirstGroupOfPicturesWaitsForTheNextKeyFrame)
{
    const std::vector<Packet> clip = Mpeg4Cards(kSmall, 4);
    channel.Start();
    ASSERT_EQ(channel.Decode(clip[0]), kOk);
    ASSERT_TRUE(Failed(channel.Decode(VideoPacket(CodecId::Mpeg4, Bytes(300, 0x55), false, 40))));
    for (const Packet& predicted : std::span{clip}.subspan(2))
        EXPECT_EQ(channel.Offer(predicted), kOk);
    Must(channel.Offer(Mpeg4Cards(kSmall, 1, Plain(kBlue))[0]));
    EXPECT_TRUE(Paints(SceneKind::Picture, Plain(kBlue)));
    EXPECT_EQ(channel.Count<AvSyncFrameDecoded>(), 2) << "pictures that depend on a broken one";
}

// The next key frame may be waiting already when a frame of the first group fails: it is kept, and what lies between
// is not shown.
TEST_F(Channels, AFailureInTheFirstGroupOfPicturesKeepsAKeyFrameThatIsWaiting)
{
    const std::vector<Packet> clip = Mpeg4Cards(kSmall, 3);
    const std::vector<Packet> next = Mpeg4Cards(kSmall, 2, Plain(kBlue));
    channel.Start();
    BlockRenderThread(clip[0]);
    for (const Packet& packet :
         {VideoPacket(CodecId::Mpeg4, Bytes(300, 0x55), false, 40), clip[1], clip[2], next[0], next[1]})
        Must(channel.Offer(packet));
    release.Set();
    EXPECT_TRUE(channel.Await<AvSyncFrameDecoded>(3));
    EXPECT_TRUE(Paints(SceneKind::Picture, Plain(kBlue)));
    Must(AvSync_StopChannel(channel.handle));
    EXPECT_EQ(channel.Count<AvSyncFrameDecoded>(), 3) << "the two key frames and the one after the second";
}

TEST_F(Channels, FollowChangesOfSizeCodecAndSampling)
{
    channel.Start();
    for (const Packet& packet : {Mpeg4Cards({352, 288}, 1)[0], Mpeg4Cards({2048, 1536}, 1)[0], JpegCard(kSmall),
                                 JpegCard(kSmall, kTestCard, "444"), JpegCard({72, 40}, kTestCard, "420"),
                                 JpegCard({72, 40}, kTestCard, "422"), JpegCard({72, 40}, kTestCard, "420")}) {
        const int pictures = devices.LastPaint().pictures;
        ASSERT_EQ(channel.Decode(packet), kOk);
        EXPECT_TRUE(WaitUntil([&] { return devices.LastPaint().pictures > pictures; }));
        EXPECT_TRUE(devices.LastPaint().image.Shows(kTestCard));
    }
    EXPECT_EQ(channel.Count<AvSyncPictureSize>(), 4);

    // MPEG-4 may come with H.263's header too.
    Must(AvSync_SetFlags(engine.handle, kAvSyncStandardH263));
    const Bytes cif = EncodeFrames(CardSource({352, 288}) + " -c:v h263", 1)[0];
    for (const CodecId codec : {CodecId::H263, CodecId::Mpeg4}) {
        EXPECT_EQ(channel.Decode(VideoPacket(codec, cif)), kOk);
        EXPECT_EQ(channel.Last<AvSyncPictureSize>().height, 288);
    }
}

TEST_F(Channels, ShowOneFieldOfALargeH263PictureAtTwiceItsHeight)
{
    // The servers' own header for 704 x 240, and flat macroblocks: bright in the first row, dark below.
    std::string bits = std::string(16, '0') + "1" + std::string(5 + 59, '0') + "111" + "0" + "0000" + "01000" +
                       std::string(11 + 21, '0') + "0000010" + std::string(12, '0') + "001" + std::string(21, '0');
    for (int macroblock = 0; macroblock < 44 * 15; ++macroblock) {
        bits += "10011";
        for (int block = 0; block < 6; ++block)
            bits += block >= 4 ? "11111111" : macroblock < 44 ? "11101011" : "00010000";
    }
    Bytes frame((bits.size() + 7) / 8);
    for (size_t i = 0; i < bits.size(); ++i)
        frame[i / 8] |= (bits[i] - '0') << (7 - i % 8);

    channel.Start();
    ASSERT_EQ(channel.Decode(VideoPacket(CodecId::H263, frame)), kOk);
    EXPECT_EQ(channel.Last<AvSyncPictureSize>().height, 480);
    const Bytes planes = channel.Snapshot(AvSyncSnapshotMode(AvSyncImageFormat::Iyuv));
    EXPECT_EQ((Bytes{planes[30 * 704], planes[31 * 704], planes[32 * 704], planes[479 * 704]}),
              (Bytes{235, 126, 16, 16}));
}

TEST_F(Channels, DeinterlaceOnRequest)
{
    const std::string combed = "-f lavfi -i \"color=s=64x48,geq=lum='if(mod(Y,2),235,16)':cb=128:cr=128\"";
    const Packet packet =
        VideoPacket(CodecId::Jpeg, EncodeFrames(combed + " -c:v mjpeg -q:v 1 -pix_fmt yuvj444p", 1)[0]);
    const auto oddLine = [&] { return channel.Snapshot(AvSyncSnapshotMode(AvSyncImageFormat::Iyuv))[5 * 64 + 10]; };
    channel.Start();
    Must(channel.Decode(packet));
    EXPECT_GT(oddLine(), 200);
    channel.Set(set::Deinterlace{true});
    Must(channel.Decode(packet));
    EXPECT_LT(oddLine(), 50);
    EXPECT_LT(oddLine(), 50); // looking does not count as a second, still picture
    EXPECT_NE(channel.Snapshot(AvSyncSnapshotMode(AvSyncImageFormat::Jpeg)).size(), packet.info.payloadLength);
}

TEST_F(Channels, AFullQueueRefusesOrMakesRoom)
{
    const std::vector<Packet> clip = Mpeg4Cards(kSmall, 2);
    channel.Start();
    BlockRenderThread(clip[0]);
    for (int i = 0; i < 9; ++i)
        Must(channel.Offer(clip[1]));
    EXPECT_EQ(channel.Offer(clip[0]), kAvSyncErrQueueFull);
    channel.Set(set::FullQueue{AvSyncFullQueue::FlushForKeyFrame});
    EXPECT_EQ(channel.Offer(clip[1]), kAvSyncErrQueueFull);
    EXPECT_EQ(channel.Offer(clip[0]), kOk);
    release.Set();
    EXPECT_TRUE(channel.Await<AvSyncFrameDecoded>(2));
    Must(AvSync_StopChannel(channel.handle));
    EXPECT_EQ(channel.Count<AvSyncFrameDecoded>(), 2);
}

// After a stall, frames arrive faster than their times call for. A queue that stays full would keep the stream as late
// as it is long, so its pictures are shown at once until there is room again.
TEST_F(Channels, AFullQueueCatchesUpWithALateStream)
{
    constexpr int kFrames = 40;
    constexpr uint32_t kStepMs = 900; // on its own clock, each picture would wait this long for the next
    const Packet card = JpegCard(kSmall);
    const Bytes picture(card.info.Payload().begin(), card.info.Payload().end());
    channel.Start(Mode::VideoOwnClock);
    const double start = WallSeconds();
    for (int i = 0; i < kFrames; ++i) {
        const Packet frame = VideoPacket(CodecId::Jpeg, picture, true, i * kStepMs);
        ASSERT_TRUE(WaitUntil([&] { return channel.Offer(frame) == kOk; })) << "frame " << i;
    }
    ASSERT_TRUE(channel.Await<AvSyncFrameDecoded>(kFrames - 9));
    // Far less than the stream's own time: a queue that waited for it would take half a minute.
    EXPECT_LT(WallSeconds() - start, kFrames * kStepMs / 1000.0 / 2);
}

TEST_F(Channels, AWaitingHookBlocksNoCall)
{
    channel.Start();
    BlockRenderThread(JpegCard(kSmall));
    channel.Snapshot(AvSyncSnapshotMode(AvSyncImageFormat::Bmp24));
    Must(AvSync_SetFlags(engine.handle, kAvSyncForceGdi));
    Must(AvSync_StopChannel(channel.handle));
    channel.Start();
    EXPECT_EQ(channel.Count<AvSyncFirstPicture>(), 0); // the hook has still not returned
    release.Set();
}

TEST_F(Channels, TheHookMayAskForASecondFormatAndFollowsTheDisplayPeriod)
{
    std::vector<std::pair<AvSyncImageFormat, uint32_t>> delivered;
    hook = [&](AvSyncHookMedia media) {
        AvSyncHookPicture& record = *std::get<AvSyncHookPicture*>(media);
        delivered.emplace_back(record.format, record.size);
        record.format = record.format == AvSyncImageFormat::Yuy2 ? AvSyncImageFormat::Bmp24 : AvSyncImageFormat::Yuy2;
        record.requested = true;
    };
    channel.SetHook(hook, set::NotifyVideo{true});
    channel.Set(set::HookFormat{AvSyncImageFormat::Bmp24});
    channel.Set(set::DisplayPeriod{3, true});
    channel.Start();
    const Packet card = JpegCard(kSmall);
    const Bytes jpeg(card.info.Payload().begin(), card.info.Payload().end());
    for (uint32_t i = 0; i < 6; ++i)
        Must(channel.Decode(VideoPacket(CodecId::Jpeg, jpeg, true, 1000 * i)));
    channel.Delete();

    const std::pair bmp{AvSyncImageFormat::Bmp24, 54u + 64 * 48 * 3}, yuy2{AvSyncImageFormat::Yuy2, 64u * 48 * 2};
    EXPECT_EQ(delivered, (std::vector{bmp, yuy2, bmp, yuy2}));
}

TEST_F(Channels, SurviveEveryCallWhileTwoThreadsFeedThem)
{
    const std::vector<Packet> video = Mpeg4Cards(kSmall, 5);
    const std::vector<Bytes> tone = AacTone(1000, 16000, 1, 1);
    const std::vector<Packet> audio{AudioPacket(CodecId::Aac, 16000, tone),
                                    AudioPacket(CodecId::G729A, 8000, std::vector(9, Bytes(11, 1)))};
    hook = [](AvSyncHookMedia) {};

    for (int life = 0; life < 6; ++life) {
        Channel busy{engine};
        busy.SetHook(hook, set::NotifyVideo{true});
        busy.Set(set::NotifyAudio{true});
        const HAvSyncChannel handle = busy.handle;
        const auto feed = [handle](const std::vector<Packet>& packets) {
            for (size_t i = 0; AvSync_InputPacket(handle, &packets[i % packets.size()].info) != kErrNullArgument; ++i)
                std::this_thread::sleep_for(200us);
        };
        std::jthread feeders[] = {std::jthread{feed, video}, std::jthread{feed, audio}};
        std::atomic<int> heard = 0; // halves of the player's buffer with sound in them
        std::jthread speaker{[&](std::stop_token stop) {
            for (; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) {
                const Bytes half = devices.PlayHalf();
                heard += std::ranges::any_of(half, [](uint8_t byte) { return byte != 0; });
            }
        }};
        for (int round = 0; round < 8; ++round) {
            const int shown = busy.Count<AvSyncFirstPicture>();
            Must(AvSync_StartChannel(handle, kAvSyncStartWaiting));
            busy.Set(set::MediaMode{Mode::AudioVideo});
            EXPECT_TRUE(busy.Await<AvSyncFirstPicture>(shown + 1));
            TAvSyncPicture picture;
            EXPECT_EQ(kOk, AvSync_GetSnapshot(handle, &picture, AvSyncSnapshotMode(AvSyncImageFormat::Jpeg)));
            IgnoreResult(AvSync_FreeSnapshot(&picture));
            busy.Configure({.mask = kAvSyncConfigAudioOn, .audioOn = round % 3 != 0});
            if (round % 2 == life % 2)
                Must(AvSync_StopChannel(handle));
        }
        Must(AvSync_StartChannel(handle, kAvSyncStartWaiting));
        busy.Set(set::MediaMode{Mode::AudioVideo});
        busy.Configure({.mask = kAvSyncConfigAudioOn, .audioOn = true});
        const int before = heard;
        EXPECT_TRUE(WaitUntil([&] { return heard > before; })) << "the sound of life " << life;
        busy.Delete();
    }
}

// Keeps the calling thread's processor busy, as decoding a large picture does, for at most `limit` or until `enough`.
template <typename Enough>
void KeepProcessorBusy(std::chrono::microseconds limit, Enough enough)
{
    for (const auto end = std::chrono::steady_clock::now() + limit;
         !enough() && std::chrono::steady_clock::now() < end;) {
    }
}

// Channels whose visits take long spread over render threads until they are shown at the same time, and none is ever
// visited twice at once; channels that are cheap to show stay together on one thread. With one processor there is one
// render thread, and every channel stays on it.
TEST(RenderThreads, SpreadBusyChannelsAndKeepCheapOnesTogether)
{
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const bool canSpread = processors > 1;
    const size_t busy = std::clamp<size_t>(processors, 2, 4);
    constexpr size_t kCheap = 2;
    FakeDevices devices;
    FakeEngine engine{devices, kAvSyncUnpacedVideo};
    std::mutex lock;
    size_t inside = 0; // busy channels' visits under way
    std::atomic<bool> together = false;
    bool overlapped = false;
    std::vector<int> visiting(busy + kCheap);
    std::vector<std::set<std::thread::id>> seen(busy + kCheap);
    std::vector<Channel::Hook> hooks(busy + kCheap);
    std::vector<std::unique_ptr<Channel>> channels;
    for (size_t index = 0; index < busy + kCheap; ++index) {
        hooks[index] = [&, index](AvSyncHookMedia) {
            std::unique_lock guard{lock};
            overlapped |= visiting[index]++ > 0;
            seen[index].insert(std::this_thread::get_id());
            if (index < busy) {
                // Until every busy channel is inside its visit at once, each visit keeps its processor busy.
                if (++inside == busy)
                    together = true;
                guard.unlock();
                KeepProcessorBusy(20ms, [&] { return together.load(); });
                guard.lock();
                --inside;
            }
            --visiting[index];
        };
        channels.push_back(std::make_unique<Channel>(engine));
        channels.back()->SetHook(hooks[index], set::NotifyVideo{true});
        channels.back()->Start();
    }
    const Packet card = JpegCard(kSmall);
    std::vector<std::jthread> feeders;
    for (size_t index = 0; index < channels.size(); ++index) {
        const auto pause = index < busy ? 1ms : 100ms;
        feeders.emplace_back([&card, pause, handle = channels[index]->handle](std::stop_token stop) {
            for (; !stop.stop_requested(); std::this_thread::sleep_for(pause)) {
                IgnoreResult(AvSync_InputPacket(handle, &card.info));
            }
        });
    }
    if (canSpread) {
        EXPECT_TRUE(WaitUntil([&] { return together.load(); }));
    }
    std::this_thread::sleep_for(canSpread ? 1s : 2s);
    feeders.clear();
    channels.clear();
    EXPECT_FALSE(overlapped);
    std::set<std::thread::id> cheapThreads, allThreads;
    for (size_t index = 0; index < busy + kCheap; ++index) {
        allThreads.insert(seen[index].begin(), seen[index].end());
        if (index >= busy)
            cheapThreads.insert(seen[index].begin(), seen[index].end());
    }
    EXPECT_EQ(cheapThreads.size(), 1u);
    if (!canSpread) {
        EXPECT_FALSE(together);
        EXPECT_EQ(allThreads.size(), 1u);
    }
}

// A render thread ends once it has had no channel for the engine's rest time, the first one, which watches the desktop,
// only when the engine has no channel at all; channels that have become cheap go back to the first thread, wherever
// they were, and threads start again with the channels that need them.
TEST(RenderThreads, EndWithoutChannelsAndStartAgainWithThem)
{
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t busy = std::clamp<size_t>(processors, 2, 4);
    FakeDevices devices;
    FakeEngine engine{devices, kAvSyncUnpacedVideo, 1};
    const Packet card = JpegCard(kSmall);
    EXPECT_EQ(devices.renderThreads, 0);
    Channel cheap{engine};
    cheap.Start();
    EXPECT_EQ(cheap.Decode(card), kOk);
    EXPECT_EQ(devices.renderThreads, 1);
    std::atomic<bool> slow = true;
    Channel::Hook hook = [&](AvSyncHookMedia) { KeepProcessorBusy(5ms, [&] { return !slow.load(); }); };
    for (int life = 0; life < 2; ++life) {
        SCOPED_TRACE(testing::Message() << "life " << life);
        slow = true;
        std::vector<std::unique_ptr<Channel>> channels;
        std::vector<std::jthread> feeders;
        for (size_t index = 0; index < busy; ++index) {
            channels.push_back(std::make_unique<Channel>(engine));
            channels.back()->SetHook(hook, set::NotifyVideo{true});
            channels.back()->Start();
            feeders.emplace_back([&card, handle = channels.back()->handle](std::stop_token stop) {
                for (; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) {
                    IgnoreResult(AvSync_InputPacket(handle, &card.info));
                }
            });
        }
        if (processors > 1) {
            EXPECT_TRUE(WaitUntil([&] { return devices.renderThreads > 1; }));
        }
        // The first time the channels become cheap to show, the second time the only cheap one goes and they are
        // all that is left; either way they end up together on the first thread.
        if (life == 1)
            cheap.Delete();
        feeders.clear();
        slow = false;
        EXPECT_TRUE(WaitUntil([&] { return devices.renderThreads == 1; }));
        for (const auto& channel : channels)
            EXPECT_EQ(channel->Decode(card), kOk);
        EXPECT_EQ(devices.renderThreads, 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return devices.renderThreads == 0; }));
    // Also a channel bound while the thread decides to end is shown.
    for (int round = 0; round < 100; ++round) {
        Channel next{engine};
        next.Start();
        EXPECT_EQ(next.Decode(card), kOk);
        EXPECT_EQ(devices.renderThreads, 1);
        next.Delete();
        std::this_thread::sleep_for(std::chrono::microseconds{25 * (round % 80)});
    }
}

// Channels that come and go, started and stopped meanwhile, disturb none of those that play on other threads; also
// when threads end as soon as they have no channel, so that channels are bound and handed to threads as they end.
TEST(RenderThreads, ChannelsComeAndGoBesideOthersThatPlay)
{
    for (const uint32_t restMs : {kRenderThreadRestMs, 1u}) {
        SCOPED_TRACE(testing::Message() << "rest " << restMs << " ms");
        FakeDevices devices;
        FakeEngine engine{devices, kAvSyncUnpacedVideo, restMs};
        const std::vector<Packet> video = Mpeg4Cards(kSmall, 5);
        // Long visits, so that the channels spread over threads and move between them.
        Channel::Hook hook = [](AvSyncHookMedia) { KeepProcessorBusy(2ms, [] { return false; }); };
        std::vector<std::unique_ptr<Channel>> steady;
        for (int i = 0; i < 3; ++i) {
            steady.push_back(std::make_unique<Channel>(engine));
            steady.back()->SetHook(hook, set::NotifyVideo{true});
            steady.back()->Start();
        }
        std::vector<std::jthread> feeders;
        for (const auto& channel : steady) {
            feeders.emplace_back([&video, handle = channel->handle](std::stop_token stop) {
                for (size_t i = 0; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) {
                    IgnoreResult(AvSync_InputPacket(handle, &video[i++ % video.size()].info));
                }
            });
        }

        for (int life = 0; life < 12; ++life) {
            std::vector<int> decoded;
            for (const auto& channel : steady)
                decoded.push_back(channel->Count<AvSyncFrameDecoded>());
            Channel coming{engine};
            coming.SetHook(hook, set::NotifyVideo{true});
            coming.Start();
            EXPECT_EQ(coming.Decode(video[0]), kOk);
            Must(AvSync_StopChannel(steady[life % steady.size()]->handle));
            Must(AvSync_StopChannel(coming.handle));
            coming.Start(Mode::VideoOwnClock);
            Must(coming.Offer(video[0]));
            steady[life % steady.size()]->Start();
            coming.Delete();
            for (size_t i = 0; i < steady.size(); ++i)
                EXPECT_TRUE(steady[i]->Await<AvSyncFrameDecoded>(decoded[i] + 2)) << "channel " << i;
        }
        feeders.clear();
    }
}

// The bytes of the engine's media buffers that are out, by a table of operations that counts them.
class CountedMemory {
public:
    CountedMemory() { MemOps() = {&Allocate, &Release, kPlainMemOps.Copy, kPlainMemOps.Set}; }
    ~CountedMemory() { MemOps() = kPlainMemOps; }
    CountedMemory(const CountedMemory&) = delete;

    static int64_t Outstanding() { return outstanding_; }

private:
    static constexpr size_t kHeader = 16;

    static void* Allocate(size_t size)
    {
        auto* block = static_cast<uint8_t*>(std::calloc(size + kHeader, 1));
        if (!block)
            return nullptr;
        std::memcpy(block, &size, sizeof size);
        outstanding_ += static_cast<int64_t>(size);
        return block + kHeader;
    }
    static void Release(void* data)
    {
        auto* block = static_cast<uint8_t*>(data) - kHeader;
        size_t size;
        std::memcpy(&size, block, sizeof size);
        outstanding_ -= static_cast<int64_t>(size);
        std::free(block);
    }

    static inline std::atomic<int64_t> outstanding_ = 0;
};

// Damaged data can make one frame far larger than a stream's own; the channel keeps its copy of that frame's bytes only
// for a while.
TEST(ChannelMemory, GoesBackDownAfterAnOutsizedFrame)
{
    constexpr size_t kDamage = 1 << 20;
    constexpr int kUsualFrames = 600; // more than the frames by which the channel judges its records
    const CountedMemory memory;
    FakeDevices devices;
    FakeEngine engine{devices, kAvSyncUnpacedVideo};
    Channel channel{engine};
    const Packet card = JpegCard(kSmall);
    Bytes damaged(card.info.Payload().begin(), card.info.Payload().end());
    damaged.resize(damaged.size() + kDamage, 0xBE);
    const Packet outsized = VideoPacket(CodecId::Jpeg, damaged, true);
    channel.Start(Mode::VideoOwnClock);

    for (int i = 0; i < 20; ++i) {
        IgnoreResult(channel.Decode(card));
    }
    const int64_t settled = CountedMemory::Outstanding();
    IgnoreResult(channel.Decode(outsized));
    EXPECT_GE(CountedMemory::Outstanding(), settled + static_cast<int64_t>(kDamage));
    for (int i = 0; i < kUsualFrames; ++i) {
        IgnoreResult(channel.Decode(card));
    }
    EXPECT_LT(CountedMemory::Outstanding(), settled + static_cast<int64_t>(kDamage) / 4);
}

} // namespace
} // namespace korvane::test
