// Which compressor, audio format, size and frame rate an AVI file gets, and the dialogs in which the user chooses.
#pragma once

#include "avsync/avi_bridge.h"
#include "control/features/avi.h"

namespace korvane {

// Under the AVI lock. Sets the choices on the control's recorder and returns what to start it with, but for the name.
TAviRecStartParam PrepareAviSettings(const AviState& avi, AviReach reach, SIZE picture);

} // namespace korvane
