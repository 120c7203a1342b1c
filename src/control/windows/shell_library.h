// The shell, loaded when the joystick first opens a page or the calibration rather than with our DLL, since nothing
// else of ours calls it. See foundation/os/system_library_win32.h.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <shellapi.h>

namespace korvane {

#define KORVANE_SHELL_FUNCTIONS(function) function(ShellExecuteW)
struct ShellFunctions {
    KORVANE_SYSTEM_FUNCTIONS(KORVANE_SHELL_FUNCTIONS)
};

// Opens `file` as the shell would; nothing happens when the shell cannot be loaded.
inline void ShellOpen(HWND owner, const wchar_t* file, const wchar_t* parameters = nullptr,
                      const wchar_t* folder = nullptr, int show = SW_SHOWNORMAL)
{
    if (const ShellFunctions* shell = SystemLibrary<ShellFunctions>(L"shell32.dll"))
        shell->ShellExecuteW(owner, nullptr, file, parameters, folder, show);
}

} // namespace korvane
