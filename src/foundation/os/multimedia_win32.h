// The system's sound and timer libraries, loaded by the first player, microphone or finer timer rather than with our
// DLL: a stream of pictures alone needs none of them. See system_library_win32.h.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <mmsystem.h>

#include <dsound.h>

namespace korvane {

#define KORVANE_WINMM_FUNCTIONS(function) function(timeBeginPeriod) function(timeEndPeriod) function(timeGetDevCaps)
struct WinMmFunctions {
    KORVANE_SYSTEM_FUNCTIONS(KORVANE_WINMM_FUNCTIONS)
};

// Null when the library cannot be loaded; the timer then keeps its usual period.
inline const WinMmFunctions* WinMm()
{
    return SystemLibrary<WinMmFunctions>(L"winmm.dll");
}

#define KORVANE_DIRECTSOUND_FUNCTIONS(function) function(DirectSoundCreate) function(DirectSoundCaptureCreate)
struct DirectSoundFunctions {
    KORVANE_SYSTEM_FUNCTIONS(KORVANE_DIRECTSOUND_FUNCTIONS)
};

// Null when DirectSound cannot be loaded, which its callers take for a machine without a sound device.
inline const DirectSoundFunctions* DirectSound()
{
    return SystemLibrary<DirectSoundFunctions>(L"dsound.dll");
}

} // namespace korvane
