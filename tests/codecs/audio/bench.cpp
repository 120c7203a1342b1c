// Each codec's speed on one thread, as a multiple of real time by CPU time, beside a peer's on the same stream.
#include <cstdlib>

#include "signals.h"
#include "support/bench.h"
#include "support/process.h"

namespace korvane::test {
namespace {

constexpr const char* kUnit = "x real time";
constexpr double kDecoderTarget = 200;
constexpr double kEncoderTarget = 50;

// Long enough for a peer's start-up not to count; shorter where the machine only emulates the program.
double StreamSeconds()
{
    return std::getenv("KORVANE_EMULATED") ? 20 : 1200;
}

Bytes Repeated(const Bytes& clip, double clipSeconds)
{
    return Joined(std::vector(static_cast<size_t>(StreamSeconds() / clipSeconds) + 1, clip));
}

// `command` reads the frames, behind `header`, from the file "stream". Without one, the figure is set against the
// target.
void MeasureDecoder(const std::string& name, AudioFormat format, double samplesPerSecond, const Bytes& clip,
                    const std::string& peer = {}, const std::string& command = {}, const Bytes& header = {})
{
    const Bytes stream = Repeated(clip, static_cast<double>(DecodeAll(format, clip).size()) / samplesPerSecond);
    double seconds = 0;
    const double start = CpuSeconds();
    AudioDecoder::Open(format)->DecodeAll(
        stream, [&](SampleView samples) { seconds += static_cast<double>(samples.size()) / samplesPerSecond; });
    const double ours = seconds / (CpuSeconds() - start);
#ifndef _WIN32
    if (!peer.empty()) {
        WriteBytes("stream", Joined({header, stream}));
        return ReportFigure(name, kUnit, ours, peer, seconds / TimeCommand(command).cpuSeconds);
    }
#else
    std::ignore = std::tie(peer, command, header);
#endif
    ReportFigure(name, kUnit, ours, "target", kDecoderTarget);
}

void MeasureEncoder()
{
    constexpr double kBytesPerSecond = 16000;
    const Bytes clip = Vector("speech-8k.pcm");
    const Bytes speech = Joined(std::vector(10, clip));
    const double start = CpuSeconds();
    tool::EncodeG729(speech, false, [](ByteView) {});
    ReportFigure("G.729 encoding", kUnit, static_cast<double>(speech.size()) / kBytesPerSecond / (CpuSeconds() - start),
                 "target", kEncoderTarget);
}

void MeasureAll()
{
    const std::string ffmpeg = "ffmpeg -v error -threads 1 -f ";
    MeasureDecoder("AAC, 48 kHz stereo, 128 kbit/s", AudioFormat::Aac, 2 * 48000,
                   ReadBytes(AacFile(48000, 2, "-b:a 128k")), "ffmpeg", ffmpeg + "aac -i stream -f null -");
    for (const auto& [name, mode] : {std::pair{"AMR, 4.75 kbit/s", 0}, {"AMR, 12.2 kbit/s", 7}}) {
        MeasureDecoder(name, AudioFormat::AmrStorage, 8000, Joined(SplitAmrFile(ReadBytes(AmrFile(mode)))), "sox",
                       "sox -t amr-nb stream -n", {'#', '!', 'A', 'M', 'R', '\n'});
    }
    MeasureDecoder("G.729", AudioFormat::G729, 8000, Vector("g729a.bit"), "ffmpeg",
                   ffmpeg + "g729 -i stream -f null -");
    MeasureDecoder("G.722.1, 32 kbit/s", AudioFormat::G7221At32k, 16000, Vector("g7221-32k.bit"));
    MeasureEncoder();
}

} // namespace
} // namespace korvane::test

int main()
{
    korvane::test::MeasureAll();
}
