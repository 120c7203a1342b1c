/*
 * Brings pictures and sound into the form that the writer takes, and refuses what does not fit. A
 * picture loses its BMP header, has its depth worked out from its byte count, and gets padded rows
 * if they came packed. For sound, ShapeOf finds the source's shape, which has to be recordable
 * before Convert may divide by its channel count. Results point into the caller's data or into a
 * buffer of the object, so both must stay unchanged while a result is in use.
 */
#include "avirec/input.h"

#include "foundation/packet/codec_table.h"

#include <cstring>

namespace korvane {
namespace {

// At 8192 by 8192 and 32 bits a picture takes 268435456 bytes, so the 32-bit sizes of
// AviPictureShape cannot overflow.
constexpr uint32_t kLongestSide = 8192;
constexpr uint32_t kLowestRate = 1000;
constexpr uint32_t kHighestRate = 192000;
constexpr uint32_t kBmpInfoBytes = 40;
constexpr uint32_t kBmpHeaderBytes = 54;

// Pixels can begin with "BM" too, so the whole header has to agree with the picture.
ByteView WithoutBmpHeader(const AviRecMedia& picture)
{
    ByteReader in{picture.data};
    const bool marked = in.Text(2) == "BM";
    in.Skip(2 * sizeof(uint32_t)); // the file's size, and reserved words
    // Each read moves on, so the order is that of the header: pixel offset at byte 10, header size
    // at 14, width at 18, height at 22, planes at 26.
    const bool agrees = marked && in.U32LE() == kBmpHeaderBytes && in.U32LE() == kBmpInfoBytes &&
                        in.U32LE() == picture.width && in.U32LE() == picture.height && in.U16LE() == 1;
    return agrees && picture.data.size() > kBmpHeaderBytes ? picture.data.subspan(kBmpHeaderBytes) : picture.data;
}

} // namespace

bool IsRecordableSize(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && width <= kLongestSide && height <= kLongestSide;
}

bool IsRecordableSound(const AviPcmShape& shape)
{
    return shape.channels > 0 && shape.channels <= kMaxSoundChannels && shape.sampleRate >= kLowestRate &&
           shape.sampleRate <= kHighestRate && shape.bits != 0;
}

std::optional<DibPicture> PictureInput::Read(const AviRecMedia& picture)
{
    if (!IsRecordableSize(picture.width, picture.height))
        return std::nullopt;
    const ByteView pixels = WithoutBmpHeader(picture);
    // A size can fit two depths, and the first one tried wins: 24 bytes for 3 by 2 pixels are read
    // as padded 24-bit rows, not as 32-bit ones.
    for (const uint32_t bitCount : {24, 32, 16}) {
        const AviPictureShape shape{picture.width, picture.height, bitCount};
        if (pixels.size() == shape.Bytes())
            return DibPicture{shape, pixels};
        const size_t packedRow = shape.width * bitCount / 8;
        if (pixels.size() == packedRow * shape.height) {
            // Zeroed afresh, so the padding holds nothing of an earlier picture. At 3 pixels of 24
            // bits, a packed row of 9 bytes moves into one of 12.
            padded_.assign(shape.Bytes(), 0);
            for (size_t row = 0; row < shape.height; ++row)
                std::memcpy(&padded_[row * shape.RowBytes()], &pixels[row * packedRow], packedRow);
            return DibPicture{shape, padded_};
        }
    }
    return std::nullopt;
}

std::optional<AviPcmShape> SoundInput::ShapeOf(const AviRecMedia& block)
{
    // For an unknown codec, or one without decoded sound, the rate stays 0 and the last check
    // refuses the shape.
    AviPcmShape shape{.channels = block.channels};
    // Decoded sound has the rate of its codec, or else the one that its stream told.
    if (const CodecRow* codec = FindCodec(block.codec); codec && codec->kind == CodecKind::Audio && !codec->dummy)
        shape.sampleRate = codec->soundRate != 0 ? codec->soundRate : block.sampleRate;
    return IsRecordableSound(shape) ? std::optional{shape} : std::nullopt;
}

std::span<const int16_t> SoundInput::Convert(ByteView pcm, const AviPcmShape& from, const AviPcmShape& to)
{
    // Mono is doubled; of stereo the first channel is taken.
    const size_t frames = pcm.size() / sizeof(int16_t) / from.channels;
    samples_.resize(frames * to.channels);
    for (size_t index = 0; index < samples_.size(); ++index) {
        // From mono to stereo, index 3 reads sample 1; from stereo to mono, index 3 reads sample
        // 6, the first channel of frame 3.
        const size_t source = index / to.channels * from.channels + index % to.channels % from.channels;
        std::memcpy(&samples_[index], &pcm[source * sizeof(int16_t)], sizeof(int16_t));
    }
    if (from.sampleRate == to.sampleRate) {
        resampler_.reset();
        return samples_;
    }
    const TResamplerSetup setup{from.sampleRate, to.sampleRate, to.channels};
    // The resampler is kept from block to block while the setup is the same. Channels are already
    // converted here, so it only knows the target's count.
    if (!resampler_ || resampler_->Setup() != setup)
        resampler_.emplace(setup);
    resampler_->Convert(samples_, resampled_);
    return resampled_;
}

} // namespace korvane
