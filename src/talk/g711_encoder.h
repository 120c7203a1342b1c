// The ITU-T G.711 encoder: 16-bit linear samples in, one A-law or µ-law byte out for each.
// The caller owns both buffers. A handle holds settings only, so any thread may use it.
#pragma once

#include <cstdint>

#include "foundation/base/result.h"

namespace korvane {

inline constexpr uint32_t kG711EncVersion = 0x2000001;

enum class EG711EncMode : uint32_t { ALaw = 0, MuLaw = 1 };

struct TG711EncState;
using HG711Enc = TG711EncState*;

struct TG711EncInitOptions {
    uint32_t version = kG711EncVersion;
    uint32_t samplesPerCall = 0;
    EG711EncMode mode = EG711EncMode::ALaw;
    void* memory = nullptr; // G711Enc_GetMemorySize bytes of the caller's, or null to allocate
};

struct TG711EncFrameIO {
    const int16_t* input = nullptr;
    uint8_t* output = nullptr;
};

uint32_t G711Enc_GetMemorySize(const TG711EncInitOptions* options);
// Every failure is kFailed.
Result G711Enc_Initial(HG711Enc* handle, const TG711EncInitOptions* options);
Result G711Enc_OneFrame(HG711Enc encoder, const TG711EncFrameIO* io);
Result G711Enc_Release(HG711Enc* handle);

} // namespace korvane
