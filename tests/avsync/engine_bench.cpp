// Colour conversion beside ffmpeg's, and what whole channels cost. The Windows build draws on a real screen; the
// native one converts every picture as GDI would need it and leaves out only the drawing.
#include "avsync/codec/picture_converter.h"
#include "avsync/picture/mem_ops.h"
#include "support/bench.h"
#include "support/count_allocations.h"

#ifdef _WIN32
#include "avsync/support/desktop_win32.h"
#else
#include "avsync/support/fake_platform.h"
#endif

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <thread>

namespace korvane::test {
namespace {

constexpr Size kHd{1280, 720};
constexpr int kChannels = 16;
// At 40 ms each, 75 frames are three seconds of a stream. MeasureChannels writes the period out
// again as 40 and 0.04, so a change here has to be made there too.
constexpr int kFrames = 75;
constexpr auto kFramePeriod = 40ms;

// The best of a few rounds, ours and swscale's taken in turn, so that a busy machine slows both alike.
void MeasureConversion(PictureFormat format, const std::string& ffmpegName)
{
    constexpr int kPictures = 1000;
    constexpr int kRounds = 3;
    Output("ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720 -frames:v 1 -pix_fmt yuv420p -f rawvideo hd.yuv");
    // The loop filter repeats the one picture 999 times after its first showing, so ffmpeg handles
    // 1000 pictures, as many as our loop. CPU seconds are counted, not elapsed ones.
    const auto ffmpegSeconds = [](const std::string& output) {
        return TimeCommand("ffmpeg -v error -filter_threads 1 -f rawvideo -s 1280x720 -i hd.yuv -vf loop=" +
                           std::to_string(kPictures - 1) + ":1 -pix_fmt " + output + " -f null -")
            .cpuSeconds;
    };

    Bytes yuv = ReadBytes("hd.yuv"), rgb(4 * kHd.width * kHd.height);
    const YuvPicture source = PixelBuffer::Packed(PictureFormat::Yuv420, kHd.width, kHd.height, yuv.data()).Planes();
    PictureConverter converter;
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double ours = kNone, theirs = kNone, theirReading = kNone;
    for (int round = 0; round < kRounds; ++round) {
        const double start = CpuSeconds();
        for (int i = 0; i < kPictures; ++i)
            IgnoreResult(converter.Convert(source, PixelBuffer::Packed(format, kHd.width, kHd.height, rgb.data())));
        ours = std::min(ours, CpuSeconds() - start);
        theirs = std::min(theirs, ffmpegSeconds(ffmpegName));
        // Output in the input's own format needs no conversion, so this run costs only the start,
        // the reading and the looping. The report subtracts it: 3 s in all with 1 s of reading
        // would give 1000 / 2 = 500 pictures a second.
        theirReading = std::min(theirReading, ffmpegSeconds("yuv420p"));
    }
    ReportFigure("720p 4:2:0 to " + ffmpegName, "pictures/s", kPictures / ours, "swscale",
                 kPictures / (theirs - theirReading));
}

#ifdef _WIN32
// Both versions of Stage offer Place and engine, so MeasureChannels reads the same on either. The
// engine takes the host's handle and is therefore declared after it; being last, it is also
// destroyed before the windows.
struct Stage {
    TAvSyncChannelParam Place(int index)
    {
        // Four windows to a row: index 5 goes to column 1, row 1, at (320, 240).
        return {.window = windows.emplace_back(Rect::At(index % 4 * 320, index / 4 * 240, {320, 240})).handle};
    }

    TestWindow host{{0, 0, 16, 16}};
    std::list<TestWindow> windows;
    Engine engine{MakeWindowsPlatform(), host.handle, kAvSyncDirectSurfaces | kAvSyncBackBufferGdi};
};
#else
struct Stage {
    TAvSyncChannelParam Place(int) { return {}; }

    FakeDevices devices;
    FakeEngine engine{devices};
};
#endif

void MeasureChannels()
{
    std::vector<Packet> clip;
    for (const Bytes& frame : EncodeFrames("-f lavfi -i testsrc2=s=640x480 -c:v mpeg4 -b:v 1500k -g 600", kFrames))
        clip.push_back(VideoPacket(CodecId::Mpeg4, frame, clip.empty(), 40 * static_cast<uint32_t>(clip.size())));
    Stage stage;
    std::list<Channel> channels;
    for (int i = 0; i < kChannels; ++i) {
        channels.emplace_back(stage.engine, stage.Place(i)).Start();
        // Every channel gets the opening picture first, because the later ones build on it: -g 600
        // asks for no regular key frame within 75 frames.
        Must(channels.back().Decode(clip[0]));
    }
    std::this_thread::sleep_for(1s);

    double cpu = CpuSeconds();
    std::this_thread::sleep_for(4s);
    ReportFigure("idle, with 16 channels", "% of a core", 100 * (CpuSeconds() - cpu) / 4, "at most", 1);

    // The count goes up before the call is passed to the plain allocator; passing it to
    // MemOps().Malloc would call this lambda again without end.
    MemOps().Malloc = [](size_t size) { return ++allocations, kPlainMemOps.Malloc(size); };
    size_t allocated = 0;
    int offered = 0, taken = 0;
    cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame < kFrames; ++frame) {
        // Each frame has its own moment counted from start, so a slow round does not push back the
        // ones after it.
        std::this_thread::sleep_until(start + frame * kFramePeriod);
        if (frame == kFrames / 2)
            allocated = allocations; // the records have grown to the stream's frames by now
        for (Channel& channel : channels) {
            ++offered;
            // A refused packet is not offered again, so taken may fall short of the 16 x 74
            // offers.
            taken += channel.Offer(clip[frame]) == kOk;
        }
    }
    ReportFigure("allocations in the second half", "calls", static_cast<double>(allocations - allocated));
    ReportFigure("16 x 640x480 MPEG-4 at 25/s, shown", "frames", taken, "offered", offered);
    ReportFigure("16 x 640x480 MPEG-4 at 25/s, load", "% of a core",
                 100 * (CpuSeconds() - cpu) / (0.04 * (kFrames - 1)));
    channels.clear();

    // The draw callback runs when a picture has been converted and is about to be shown.
    static std::atomic<double> paintedAt;
    TAvSyncChannelParam param = stage.Place(0);
    param.mask = kAvSyncParamDrawCallback;
    param.onDraw = [](void*, TAvSyncDrawInfo*) { return paintedAt = WallSeconds(), kOk; };
    Channel channel{stage.engine, param};
    channel.Set(set::Decorations{true});
    channel.Start();
    std::vector<double> delays;
    for (const Packet& packet : clip) {
        std::this_thread::sleep_for(kFramePeriod);
        const double offeredAt = WallSeconds();
        Must(channel.Offer(packet));
        // Only a paint later than this offer ends the wait; the time left by the picture before is
        // smaller.
        WaitUntil([&] { return paintedAt > offeredAt; });
        delays.push_back(1000 * (paintedAt - offeredAt));
    }
    std::ranges::sort(delays);
    ReportFigure("input to paint, decoding included, median", "ms", delays[delays.size() / 2]);
}

} // namespace
} // namespace korvane::test

int main()
{
    using namespace korvane;
    test::MeasureConversion(PictureFormat::Rgb32, "bgra");
    test::MeasureConversion(PictureFormat::Rgb24, "bgr24");
    test::MeasureChannels();
}
