// The decoder that turns packets into pictures and sound for the AVI recorder. It shares nothing with the channels, and
// so takes no lock.
#include "avsync/avi_bridge.h"
#include "avsync/channel.h"

#include "avsync/codec/audio_decoder.h"
#include "avsync/codec/image_writer.h"
#include "avsync/codec/picture_decoder.h"
#include "avsync/engine.h"
#include "foundation/packet/data_packet.h"

#include <utility>

namespace korvane {

// Routes each packet by its codec and calls the sink from within Input, once for a picture or once
// for each sound frame. Options change this object's own state, so they apply from the next packet
// on.
struct TAvSyncRecDecoder {
public:
    TAvSyncRecDecoder(const TAvSyncEngine& engine, const AviRecSink& sink) : engine_{engine}, sink_{sink} {}

    Result Input(const TDataPacketInfo& packet)
    {
        // A decoder can be created with a sink that has no input function, but it then refuses
        // each packet.
        if (!sink_.input)
            return kErrBadArgument;
        if (IsDummyCodec(packet.codec))
            return kOk;
        if (IsVideoCodec(packet.codec))
            return InputVideo(packet);
        // Sound that is switched off, and packets that are neither video nor sound, are passed
        // over with kOk, so a mixed stream can be fed in whole.
        return IsAudioCodec(packet.codec) && decodeAudio_ ? InputAudio(packet) : kOk;
    }

    Result SetOption(AvSyncRecDecoderOption option, intptr_t value)
    {
        using enum AvSyncRecDecoderOption;
        switch (option) {
        case Deblocking: settings_.deblocking = value != 0; return kOk;
        case Deinterlace: settings_.deinterlace = value != 0; return kOk;
        case DecodeVideo: decodeVideo_ = value != 0; return kOk;
        case DecodeAudio: decodeAudio_ = value != 0; return kOk;
        case OutputFormat: sink_.pictureFormat = static_cast<uint32_t>(value); return kOk;
        case JpegQuality: sink_.jpegQuality = static_cast<uint32_t>(value); return kOk;
        case RecorderWord:
        case Stride:
        case ConversionWords: return kOk;
        }
        // The switch has no default; a number that names no option ends up here.
        return kErrBadArgument;
    }

private:
    Result InputVideo(const TDataPacketInfo& packet)
    {
        // The other codecs' later frames depend on this one, wanted or not.
        if (!decodeVideo_ && packet.codec == CodecId::Jpeg)
            return kOk;
        // Read anew for each packet, because this flag is not a start-up flag and may change while
        // the engine runs.
        settings_.standardH263 = engine_.Flags() & kAvSyncStandardH263;
        const Result decoded =
            pictures_.Decode(packet.codec, packet.frameType == kKeyFrame, packet.Payload(), settings_);
        // A decoder that has taken the packet but has no picture to show yet is no error here.
        // Lack of memory keeps its own code; the other failures become one code.
        if (Failed(decoded) && decoded != kAvSyncErrNoPictureYet)
            return decoded == kErrOutOfMemory ? decoded : kAvSyncErrCodecFailed;
        return decoded == kOk && decodeVideo_ ? DeliverPicture(packet) : kOk;
    }

    Result DeliverPicture(const TDataPacketInfo& packet)
    {
        const YuvPicture& picture = pictures_.Picture();
        const auto format = static_cast<AvSyncImageFormat>(sink_.pictureFormat);
        // Reserves the most that this format can need at this size, since the written length is
        // known only afterwards.
        if (!image_.Reserve(ImageWriter::MostBytes(format, {picture.width, picture.height})))
            return kErrOutOfMemory;
        size_t written = 0;
        const uint32_t quality = sink_.jpegQuality != 0 ? sink_.jpegQuality : kDefaultJpegQuality;
        if (const Result result = writer_.Write(picture, format, quality, image_.Span(), written); Failed(result))
            return result;
        // The data is a view of image_, cut to the bytes written. The next picture reuses that
        // block, so the sink has to finish with the data or copy it before it returns.
        const AviRecMedia media{.data = image_.Span().first(written),
                                .seconds = packet.seconds,
                                .milliseconds = packet.milliseconds,
                                .width = static_cast<uint32_t>(picture.width),
                                .height = static_cast<uint32_t>(picture.height)};
        return sink_.input(sink_.context, AviRecKind::Picture, &media);
    }

