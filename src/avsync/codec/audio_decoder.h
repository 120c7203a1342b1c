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
};

class AudioDecoder {
public:
    // kErrBadArgument for what is no audio codec, and for AAC without a rate; kAvSyncErrNoDecoder for an empty row,
    // which G.711's always is; else the decoder's code. A failure leaves the object closed.
    Result Open(EMediaCodecId codec, uint32_t sampleRate);
    void Close() { codec_.reset(); }

    const AudioFormat& Format() const { return format_; }

    // After a failure, which is always negative, `pcm` is a frame of silence. kAvSyncErrDecode when closed.
    Result Decode(ByteView frame, PcmFrame& pcm);

private:
    std::unique_ptr<AudioCodec> codec_;
    AudioFormat format_;
};

} // namespace korvane
