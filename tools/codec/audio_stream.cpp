/*
 * Puts the C-style decoders for AAC, AMR, G.729 and G.722.1 behind one interface, and wraps the
 * G.729 encoder in a single call. Open picks the wrapper, whose constructor points the codec at
 * samples_, where decoded frames land. Attach must come before DecodeNext, as it supplies the
 * input; DecodeAll attaches once and then decodes until InputLeft says no. Wrappers report
 * failures as results, while Open, DecodeAll and the free functions throw.
 */
#include "audio_stream.h"

#include <array>
#include <stdexcept>
#include <string>

#include "codecs/audio/aac/aac_decoder.h"
#include "codecs/audio/amr/amr_decoder.h"
#include "codecs/audio/g7221/g7221_decoder.h"
#include "codecs/audio/g729/g729_decoder.h"
#include "codecs/audio/g729/g729_encoder.h"

namespace korvane::tool {
namespace {

// Turns a codec's result into an exception; what completes the sentence "cannot ...".
void Require(Result result, const char* what)
{
    if (result != kOk)
        throw std::runtime_error(std::string{"cannot "} + what);
}

uint32_t LengthOf(ByteView bytes)
{
    return static_cast<uint32_t>(bytes.size());
}

class Aac final : public AudioDecoder {
public:
    // The base class is constructed first, so samples_ already has room for the largest frame when
    // its address goes to the decoder.
    explicit Aac(uint32_t sampleRate) : AudioDecoder(kAacMaxChannels * kAacFrameSamples)
    {
        const TAACDecInitOptions options = {.sampleRate = sampleRate, .output = samples_.data()};
        Require(AACDec_Initial(&handle_, &options), "create the decoder");
    }
    ~Aac() override { IgnoreResult(AACDec_Release(&handle_)); }

    Result Attach(ByteView frames) override
    {
        const TAACDecOptions options = {
            .flags = kAacFlagInput, .input = frames.data(), .inputLength = LengthOf(frames)};
        return AACDec_SetOptions(handle_, &options);
    }

    Result DecodeNext() override
    {
        const TAACDecOptions options = {.flags = kAacFlagOutputMode, .outputMode = kAacOutputInterleaved};
        if (const Result set = AACDec_SetOptions(handle_, &options); set != kOk)
            return set;
        TAACDecFrameInfo info;
        const Result result = AACDec_OneFrame(handle_, &info);
        // An AAC frame may fill only part of the buffer, so the count is taken anew each time:
        // 4096 bytes are 2048 samples.
        sampleCount_ = info.outputBytes / sizeof(int16_t);
        return result;
    }

    bool InputLeft() const override { return GBEngine_GetBytesLeft(&BitReaderOf(*handle_)) != 0; }

private:
    HAACDec handle_ = nullptr;
};

class Amr final : public AudioDecoder {
public:
    explicit Amr(AmrInputFormat format) : AudioDecoder(kAmrFrameSamples)
    {
        const TAMRDecInitOptions options = {.flags = kAmrFlagOutput | kAmrFlagInputFormat,
                                            .output = samples_.data(),
                                            .outputSize = kAmrFrameSamples * sizeof(int16_t),
                                            .inputFormat = format};
        Require(AMRDec_Initial(&handle_, &options), "create the decoder");
    }
    ~Amr() override { IgnoreResult(AMRDec_Release(&handle_)); }

    Result Attach(ByteView frames) override
    {
        const TAMRDecOptions options = {
            .flags = kAmrFlagInput, .input = frames.data(), .inputLength = LengthOf(frames)};
        return AMRDec_SetOptions(handle_, &options);
    }

    // Unlike in AAC, the frame length is fixed, so sampleCount_ needs no update here.
    Result DecodeNext() override { return AMRDec_OneFrame(handle_, nullptr); }
    bool InputLeft() const override { return GBEngine_GetBytesLeft(&BitReaderOf(*handle_)) != 0; }

private:
    HAMRDec handle_ = nullptr;
};

class G729 final : public AudioDecoder {
public:
    explicit G729(bool typed) : AudioDecoder(kG729FrameSamples)
    {
        // The flag for typed frames is set in either case, so that false is passed on explicitly
        // and not left to a default.
        const TG729DecInitOptions options = {.flags =
                                                 kG729DecFlagOutput | kG729DecFlagTypedFrames | kG729DecFlagPostFilter,
                                             .output = samples_.data(),
                                             .typedFrames = typed,
                                             .postFilter = true};
        Require(G729Dec_Initial(&handle_, &options), "create the decoder");
    }
    ~G729() override { IgnoreResult(G729Dec_Release(&handle_)); }

    Result Attach(ByteView frames) override
    {
        const TG729DecOptions options = {
            .flags = kG729DecFlagInput, .input = frames.data(), .inputLength = LengthOf(frames)};
        return G729Dec_SetOptions(handle_, &options);
    }

    Result DecodeNext() override { return G729Dec_OneFrame(handle_, nullptr); }
    bool InputLeft() const override { return GBEngine_GetBytesLeft(&BitReaderOf(*handle_)) != 0; }

private:
    HG729Dec handle_ = nullptr;
};

// Keeps its own count of the input in place of asking the decoder's bit reader. Attach sets the
// count and DecodeNext lowers it by a frame, so frameBytes_ must match the bit rate: 60 bytes at
// 24 kbit/s, 80 at 32.
class G7221 final : public AudioDecoder {
public:
    explicit G7221(uint32_t bitRate) : AudioDecoder(kG7221FrameSamples), frameBytes_(G7221FrameBytes(bitRate))
    {
        const TG7221DecInitOptions options = {.output = samples_.data(), .bitRate = bitRate};
        Require(G7221Dec_Initial(&handle_, &options), "create the decoder");
    }
    ~G7221() override { IgnoreResult(G7221Dec_Release(&handle_)); }

