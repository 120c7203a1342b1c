// The features' side of FeatureFace: each member hands the core's news to the feature that it concerns. One for each
// control, held beside the features' states.
#pragma once

#include "control/feature_face.h"
#include "control/korvane_ctrl.h"

namespace korvane {

class FeatureSide final : public FeatureFace {
public:
    explicit FeatureSide(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    void OnModelTypeChanging(EServerModelType from, EServerModelType to) override;
    void SetPlaybackStopOnly(bool stopOnly) override;

private:
    CKorvaneCtrl& ctrl_;
};

} // namespace korvane
