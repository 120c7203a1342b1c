// The recorder's methods by number (recorder_state.h has them typed), for callers that speak numbers. Nothing inside
// the DLL calls it.
#pragma once

#include "mediadb/recorder_state.h"

namespace korvane {

// TMediaDBRecorder's methods by number, with the meaning of the two arguments. Queries take addresses of uint32_t, and
// need only the first.
enum class RecorderCommand : uint32_t {
    SetRecordType = 1,      // RecordType
    Request = 2,            // 0 to end; or 1 and the RecordKind to start
    ArmEvents = 3,          // on or off
    SetMotion = 4,          // on or off, window mask
    EnableInputs = 5,       // on or off
    SetInputConditions = 6, // four bits each, from the lowest: low, high, rising, falling
    QueryKindAndType = 7,
    Stop = 8,          // waits until the record is one second old
    KeepRecording = 9, // calls off an end or a restart
    EndNow = 10,       // ends the record without waiting for a key frame, and applies pending requests
    QueryIsRecording = 11,
    Suspend = 12,          // on or off
    QueryRecordOpen = 13,  // and the start time
    SetAbortFlag = 14,     // address of the std::atomic<bool> for measurements that the store begins itself
    SetPostEventTime = 15, // seconds, at most 120
    Restart = 16,          // RecordKind and RecordType, from the next key frame
};

// A null recorder gives kErrBadArgument, as does a query without its first address; another number does nothing.
Result MediaDB_RecorderCommand(TMediaDBRecorder* recorder, RecorderCommand command, uintptr_t a = 0, uintptr_t b = 0);

} // namespace korvane
