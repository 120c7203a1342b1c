// The adapters that fit the audio decoders to AudioCodec, and their registration.
#include "avsync/avsync.h"
#include "avsync/codec/codec_tables.h"
#include "codecs/audio/aac/aac_decoder.h"
#include "codecs/audio/amr/amr_decoder.h"
#include "codecs/audio/g711/g711_decoder.h"
#include "codecs/audio/g7221/g7221_decoder.h"
#include "codecs/audio/g729/g729_decoder.h"
#include "foundation/os/owner.h"

#include <array>

namespace korvane {
namespace {

// The release for a decoder's owner, which has nobody to tell of a failure.
template <typename Handle, Result (*Release)(Handle*)>
void CloseDecoder(Handle handle)
{
    IgnoreResult(Release(&handle));
}

// Holds the handle for the adapters below. Each passes put() to its decoder's Initial in Open and
// get() to the later calls, so Open must have succeeded before Decode; the owner releases the
// handle through CloseDecoder.
template <typename Handle, Result (*Release)(Handle*)>
class Adapter : public AudioCodec {
protected:
    Owner<Handle, CloseDecoder<Handle, Release>> handle_;
};

uint32_t LengthOf(ByteView frame)
{
    return static_cast<uint32_t>(frame.size());
}

// Decoding takes two calls, as in the other adapters with a handle: SetOptions hands over the
// frame and the output buffer, with flags naming the fields that are filled in, and OneFrame does
// the work. OneFrame must not run after a failed SetOptions, or it would work with the buffers of
// an earlier frame.
class G7221Adapter final : public Adapter<HG7221Dec, G7221Dec_Release> {
public:
    Result Open(CodecId, uint32_t) override
    {
        const TG7221DecInitOptions options{.flags = kG7221FlagBitRate, .bitRate = kG7221LowBitRate};
        return G7221Dec_Initial(handle_.put(), &options);
    }

    Result Decode(ByteView frame, PcmFrame& pcm) override
    {
        // The rate is told by the frame's length alone and set again for each frame, so a stream
        // may switch between the two. A frame of any other length is passed on as low rate, with
        // its true length, for the decoder to judge. pcm.bytes and pcm.channels stay as the caller
        // set them.
        const bool highRate = frame.size() == G7221FrameBytes(kG7221HighBitRate);
        const TG7221DecOptions options{.flags = kG7221FlagInput | kG7221FlagOutput | kG7221FlagBitRate,
                                       .input = frame.data(),
                                       .inputLength = LengthOf(frame),
                                       .output = pcm.samples.data(),
                                       .bitRate = highRate ? kG7221HighBitRate : kG7221LowBitRate};
        const Result result = G7221Dec_SetOptions(handle_.get(), &options);
        return result == kOk ? G7221Dec_OneFrame(handle_.get(), nullptr) : result;
    }
};

class G729Adapter final : public Adapter<HG729Dec, G729Dec_Release> {
public:
    Result Open(CodecId, uint32_t) override
    {
        const TG729DecInitOptions options{.flags = kG729DecFlagPostFilter, .postFilter = 1};
        return G729Dec_Initial(handle_.put(), &options);
    }

    Result Decode(ByteView frame, PcmFrame& pcm) override
    {
        // The first byte is read below as the frame's type, so an empty frame has to be turned
        // away here.
        if (frame.empty())
            return kFailed;

        // "No data" continues comfort noise; outside it, it is silence.
        if (frame[0] != eG729NoData)
            comfortNoise_ = frame[0] == eG729SID || frame[0] == eG729ErasedSID;
        else if (!comfortNoise_)
            return kOk;

        // The type byte stays at the front of the input, and typedFrames tells the decoder to
        // expect it.
        const TG729DecOptions options{.flags = kG729DecFlagInput | kG729DecFlagOutput | kG729DecFlagTypedFrames,
                                      .input = frame.data(),
                                      .inputLength = LengthOf(frame),
                                      .output = pcm.samples.data(),
                                      .typedFrames = 1};
        const Result result = G729Dec_SetOptions(handle_.get(), &options);
        return result == kOk ? G729Dec_OneFrame(handle_.get(), nullptr) : result;
    }

private:
    // Whether the last frame that had data was a silence description. After SID, "no data" goes to
    // the decoder; after a speech frame it returns kOk with pcm untouched, so the samples are
    // those the caller put there.
    bool comfortNoise_ = false;
};

class AmrAdapter final : public Adapter<HAMRDec, AMRDec_Release> {
public:
    Result Open(CodecId codec, uint32_t) override
    {
        // Only Samr frames are rearranged before decoding; those of the other codec ids in this
        // row go to the decoder as they came.
        storageFormat_ = codec == CodecId::Samr;
        const TAMRDecInitOptions options{.flags = kAmrFlagInputFormat | kAmrFlagMapping};
        return AMRDec_Initial(handle_.put(), &options);
    }

