// The receiving side of AMR's discontinuous transmission (3GPP TS 26.092, 26.093): tells pauses from speech, and fills
// them with noise like the background that the SID frames, or the last frames of speech, describe.
#pragma once

#include "codecs/audio/amr/lsf.h"

namespace korvane::amr {

enum class DtxState { Speech, Noise, Muting };

class ComfortNoise {
public:
    ComfortNoise();

    DtxState State() const { return state_; }
    // Every frame comes here first.
    void Classify(EAMRRxFrameType type);

    // After each frame of speech.
    void NoteSpeech(const Lsf& lsf, int32_t frameEnergy);

    // For each frame in a pause. Leaves the noise's envelope in `envelope` and returns its filter.
    Lpc Generate(const Frame& frame, LsfDecoder& envelope, FilterMemory& memory, int16_t* output);
    // The level that the last frame was heading for, before any muting.
    int16_t LogEnergy() const { return announcedLogEnergy_; }

private:
    static constexpr int kHistory = 8;
    static constexpr int kHangoverFrames = 7;

    struct Background {
        Lsp lsp = kInitialLsp;
        int16_t logEnergy = 3500;
    };

    void TrackHangover(EAMRRxFrameType type);
    void LearnFromHangover(EAMRMode mode);
    void TakeSid(const Frame& frame, LsfDecoder& envelope);
    void StartGlide(int frames);
    Lsf Dithered(Lsf lsf);
    int16_t ExcitationLevel(const Lpc& filter, int32_t logEnergy);
    int RandomBits(int count);

    DtxState state_ = DtxState::Noise;
    bool afterSpeech_ = false;
    int16_t framesSinceSid_ = 0;
    bool described_ = false; // by any SID frame so far

    // A copy of the encoder's count, which tells whether it sent extra speech frames to describe the background.
    int hangover_ = kHangoverFrames;
    int16_t framesSinceAnalysis_ = kMax16;
    bool hangoverAdded_ = false;

    std::array<Lsf, kHistory> lsfHistory_; // a ring, like the next two
    std::array<int16_t, kHistory> logEnergyHistory_;
    std::array<Lsf, kHistory> deviations_{};
    int newest_ = 0;

    Background origin_;
    Background target_;
    int16_t announcedLogEnergy_ = 0;
    int16_t glideRate_ = 8192; // per frame, Q15
    int16_t modeAdjustment_ = 0;
    int16_t meanPredictionGain_ = 0;
    uint32_t random_ = 0x70816958;
};

} // namespace korvane::amr
