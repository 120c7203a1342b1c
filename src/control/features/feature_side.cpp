#include "control/features/feature_side.h"

#include "control/features/media_store.h"
#include "control/features/playback.h"

namespace korvane {

void FeatureSide::OnModelTypeChanging(EServerModelType from, EServerModelType to)
{
    OnMediaStoreModelChange(ctrl_.mediaStore, from, to);
}

void FeatureSide::SetPlaybackStopOnly(bool stopOnly)
{
    ctrl_.playback.stopOnly = stopOnly;
}

} // namespace korvane
