// Cuts talk frames into the packets of the 456K media framing: length, sequence number, type and fragment flags in
// five bytes, then up to 1455 bytes of a DataPacket. One thread at a time uses a packetizer.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "streaming/client/stream_types.h"

namespace korvane {

inline constexpr size_t kTalkPacketMaxSize = 1460;
inline constexpr Result kTalkErrNoBuffer = ResultCode(0x80030100);

class TalkPacketSink {
public:
    // At least kTalkPacketMaxSize bytes; empty when no buffer is free.
    virtual ByteSpan GetTalkBuffer() = 0;
    // The buffer that was last handed out now holds a packet of this length.
    virtual void PutTalkBuffer(size_t length) = 0;

protected:
    ~TalkPacketSink() = default;
};

// The counters run on for as long as the connection lives.
struct TTalkPacketizer {
    uint16_t audioSequence = 0;
    uint16_t videoSequence = 0;
};

// After kTalkErrNoBuffer the packets already written stay written.
Result TalkPacketizer_Packetize(TTalkPacketizer& packetizer, ByteView frame, TalkPacketSink& sink);

} // namespace korvane