    Result InputAudio(const TDataPacketInfo& packet)
    {
        // The new pair is stored before the outcome of Open is known. A stream that fails to open
        // is therefore not tried again for each packet, but only once the codec or the rate
        // changes. With one codec and rates of 8000, 8000 and 16000, Open runs for the first and
        // the third packet.
        if (const std::pair stream{packet.codec, packet.sampleRate}; std::exchange(soundStream_, stream) != stream)
            soundOpen_ = !Failed(sound_.Open(packet.codec, packet.sampleRate));
        std::array<uint32_t, kDataPacketMaxAudioFrames> sizes{};
        // The count is compared with the array first, so the loop below cannot index past its end.
        if (!soundOpen_ || packet.frameCount > sizes.size() ||
            Failed(DataPacket_GetAudioFrameSizes(packet.Bytes(), sizes)))
            return kAvSyncErrCodecFailed;

        ByteReader payload{packet.Payload()};
        PcmFrame pcm;
        uint32_t ms = packet.milliseconds;
        for (uint32_t index = 0; index < packet.frameCount; ++index) {
            const ByteView frame = payload.Bytes(sizes[index]);
            // An empty frame, as from a size of zero, fails the packet. The frames before it have
            // already gone to the sink.
            if (frame.empty() || Failed(sound_.Decode(frame, pcm)))
                return kAvSyncErrCodecFailed;
            // Takes the frame's start and moves ms on by its duration. Whole seconds are carried
            // over below: a packet at 10 s 980 ms with frames of 20 ms gives 10 s 980 ms, then 11
            // s 0 ms, then 11 s 20 ms.
            const uint32_t frameMs = std::exchange(ms, ms + sound_.Format().DurationMs(frame.size()));
            const AviRecMedia media{.data = pcm.View(),
                                    .seconds = packet.seconds + frameMs / 1000,
                                    .milliseconds = frameMs % 1000,
                                    .codec = packet.codec,
                                    .sampleRate = sound_.Format().sampleRate,
                                    .channels = pcm.channels};
            // Anything but kOk stops the packet, even a code that is not a failure, and the
            // remaining frames are dropped.
            if (const Result result = sink_.input(sink_.context, AviRecKind::Audio, &media); result != kOk)
                return result;
        }
        return kOk;
    }

    // Held by reference for its flags, so the engine must outlive the decoder.
    const TAvSyncEngine& engine_;
    // A copy, so that the format and quality options do not reach the caller's record.
    AviRecSink sink_;
    bool decodeVideo_ = true;
    bool decodeAudio_ = true;

    DecodeSettings settings_{.fieldsInAnyCodec = true};
    PictureDecoder pictures_;
    ImageWriter writer_;
    MemBlock image_;

    AudioDecoder sound_;
    std::pair<CodecId, uint32_t> soundStream_{CodecId::None, 0};
    bool soundOpen_ = false;
};

Result AvSync_RecDecoderCreate(HAvSync engine, HAvSyncRecDecoder* decoder, const AviRecSink* sink)
{
    if (decoder)
        *decoder = nullptr;
    if (!engine || !decoder || !sink)
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        *decoder = new TAvSyncRecDecoder{*engine, *sink};
        return kOk;
    });
}

Result AvSync_RecDecoderRelease(HAvSync engine, HAvSyncRecDecoder* decoder)
{
    if (!engine)
        return kErrNullArgument;
    // A missing decoder gives a different code from a missing engine. The engine is only checked
    // and takes no other part in the release.
    if (!decoder || !*decoder)
        return kErrBadArgument;
    delete std::exchange(*decoder, nullptr);
    return kOk;
}

Result AvSync_RecDecoderInput(HAvSyncRecDecoder decoder, const TDataPacketInfo* packet)
{
    if (!decoder || !packet || !packet->packet)
        return kErrNullArgument;
    // The sink runs inside this call, so memory that runs out there is caught here too.
    return CatchOutOfMemory([&] { return decoder->Input(*packet); });
}

// The second value is accepted for the sake of the common signature and is ignored.
Result AvSync_SetOption(HAvSyncRecDecoder decoder, AvSyncRecDecoderOption option, intptr_t value, intptr_t)
{
    return decoder ? decoder->SetOption(option, value) : kErrNullArgument;
}

const AviRecOwnerCallbacks& AvSync_RecDecoderCallbacks()
{
    // Static, because the reference outlives the call. The recorder knows engine and decoder only
    // as void pointers, and each function casts them back to the handle types they were made from.
    static constexpr AviRecOwnerCallbacks kCallbacks{
        [](void* engine, void** decoder, const AviRecSink* sink) {
            HAvSyncRecDecoder created = nullptr;
            const Result result = AvSync_RecDecoderCreate(static_cast<HAvSync>(engine), &created, sink);
            *decoder = created;
            return result;
        },
        [](void* engine, void** decoder) {
            // The recorder's pointer is cleared before the release, whatever that returns.
            auto handle = static_cast<HAvSyncRecDecoder>(std::exchange(*decoder, nullptr));
            return AvSync_RecDecoderRelease(static_cast<HAvSync>(engine), &handle);
        },
        [](void* decoder, const TDataPacketInfo* packet) {
            return AvSync_RecDecoderInput(static_cast<HAvSyncRecDecoder>(decoder), packet);
        },
    };
    return kCallbacks;
}

} // namespace korvane
