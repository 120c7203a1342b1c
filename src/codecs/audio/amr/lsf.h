// AMR's spectral envelope: line spectral frequencies (16384 is 4000 Hz), coded as split vectors on top of a mean and
// a share of the last frame's residual.
#pragma once

#include "codecs/audio/amr/frame.h"

namespace korvane::amr {

class LsfDecoder {
public:
    LsfDecoder();

    // The frequencies at the end of the last frame.
    const Lsf& Last() const { return last_; }
    void SetLast(const Lsf& lsf) { last_ = lsf; }

    // Each moves Last() on. `indices` is null for a bad frame, whose envelope drifts towards the mean.
    void DecodeThreeSplit(EAMRMode mode, const int16_t* indices);
    // MR122 sends a second set, for the middle of the frame, which is returned.
    Lsf DecodeFiveSplit(const int16_t* indices);
    void DecodeSid(int reference, const int16_t* indices);

private:
    Lsf last_;
    Lsf residual_{};
};

// The long-term mean, before anything is known.
Lsf MeanLsf();

// Keeps neighbours 50 Hz apart, which keeps the filter stable.
void SpaceOut(Lsf& lsf);
Lsp LsfToLsp(const Lsf& lsf);

// The value for a subframe on the way from the last frame's end to this one's. Serves LSPs and LSFs alike.
Lsp Interpolate(const Lsp& previous, const Lsp& current, int subframe);

} // namespace korvane::amr
