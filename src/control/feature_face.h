// What the control's core tells the features of the changes it makes. The features implement it
// (features/feature_side.h), so that the core knows no feature. Window thread only.
#pragma once

#include "control/korvane_decoder.h"

namespace korvane {

class FeatureFace {
public:
    virtual ~FeatureFace() = default;

    // Before the server's model type changes from `from` to `to`, even when it stays the same.
    virtual void OnModelTypeChanging(EServerModelType from, EServerModelType to) = 0;
    // The server's family decides whether playback may pause, or only stop.
    virtual void SetPlaybackStopOnly(bool stopOnly) = 0;
};

} // namespace korvane
