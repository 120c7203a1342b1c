#include "avsync/codec/audio_decoder.h"

#include "avsync/avsync_types.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kAacSamples = 1024;
constexpr uint32_t kG711BytesPerMs = 8;

struct AudioKind {
    AudioRow row;
    AudioFormat format;
};

std::optional<AudioKind> KindOf(CodecId codec, uint32_t sampleRate)
{
    const CodecRow* row = FindCodec(codec);
    if (!row || !row->audioRow)
        return std::nullopt;
    switch (*row->audioRow) {
    case AudioRow::G7221: return AudioKind{AudioRow::G7221, {16000, 20, 640, 4, 1}};
    case AudioRow::G729: return AudioKind{AudioRow::G729, {8000, 10, 160, 4, 1}};
    case AudioRow::Amr: return AudioKind{AudioRow::Amr, {8000, 20, 320, 4, 1}};
    // A frame lasts as long as its bytes: one sample each. 20 ms is the length that cameras send most.
    case AudioRow::G711: return AudioKind{AudioRow::G711, {8000, 20, 320, 4, 1, kG711BytesPerMs}};
    case AudioRow::Aac: {
        if (sampleRate == 0)
            return std::nullopt;
        // Long frames need fewer of them in the buffer.
        const uint32_t blockFactor = sampleRate == 8000 || sampleRate == 16000 ? 1 : sampleRate == 32000 ? 3 : 4;
        return AudioKind{AudioRow::Aac, {sampleRate, kAacSamples * 1000 / sampleRate, 2 * kAacSamples, blockFactor, 2}};
    }
    default: return std::nullopt;
    }
}

} // namespace

Result AudioDecoder::Open(CodecId codec, uint32_t sampleRate)
{
    Close();
    const std::optional<AudioKind> kind = KindOf(codec, sampleRate);
    if (!kind)
        return kErrBadArgument;
    const TAudioDecoderEntry create = Codecs().Audio(kind->row);
    if (!create)
        return kAvSyncErrNoDecoder;
    return CatchOutOfMemory([&] {
        std::unique_ptr<AudioCodec> opened = create();
        if (const Result result = opened->Open(codec, sampleRate); result != kOk)
            return Failed(result) ? result : kFailed;
        codec_ = std::move(opened);
        format_ = kind->format;
        return kOk;
    });
}

Result AudioDecoder::Decode(ByteView frame, PcmFrame& pcm)
{
    const auto silence = [&] {
        pcm.channels = format_.channels;
        pcm.bytes = format_.frameBytes * format_.channels;
        std::fill_n(pcm.samples.begin(), pcm.bytes / sizeof(int16_t), int16_t{0});
    };
    silence();
    if (!codec_)
        return kAvSyncErrDecode;
    const Result result = codec_->Decode(frame, pcm);
    if (result == kOk && pcm.channels > 0 && pcm.bytes <= sizeof pcm.samples) {
        format_.channels = pcm.channels;
        return kOk;
    }
    silence();
    return Failed(result) ? result : kFailed;
}

} // namespace korvane
