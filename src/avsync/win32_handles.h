// What the engine's Windows back ends share besides the owner types: exports, their own module and rectangles. For the
// Windows build only.
#pragma once

#include "avsync/picture/rect.h"

#include "foundation/os/owner.h"

namespace korvane {

template <typename Function>
Function FindExport(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The DLL, or program, that this code is part of.
inline HMODULE OwnModule()
{
    static const char anchor = 0;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &anchor,
                       &module);
    return module;
}

inline Rect ToRect(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

inline RECT ToWindowsRect(const Rect& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

} // namespace korvane
