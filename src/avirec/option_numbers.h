// The session options by number, for callers that speak them: the numbered form of AviRec_SetOption over the typed
// one in avirec.h. Nothing inside the DLL calls it; the engine's recorder handles pass it on
// (avsync/avi_option_numbers.h).
#pragma once

#include "avirec/avirec.h"

#include <optional>

namespace korvane {

// The options by number, with the meaning of the two values. The records of avirec_option say what each does.
enum class EAviRecOption : int32_t {
    LocalTime = 24, // non-zero for on
    SizeLimit = 38, // bytes, read unsigned
    TimeLimit = 39, // minutes, read unsigned; non-zero when the limit counts
};

// A null session gives kErrBadArgument, as does an unknown option.
Result AviRec_SetOption(HAviRec session, EAviRecOption option, intptr_t value, intptr_t value2 = 0);

// The record for an option by number; nothing for an unknown one.
std::optional<AviRecOption> AviRecOptionFromNumber(EAviRecOption option, intptr_t value, intptr_t value2);

} // namespace korvane
