// The system's sound and timer libraries, loaded by the first player, microphone or finer timer rather than with our
// DLL: a stream of pictures alone needs none of them. See system_library_win32.h.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <mmsystem.h>

#include <dsound.h>

namespace korvane {

struct WinMmFunctions {
    decltype(&::timeBeginPeriod) timeBeginPeriod;
    decltype(&::timeEndPeriod) timeEndPeriod;
    decltype(&::timeGetDevCaps) timeGetDevCaps;

    bool Bind(HMODULE library)
    {
        return KORVANE_FIND(library, timeBeginPeriod) && KORVANE_FIND(library, timeEndPeriod) &&
               KORVANE_FIND(library, timeGetDevCaps);
    }
};

// Null when the library cannot be loaded; the timer then keeps its usual period.
inline const WinMmFunctions* WinMm()
{
    return SystemLibrary<WinMmFunctions>(L"winmm.dll");
}

struct DirectSoundFunctions {
    decltype(&::DirectSoundCreate) DirectSoundCreate;
    decltype(&::DirectSoundCaptureCreate) DirectSoundCaptureCreate;

    bool Bind(HMODULE library)
    {
        return KORVANE_FIND(library, DirectSoundCreate) && KORVANE_FIND(library, DirectSoundCaptureCreate);
    }
};

// Null when DirectSound cannot be loaded, which its callers take for a machine without a sound device.
inline const DirectSoundFunctions* DirectSound()
{
    return SystemLibrary<DirectSoundFunctions>(L"dsound.dll");
}

} // namespace korvane
