// The numbered session options: each number becomes its typed record, which the typed AviRec_SetOption sets.
#include "avirec/option_numbers.h"

namespace korvane {

std::optional<AviRecOption> AviRecOptionFromNumber(EAviRecOption option, intptr_t value, intptr_t value2)
{
    // A host's word is unsigned here: -1 is the largest size, which the session then caps.
    const uint64_t amount = static_cast<uintptr_t>(value);
    switch (option) {
    case EAviRecOption::LocalTime: return avirec_option::LocalTime{amount != 0};
    case EAviRecOption::SizeLimit: return avirec_option::SizeLimit{amount};
    case EAviRecOption::TimeLimit: return avirec_option::TimeLimit{amount, value2 != 0};
    }
    return std::nullopt;
}

Result AviRec_SetOption(HAviRec session, EAviRecOption option, intptr_t value, intptr_t value2)
{
    if (!session)
        return kErrBadArgument;
    const std::optional<AviRecOption> typed = AviRecOptionFromNumber(option, value, value2);
    return typed ? AviRec_SetOption(session, *typed) : kErrBadArgument;
}

} // namespace korvane
