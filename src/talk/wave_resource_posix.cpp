#include "talk/wave_file.h"

namespace korvane {

// Only Windows programs carry resources.
std::vector<uint8_t> LoadWaveResource(const char* /*name*/)
{
    return {};
}

} // namespace korvane
