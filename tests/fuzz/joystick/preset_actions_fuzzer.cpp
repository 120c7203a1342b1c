// Whatever a camera answers, every action id that is counted has a preset, and no other.
#include "control/windows/joystick/actions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    const PresetActions actions{std::string_view{reinterpret_cast<const char*>(data), size}};
    for (int action = kFixedActionCount; action <= kMostActions; ++action) {
        if (actions.Find(action).has_value() != (action < actions.ActionCount()))
            std::abort();
    }
    return 0;
}
