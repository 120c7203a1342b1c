// The operating-system layer: clocks and the calendar, locks and events, message queues, threads.
//
// Each object comes as a class that owns its resources, for use as a member, and as a handle with OS*_ functions.
// Functions return kOk; kFailed for a time-out, a full or empty queue, a wrong state or a failed platform call;
// or one of the two codes in sync.h. Time-outs are in milliseconds. Everything may be called from any thread.
#pragma once

#include "foundation/os/clock.h"
#include "foundation/os/message_queue.h"
#include "foundation/os/sync.h"
#include "foundation/os/thread.h"
