// The callbacks that an audio codec hands on to its bit reader or bit writer. They matter in ring mode only, where
// another thread fills or drains the ring; the codec calls them on the thread that runs it.
#pragma once

#include "foundation/base/result.h"

namespace korvane {

using StreamLockCallback = void (*)(void* context);

// Called when the ring is empty (reader) or full (writer). kOk means "try again", anything else "give up".
using StreamWaitCallback = Result (*)(void* context);

} // namespace korvane
