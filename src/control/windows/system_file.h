// Names a file of Windows in full, so that no file of that name on the search path can stand in for it.
#pragma once

#include <windows.h>

#include <string>

namespace korvane {

inline std::wstring SystemFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH]{};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring{folder} + L'\\' + name;
}

} // namespace korvane
