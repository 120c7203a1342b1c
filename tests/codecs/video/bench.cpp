// Decoding speed beside ffmpeg's on one thread, the JPEG encoder's, and each fast kernel beside its plain twin.
#include "support/bench.h"
#include "codecs/video/clips.h"
#include "codecs/video/jpeg_encoder.h"
#include "codecs/video/kernel_harness.h"
#include "support/process.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace korvane::test {
namespace {

constexpr int kFrames = 96;

// The figures whose names contain one of the program's arguments, or all without any.
std::span<char*> gChosen;

bool Chosen(const std::string& what)
{
    return gChosen.empty() ||
           std::ranges::any_of(gChosen, [&](const char* part) { return what.find(part) != std::string::npos; });
}

constexpr PictureSize k720p{1280, 720};

// The best of a few trials says most on a busy machine. Under emulation one trial takes long enough.
int Trials()
{
    return std::getenv("KORVANE_EMULATED") ? 1 : 5;
}

// Windows counts a process's time in steps of 10 ms or more, and a pass over a clip may take no more than 25 of them,
// so a trial does the work as many times as two seconds take, and its figure moves in steps of half a percent.
template <class Work>
double SecondsPerPass(Work work)
{
    constexpr double kLeastSeconds = 2;
    const double start = CpuSeconds();
    int passes = 0;
    double seconds = 0;
    do {
        work();
        ++passes;
    } while ((seconds = CpuSeconds() - start) < kLeastSeconds);
    return seconds / passes;
}

template <class Work>
double FramesPerSecond(int frames, Work work)
{
    double least = SecondsPerPass(work);
    for (int trial = 1; trial < Trials(); ++trial)
        least = std::min(least, SecondsPerPass(work));
    return frames / least;
}

// By ffmpeg's own measure, which leaves its start-up out and counts in microseconds.
double FfmpegSeconds(const std::string& arguments)
{
    return std::stod(Output("ffmpeg -nostdin -benchmark -threads 1 " + arguments +
                            " -f null - 2>&1 | sed -n 's/^bench: utime=//p'"));
}

void MeasureDecoder(const char* name, Codec codec, PictureSize size, int noise, const tool::DecoderFlags& flags = {})
{
    const std::string what = name + (", noise " + std::to_string(noise));
    if (!Chosen(what))
        return;
    const std::string path = Generated(
        "bench", "ffmpeg -v error -f lavfi -i testsrc2=s=" + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + ",noise=alls=" + std::to_string(noise) + ":allf=t -pix_fmt " +
                     (codec == Codec::Jpeg ? "yuvj420p" : "yuv420p") + " -threads 1 -q:v 5 -g 12 -frames:v " +
                     std::to_string(kFrames) + " -f " + FormatOf(codec) + " $OUT");
    const auto frames = SplitFrames(codec, ReadBytes(path));
    AnyDecoder decoder{codec, size, flags};
    const auto decode = [&] {
        for (const Bytes& frame : frames)
            IgnoreResult(decoder.Decode(frame));
    };
    if (flags.deblocking)
        return ReportFigure(what, "frames/s", FramesPerSecond(kFrames, decode));
    // Each side's best trial, taking turns, so that a change in the machine's load falls on both.
    const std::string arguments = "-f " + FormatOf(codec) + " -i " + Quoted(path);
    double ours = INFINITY, theirs = INFINITY;
    for (int trial = 0; trial < Trials(); ++trial) {
        ours = std::min(ours, SecondsPerPass(decode));
        theirs = std::min(theirs, FfmpegSeconds(arguments));
    }
    ReportFigure(what, "frames/s", kFrames / ours, "ffmpeg", kFrames / theirs);
}

void MeasureEncoder()
{
    if (!Chosen("JPEG encoding, 720p"))
        return;
    constexpr int kPictures = 20;
    constexpr size_t kLuma = k720p.width * k720p.height;
    const Bytes picture = DecodeAll(Codec::Mpeg4, Clip(Codec::Mpeg4, "1280x720", 1))[0];
    const TJPEGEncInitOptions options{.width = k720p.width,
                                      .height = k720p.height,
                                      .inputWidth = k720p.width,
                                      .inputHeight = k720p.height,
                                      .inputY = &picture[0],
                                      .inputU = &picture[kLuma],
                                      .inputV = &picture[kLuma * 5 / 4]};
    HJPEGEncoder encoder = nullptr;
    IgnoreResult(JPEGEnc_Initial(&encoder, &options));
    Bytes stream(picture.size());
    const TJPEGEncOption output = VideoOption(VideoOptionId::Output, stream.data(), stream.size());
    ReportFigure("JPEG encoding, 720p", "frames/s", FramesPerSecond(kPictures, [&] {
                     for (int i = 0; i < kPictures; ++i) {
                         JpegEncFrame frame;
                         IgnoreResult(JPEGEnc_SetOptions(encoder, &output));
                         IgnoreResult(JPEGEnc_OneFrame(encoder, &frame));
                     }
                 }));
    IgnoreResult(JPEGEnc_Release(&encoder));
}

} // namespace
} // namespace korvane::test

// With arguments, only the figures whose names contain one, as "MPEG-4" or "noise 10".
int main(int argc, char** argv)
{
    using namespace korvane::test;
    gChosen = {argv + 1, static_cast<size_t>(argc - 1)};
    // Light noise leaves most macroblocks predicted; heavy noise makes the encoder code them afresh.
    for (const int noise : {4, 10}) {
        MeasureDecoder("MPEG-4 720p", Codec::Mpeg4, k720p, noise);
        MeasureDecoder("H.263 4CIF", Codec::H263, {704, 576}, noise);
        MeasureDecoder("JPEG 720p", Codec::Jpeg, k720p, noise);
    }
    MeasureDecoder("H.263 4CIF deblocked", Codec::H263, {704, 576}, 4, {.deblocking = true});
    MeasureEncoder();
    if (Chosen("kernels")) {
        for (const KernelReport& kernel : CheckKernels(100, 200))
            ReportFigure(kernel.name, "ns", kernel.fastNanoseconds, "plain", kernel.plainNanoseconds);
    }
}
