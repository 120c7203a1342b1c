// The picture size that an H.264 access unit's sequence parameter set gives (ITU-T H.264 §7.3.2.1), after cropping.
#pragma once

#include "foundation/probe/frame_probe.h"

namespace korvane {

// `frame` is in byte-stream format. The last usable parameter set counts; a malformed unit header anywhere fails.
std::optional<PictureSize> ProbeH264Size(std::span<const uint8_t> frame);

} // namespace korvane
