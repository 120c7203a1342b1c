// Counts of this process's GDI objects and this thread's windows, for finding leaks.
#pragma once

#include <windows.h>

#include <cstdint>

namespace korvane::test {

inline int GdiObjectCount()
{
    int count = static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    if (count != 0)
        return count;
    // Wine does not count them, but takes an index into its table for a handle.
    for (uintptr_t index = 1; index <= UINT16_MAX; ++index)
        count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
    return count;
}

inline int WindowCount()
{
    static constexpr WNDENUMPROC kCountOne = [](HWND, LPARAM count) CALLBACK -> BOOL {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
    };
    static constexpr WNDENUMPROC kCountTree = [](HWND window, LPARAM count) CALLBACK -> BOOL {
        EnumChildWindows(window, kCountOne, count);
        return kCountOne(window, count);
    };
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), kCountTree, reinterpret_cast<LPARAM>(&count));
    return count;
}

} // namespace korvane::test
