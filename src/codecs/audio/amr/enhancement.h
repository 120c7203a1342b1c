// What the AMR decoder does beyond the bits: it conceals bad frames (3GPP TS 26.091), and makes the low rates sound
// smoother in steady background noise. Histories are newest first.
#pragma once

#include "codecs/audio/amr/excitation.h"

namespace korvane::amr {

// How things stand for the frame being decoded.
struct Conditions {
    static constexpr int kLongestBadRun = 6;

    EAMRMode mode = MR475;
    bool bad = false;
    bool wasBad = false;
    bool degraded = false;
    bool wasDegraded = false;
    int badRun = 0; // grows with each bad frame, and indexes the attenuation tables
    bool inBackgroundNoise = false;
    int unvoicedFrames = 0; // since the last voiced one, at most 10

    bool RecentlyBad() const { return bad || wasBad; }
    bool Doubtful() const { return RecentlyBad() || (degraded && wasDegraded); }
    bool LowRateInNoise() const { return mode <= MR59 && inBackgroundNoise; }
};

// Stands in for one of the two gains in bad frames.
class GainConcealer {
public:
    GainConcealer(int16_t typical, int16_t lastGood, int16_t ceiling);

    int16_t Substitute(int16_t attenuation) const;
    // Takes every subframe's gain, and returns it held down if the frame is the first good one after a loss.
    int16_t Accept(int16_t gain, const Conditions& now);

private:
    std::array<int16_t, 5> history_;
    int16_t last_ = 0;
    int16_t lastGood_;
    int16_t ceiling_;
};

// Evens out the code gain while the spectrum stands still.
class CodeGainSmoother {
public:
    int16_t Smooth(int16_t gain, const Lsf& lsf, const Lsf& averageLsf, const Conditions& now);
    // Comfort noise says nothing about how steady the speech after it is.
    void Distrust();

private:
    std::array<int16_t, 7> history_{};
    int movingSubframes_ = 0;
    int steadySubframes_ = 0;
};

// Smears the few pulses of the small codebooks, which sound harsh where the pitch carries little.
class PulseDisperser {
public:
    void Disperse(Subframe& code, Gains gains, const Conditions& now);

private:
    enum Level { kStrong, kMedium, kNone };

    Level ChooseLevel(Gains gains);

    std::array<int16_t, 5> pitchGains_{};
    int16_t lastCodeGain_ = 0;
    Level lastLevel_ = kStrong;
    int onset_ = 0;
};

// Keeps background noise from dipping while frames are lost.
class ExcitationLeveller {
public:
    void Level(Subframe& excitation, const Conditions& now);

private:
    std::array<int16_t, 9> history_{};
};

class BackgroundDetector {
public:
    void NotePitchGain(int16_t gain) { PushFront(pitchGains_, gain); }
    // After each frame: sets inBackgroundNoise and unvoicedFrames for the next.
    void Update(int32_t frameEnergy, Conditions& conditions);

private:
    std::array<int16_t, 60> energies_{};
    std::array<int16_t, 9> pitchGains_{};
    int noiseFrames_ = 0;
};

} // namespace korvane::amr
