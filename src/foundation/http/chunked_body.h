// A body in the chunked transfer coding (RFC 9112 section 7.1): chunks, each behind a line with its size in
// hexadecimal, then a chunk of size 0 and a trailer. Camera web servers send it even to HTTP/1.0 requests.
//
// It decodes in place, as the bytes come, in pieces cut anywhere. A line that is no chunk line, or chunk data that is
// not followed by a line end where its size says, breaks the body; so does a line longer than any that a server
// writes. One thread at a time.
#pragma once

#include "foundation/base/bytes.h"

#include <cstdint>

namespace korvane {

class ChunkedBody {
public:
    enum class Progress { More, Ended, Broken };

    // Moves the data bytes of `coded` to its front and returns how many there are. After the end, or once broken, it
    // takes no more.
    size_t Decode(ByteSpan coded);
    Progress State() const;
    // The server has closed: a body that has reached its last chunk has ended, whether or not its trailer came.
    bool EndsAtClose() const { return part_ == Part::Trailer || part_ == Part::Done; }

private:
    enum class Part { Size, Extension, SizeLineEnd, Data, DataEnd, DataLineEnd, Trailer, Done, Broken };

    // Whether the byte was taken; false breaks the body.
    bool TakeLineByte(uint8_t byte);
    bool TakeSizeByte(uint8_t byte);
    bool TakeTrailerByte(uint8_t byte);

    Part part_ = Part::Size;
    uint64_t left_ = 0;     // of the chunk's data, or the size being read
    size_t lineLength_ = 0; // of the line being read
    size_t digits_ = 0;     // of the size being read
    size_t trailerBytes_ = 0;
    uint8_t lastTrailerByte_ = 0; // of the trailer line being read, to tell an empty line that ends in CR LF
};

} // namespace korvane
