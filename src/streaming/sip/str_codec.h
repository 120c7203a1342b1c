// Turns a few bytes into the printable text that the SDP attribute x-session-id carries. It disguises; it does not
// protect. Only a server with the same two tables can decode it.
#pragma once

#include <ctime>
#include <string_view>

#include "foundation/base/result.h"

namespace korvane {

inline constexpr Result kStrCodecErrNeedsRoom = ResultCode(0x80000001);

// Returns the number of symbols written before the terminating zero, or kStrCodecErrNeedsRoom with the size that it
// needs in `capacity`. The time picks one of eight encodings.
Result QUENStrCodec_Encode(std::string_view input, char* output, size_t& capacity, time_t now = time(nullptr));

} // namespace korvane
