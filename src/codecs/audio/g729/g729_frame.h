// Typed G.729 frames, as the encoder writes them and the decoder reads them: one type byte, then the payload.
#pragma once

#include <cstdint>

namespace korvane {

inline constexpr uint32_t kG729Version = 3;
inline constexpr uint32_t kG729SampleRate = 8000;
inline constexpr uint32_t kG729FrameSamples = 80;
inline constexpr uint32_t kG729SpeechBytes = 10;
inline constexpr uint32_t kG729SidBytes = 2;

// Values above the last one count as eG729NoData.
enum EG729FrameType : uint8_t {
    eG729NoData = 0,       // no payload: comfort noise continues
    eG729Speech = 1,       // kG729SpeechBytes
    eG729SID = 2,          // kG729SidBytes
    eG729Erased = 3,       // no payload: a lost frame of unknown kind
    eG729ErasedSpeech = 4, // kG729SpeechBytes, not to be trusted
    eG729ErasedSID = 5,    // kG729SidBytes, not to be trusted
};

} // namespace korvane
