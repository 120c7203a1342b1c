// G.711 decoding (ITU-T G.711): each byte of mu-law or A-law becomes one 16-bit linear sample. Stateless, so any
// thread may call it.
#pragma once

#include "foundation/base/bytes.h"

#include <cstdint>
#include <span>

namespace korvane {

enum class G711Law { MuLaw, ALaw };

// The linear value of one code, scaled to 16 bits: mu-law's 14-bit and A-law's 13-bit values shifted up.
int16_t G711_Expand(G711Law law, uint8_t code);

// One sample for each byte of `codes`; `samples` must hold as many.
void G711_ExpandFrame(G711Law law, ByteView codes, std::span<int16_t> samples);

} // namespace korvane
