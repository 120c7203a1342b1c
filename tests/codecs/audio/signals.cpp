/*
 * Makes, cuts up, decodes and measures the sounds that the audio tests share. Stored vectors are
 * read from the source tree, while AMR and AAC files are made by espeak-ng, sox and ffmpeg. The
 * splitters turn a stream into frames that a test can damage one by one, and the decoding helpers
 * gather samples from a new decoder each time. Frames, Rms, SnrDecibels and Difference then work
 * on views, so the samples behind them must stay alive.
 */
#include "signals.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "support/process.h"

namespace korvane::test {
namespace {

std::string RawSpeechForSox()
{
    // Raw samples have no header, so the format is spelled out. Sox applies these options to the
    // file that follows them, so they must come right before its name.
    return "-t raw -r 8000 -e signed -b 16 -c 1 " + Quoted(VectorPath("speech-8k.pcm"));
}

template <class SizeOf>
std::vector<Bytes> Split(ByteView bytes, SizeOf sizeOf)
{
    std::vector<Bytes> frames;
    // `sizeOf` sees the bytes still left, never none, and must not return 0, or the loop would not
    // end. A last frame may be short: 200 bytes cut by 80 give 80, 80 and 40.
    for (; !bytes.empty(); bytes = bytes.subspan(frames.back().size()))
        frames.emplace_back(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), sizeOf(bytes)));
    return frames;
}

} // namespace

std::string VectorPath(const std::string& name)
{
    return SourcePath("tests/codecs/audio/vectors/" + name);
}

Bytes Vector(const std::string& name)
{
    return ReadBytes(VectorPath(name));
}

Pcm ReadPcm(const std::string& path)
{
    const Bytes bytes = ReadBytes(path);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    Pcm samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

std::string AmrFile(int mode)
{
    // -R makes sox's random numbers repeatable, so the noise is the same in every run. Trimming
    // speech and noise alike to 3.5 seconds lets them be mixed from end to end.
    const std::string speech =
        Generated("pauses.wav", "espeak-ng -m --stdout 'Who is there? <break time=\"900ms\"/> Open the gate.' |"
                                " sox -R -t wav - -r 8000 clean.wav pad 0 3 trim 0 3.5 &&"
                                " sox -R -n -r 8000 -b 16 noise.wav synth 3.5 pinknoise vol 0.02 &&"
                                " sox -R -m clean.wav noise.wav noisy.wav && sox -R clean.wav noisy.wav " +
                                    RawSpeechForSox() + " -t wav $OUT");
    return Generated("speech.amr", "sox -R " + Quoted(speech) + " -C " + std::to_string(mode) + " -t amr-nb $OUT");
}

std::string AacFile(int sampleRate, int channels, const std::string& options)
{
    // The clicks are noise that starts anew every 0.37 seconds and decays within some 50 ms. The
    // comma in mod() is escaped, or ffmpeg would take it as the end of the filter. The tone goes
    // to the left channel alone; speech and clicks go to both, with more weight on the right.
    return Generated("mix.aac", "ffmpeg -v error -f s16le -ar 8000 -i " + Quoted(VectorPath("speech-8k.pcm")) +
                                    " -f lavfi -i 'aevalsrc=0.5*(2*random(0)-1)*(0.05+exp(-90*mod(t\\,0.37))):s=48000'"
                                    " -f lavfi -i sine=660:r=48000 -filter_complex"
                                    " '[0]aresample=48000[s];[s][1][2]join=3:3.0:0.0-FL|1.0-FR|2.0-FC,"
                                    "pan=stereo|c0=0.2*c0+0.3*c1+0.5*c2|c1=0.5*c0+0.8*c1' -t 2 -ar " +
                                    std::to_string(sampleRate) + " -ac " + std::to_string(channels) + " " + options +
                                    " -f adts $OUT");
}

std::vector<Bytes> SplitEvery(ByteView bytes, size_t frameSize)
{
    return Split(bytes, [&](ByteView) { return frameSize; });
}

std::vector<Bytes> SplitAmrFile(ByteView file)
{
    static constexpr size_t kSizes[] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
    // Bits 3 to 6 of the first byte choose the size, which includes that byte: 0x3C gives 7 and so
    // 32 bytes.
    return Split(tool::AmrFileFrames(file), [](ByteView rest) { return kSizes[rest[0] >> 3 & 0xF]; });
}

std::vector<Bytes> SplitAdts(ByteView stream)
{
    // The frame length is 13 bits, header included: two from byte 3, eight from byte 4 and three
    // from byte 5. With 0, 0x20 and 0x3F that is 256 + 1 = 257.
    return Split(stream, [](ByteView rest) { return (rest[3] & 3) << 11 | rest[4] << 3 | rest[5] >> 5; });
}

std::vector<Bytes> G729DtxFrames()
{
    std::vector<Bytes> frames = Split(Vector("g729ab.bit"), [](ByteView rest) { return 1 + rest[0]; });
    for (Bytes& frame : frames)
        frame[0] = frame[0] == 10 ? 1 : frame[0]; // from a length to a type
    return frames;
}

Bytes Joined(const std::vector<Bytes>& frames)
{
    Bytes all;
    for (const Bytes& frame : frames)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

Pcm DecodeAll(AudioFormat format, ByteView frames)
{
    Pcm all;
    AudioDecoder::Open(format)->DecodeAll(frames, [&](SampleView s) { all.insert(all.end(), s.begin(), s.end()); });
    return all;
}

Pcm DecodeEach(AudioFormat format, const std::vector<Bytes>& frames, uint32_t sampleRate)
{
    const auto decoder = AudioDecoder::Open(format, sampleRate);
    Pcm all;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (decoder->Decode(frames[i]) != kOk || decoder->InputLeft())
            throw std::runtime_error("frame " + std::to_string(i) + " was refused or not used up");
        all.insert(all.end(), decoder->Samples().begin(), decoder->Samples().end());
    }
    return all;
}

SampleView Frames(const Pcm& samples, size_t frameSamples, size_t first, size_t count)
{
    if ((first + count) * frameSamples > samples.size())
        throw std::runtime_error("there are not that many frames");
    return SampleView{samples}.subspan(first * frameSamples, count * frameSamples);
}

double Rms(SampleView samples)
{
    double sum = 0;
    for (const double sample : samples)
        sum += sample * sample;
    // No samples give 0 / 0, a NaN, which fails any comparison made with it.
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double SnrDecibels(SampleView actual, SampleView expected)
{
    if (actual.size() != expected.size())
        throw std::runtime_error(Difference(actual, expected));
    // The tiny start keeps equal signals from dividing by zero. An error a tenth as strong as the
    // expected signal gives 20 dB.
    double error = 1e-9;
    for (size_t i = 0; i < actual.size(); ++i)
        error += std::pow(actual[i] - expected[i], 2);
    return 20 * std::log10(Rms(expected) / std::sqrt(error / static_cast<double>(actual.size())));
}

std::string Difference(SampleView actual, SampleView expected, int tolerance)
{
    using std::to_string;
    // Two empty signals also count as different, so a decoder that yields nothing cannot pass.
    if (actual.size() != expected.size() || actual.empty())
        return to_string(actual.size()) + " samples against " + to_string(expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return "sample " + to_string(i) + " is " + to_string(actual[i]) + ", not " + to_string(expected[i]);
    }
    return {};
}

} // namespace korvane::test
