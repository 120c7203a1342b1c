// The audio decoder front end: opens the decoder of a codec through the table and decodes one frame at a time.
// One thread at a time may use an object.
#pragma once

#include "avsync/codec/codec_tables.h"

namespace korvane {

struct AudioFormat {
    uint32_t sampleRate = 0;  // of the decoded sound
    uint32_t frameMs = 0;     // rounded down
    uint32_t frameBytes = 0;  // decoded, for each channel
    uint32_t blockFactor = 0; // how many frames the player's buffer is sized for
    uint32_t channels = 0;    // for AAC a guess, until a frame tells
    // Of a codec whose frames have any length: how many of a frame's bytes make a millisecond. 0 for a codec whose
    // frames all last frameMs; its frameMs and frameBytes are then those of a frame of the usual length.
    uint32_t codedBytesPerMs = 0;

    uint32_t DurationMs(size_t codedBytes) const
    {
        return codedBytesPerMs != 0 ? static_cast<uint32_t>(codedBytes / codedBytesPerMs) : frameMs;
    }
};

class AudioDecoder {
public:
    // kErrBadArgument for what is no audio codec, and for AAC without a rate; kAvSyncErrNoDecoder for an empty row;
    // else the decoder's code. A failure leaves the object closed.
    Result Open(CodecId codec, uint32_t sampleRate);
    void Close() { codec_.reset(); }

    const AudioFormat& Format() const { return format_; }

    // After a failure, which is always negative, `pcm` is a frame of silence. kAvSyncErrDecode when closed.
    Result Decode(ByteView frame, PcmFrame& pcm);

private:
    std::unique_ptr<AudioCodec> codec_;
    AudioFormat format_;
};

} // namespace korvane