    Result Decode(ByteView frame, PcmFrame& pcm) override
    {
        // Declared outside the branch because frame may point into it until OneFrame has returned.
        std::array<uint8_t, kAmrMaxFrameBytes> packed{};
        if (storageFormat_) {
            uint32_t size = 0;
            if (AMRDec_ReorderFrame(frame.data(), LengthOf(frame), &size, packed.data()) != kOk)
                return kFailed;
            frame = {packed.data(), size};
        }
        const TAMRDecOptions options{.flags = kAmrFlagInput | kAmrFlagOutput,
                                     .input = frame.data(),
                                     .inputLength = LengthOf(frame),
                                     .output = pcm.samples.data(),
                                     .outputSize = sizeof pcm.samples};
        const Result result = AMRDec_SetOptions(handle_.get(), &options);
        return result == kOk ? AMRDec_OneFrame(handle_.get(), nullptr) : result;
    }

private:
    bool storageFormat_ = false;
};

class AacAdapter final : public Adapter<HAACDec, AACDec_Release> {
public:
    Result Open(CodecId, uint32_t sampleRate) override
    {
        // The options are a member because Decode needs them again to reset the decoder after a
        // bad frame.
        stream_.sampleRate = sampleRate;
        return AACDec_Initial(handle_.put(), &stream_);
    }

    Result Decode(ByteView frame, PcmFrame& pcm) override
    {
        const TAACDecOptions options{.flags = kAacFlagInput | kAacFlagOutput | kAacFlagOutputMode,
                                     .output = pcm.samples.data(),
                                     .input = frame.data(),
                                     .inputLength = LengthOf(frame),
                                     .outputMode = kAacOutputInterleaved};
        if (const Result result = AACDec_SetOptions(handle_.get(), &options); result != kOk)
            return result;
        // Only a failure in OneFrame leads to a reset, so that the next frame does not start from
        // a half-decoded state. The size and channel count are copied after success alone; on
        // failure pcm.bytes and pcm.channels are unchanged.
        TAACDecFrameInfo info;
        if (const Result result = AACDec_OneFrame(handle_.get(), &info); result != kOk) {
            // The frame's failure is what is said; a reset with the stream's own options cannot fail.
            IgnoreResult(AACDec_Reset(handle_.get(), &stream_));
            return result;
        }
        pcm.bytes = info.outputBytes;
        pcm.channels = info.channels;
        return kOk;
    }

private:
    TAACDecInitOptions stream_;
};

// A frame of any length up to what a PCM frame holds: a camera's RTP packet as it came.
class G711Adapter final : public AudioCodec {
public:
    Result Open(CodecId codec, uint32_t) override
    {
        // Any codec id but G711A is taken as mu-law, so the row must be used for the two G.711
        // codecs only.
        law_ = codec == CodecId::G711A ? G711Law::ALaw : G711Law::MuLaw;
        return kOk;
    }

    Result Decode(ByteView frame, PcmFrame& pcm) override
    {
        // Bytes are compared with a number of samples because each G.711 byte expands to one
        // 16-bit sample: 160 bytes in give 160 samples, or 320 bytes out. There is no decoder
        // handle or state to carry between frames.
        if (frame.empty() || frame.size() > pcm.samples.size())
            return kFailed;
        G711_ExpandFrame(law_, frame, pcm.samples);
        pcm.bytes = static_cast<uint32_t>(frame.size() * sizeof(int16_t));
        pcm.channels = 1;
        return kOk;
    }

private:
    G711Law law_ = G711Law::MuLaw;
};

// The lambda captures nothing, so it can be stored as a plain function, and each call makes a new
// adapter with state of its own. A row that is already filled keeps its entry, and the answer is
// still kOk, so registering twice does no harm.
template <typename Codec>
Result Register(AudioRow row)
{
    if (!Codecs().Audio(row))
        Codecs().Audio(row) = []() -> std::unique_ptr<AudioCodec> { return std::make_unique<Codec>(); };
    return kOk;
}

} // namespace

Result AvSync_RegisterG7221Decoder()
{
    return Register<G7221Adapter>(AudioRow::G7221);
}

Result AvSync_RegisterG729Decoder()
{
    return Register<G729Adapter>(AudioRow::G729);
}

Result AvSync_RegisterAMRDecoder()
{
    return Register<AmrAdapter>(AudioRow::Amr);
}

Result AvSync_RegisterAACDecoder()
{
    return Register<AacAdapter>(AudioRow::Aac);
}

Result AvSync_RegisterG711Decoder()
{
    return Register<G711Adapter>(AudioRow::G711);
}

} // namespace korvane
