// The engine's recorder handles take the numbered options as the session does, after their own null check.
#include "avsync/avi_option_numbers.h"

namespace korvane {

Result AvSync_SetOption(HAvSyncAviRecorder recorder, EAviRecOption option, intptr_t value, intptr_t value2)
{
    if (!recorder)
        return kErrNullArgument;
    const std::optional<AviRecOption> typed = AviRecOptionFromNumber(option, value, value2);
    return typed ? AvSync_SetOption(recorder, *typed) : kErrBadArgument;
}

} // namespace korvane