    Result Attach(ByteView frames) override
    {
        bytesLeft_ = LengthOf(frames);
        const TG7221DecOptions options = {.flags = kG7221FlagInput, .input = frames.data(), .inputLength = bytesLeft_};
        return G7221Dec_SetOptions(handle_, &options);
    }

    Result DecodeNext() override
    {
        // The minimum stops the unsigned count from wrapping on a cut-off last frame: 130 bytes at
        // 60 a frame go to 70, 10 and 0. It is lowered before decoding, so a frame that fails
        // counts as used.
        bytesLeft_ -= std::min(bytesLeft_, frameBytes_);
        return G7221Dec_OneFrame(handle_, nullptr);
    }

    bool InputLeft() const override { return bytesLeft_ != 0; }

private:
    HG7221Dec handle_ = nullptr;
    uint32_t frameBytes_;
    uint32_t bytesLeft_ = 0;
};

} // namespace

// Only AAC uses the sample rate; the other formats ignore it.
std::unique_ptr<AudioDecoder> AudioDecoder::Open(AudioFormat format, uint32_t sampleRate)
{
    switch (format) {
    case AudioFormat::Aac: return std::make_unique<Aac>(sampleRate);
    case AudioFormat::AmrSerial: return std::make_unique<Amr>(AmrInputFormat::Serial);
    case AudioFormat::AmrPacked: return std::make_unique<Amr>(AmrInputFormat::Packed);
    case AudioFormat::AmrStorage: return std::make_unique<Amr>(AmrInputFormat::Storage);
    case AudioFormat::G729: return std::make_unique<G729>(false);
    case AudioFormat::G729Typed: return std::make_unique<G729>(true);
    case AudioFormat::G7221At24k: return std::make_unique<G7221>(kG7221LowBitRate);
    case AudioFormat::G7221At32k: return std::make_unique<G7221>(kG7221HighBitRate);
    }
    // Reached only with a value that is none of the enumerators.
    throw std::runtime_error("unknown audio format");
}

// For input that arrives frame by frame. A failure comes back as a result, and nothing is decoded
// if the input is refused.
Result AudioDecoder::Decode(ByteView frame)
{
    const Result attached = Attach(frame);
    return attached == kOk ? DecodeNext() : attached;
}

// Empty input that Attach accepts produces no call. The view given to onFrame shows the buffer
// that the next frame overwrites, so the callee must use or copy it at once. Frames are numbered
// from 0 in the error.
void AudioDecoder::DecodeAll(ByteView frames, const std::function<void(SampleView)>& onFrame)
{
    Require(Attach(frames), "use the input");
    for (size_t frame = 0; InputLeft(); ++frame) {
        if (DecodeNext() != kOk)
            throw std::runtime_error("cannot decode frame " + std::to_string(frame));
        onFrame(Samples());
    }
}

ByteView AmrFileFrames(ByteView file)
{
    constexpr std::string_view kMagic = "#!AMR\n";
    // The size is tested first because std::equal reads as many bytes from the file as the
    // signature has. A wide-band file differs at the sixth character, a hyphen in place of the
    // line feed.
    if (file.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), file.begin()))
        throw std::runtime_error("not an AMR narrow-band file");
    return file.subspan(kMagic.size());
}

void EncodeG729(ByteView samples, bool dtx, const std::function<void(ByteView)>& onFrame)
{
    // The encoder gets this address once, at creation, so the loop must refill this same array for
    // every frame.
    std::array<int16_t, kG729FrameSamples> input{};
    const TG729EncInitOptions creation = {
        .flags = kG729EncFlagInput | kG729EncFlagDtx, .input = input.data(), .dtx = dtx};
    HG729Enc encoder = nullptr;
    Require(G729Enc_Initial(&encoder, &creation), "create the encoder");
    // Releases the encoder on every way out, including a throw from Require or onFrame. It points
    // at the local handle, so it has to be declared after it.
    const std::unique_ptr<HG729Enc, Result (*)(HG729Enc*)> owner{&encoder, G729Enc_Release};

    for (size_t offset = 0; offset < samples.size(); offset += sizeof input) {
        // Pads the last frame with silence. 400 bytes make three frames of 160, the third with 80
        // bytes of sound and 80 of zeros.
        input.fill(0);
        std::memcpy(input.data(), &samples[offset], std::min(sizeof input, samples.size() - offset));
        std::array<uint8_t, 1 + kG729SpeechBytes> frame;
        const TG729EncOptions options = {
            .flags = kG729EncFlagOutput, .output = frame.data(), .outputSize = frame.size()};
        TG729EncFrameInfo info;
        Require(G729Enc_SetOptions(encoder, &options), "set the output");
        Require(G729Enc_OneFrame(encoder, &info), "encode a frame");
        // With DTX a frame can be shorter than the array, so the reported length is passed. The
        // array lasts for this round only, so onFrame must not keep the view.
        onFrame({frame.data(), info.byteCount});
    }
}

} // namespace korvane::tool
