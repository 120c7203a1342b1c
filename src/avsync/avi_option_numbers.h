// The recorder options by number on the engine's recorder handles: the numbered form of the typed AvSync_SetOption in
// avi_bridge.h, passed on to the session as AviRec_SetOption takes them. Nothing inside the DLL calls it.
#pragma once

#include "avirec/option_numbers.h"
#include "avsync/avi_bridge.h"

namespace korvane {

// A null recorder gives kErrNullArgument; an unknown option kErrBadArgument.
Result AvSync_SetOption(HAvSyncAviRecorder recorder, EAviRecOption option, intptr_t value, intptr_t value2 = 0);

} // namespace korvane
