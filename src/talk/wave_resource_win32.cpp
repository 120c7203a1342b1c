#include <windows.h>

#include "talk/wave_file.h"

namespace korvane {

std::vector<uint8_t> LoadWaveResource(const char* name)
{
    for (const char* type : {"WAVE", "WAV"}) {
        const HRSRC resource = FindResourceA(nullptr, name, type);
        const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
        if (const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr))
            return {bytes, bytes + SizeofResource(nullptr, resource)};
    }
    return {};
}

} // namespace korvane
