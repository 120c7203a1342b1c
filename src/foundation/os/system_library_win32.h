// System libraries that are loaded by the first feature that calls them rather than with our DLL. A control that only
// shows a stream never records, fetches through WinINet, plays sound or opens a browser, and each library costs the
// process its code, its data and whatever it starts as it loads.
//
// Each library has a struct of the functions we call, with a Bind(HMODULE) that finds them all
// (KORVANE_SYSTEM_FUNCTIONS makes both from one list). SystemLibrary<> fills it once per process, on whichever thread
// asks first, and keeps the library loaded until the process ends: another copy of the feature may be using it. A
// caller that gets null fails as it does when its first call fails.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace korvane {

// Sets `function` to the export of `library` with that name; false when there is none.
template <typename Function>
bool FindFunction(HMODULE library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

// The members and the Bind of a table of functions, from a list that names each function once:
//
//     #define KORVANE_SHELL_FUNCTIONS(function) function(ShellExecuteW) function(ShellExecuteExW)
//     struct ShellFunctions {
//         KORVANE_SYSTEM_FUNCTIONS(KORVANE_SHELL_FUNCTIONS)
//     };
//
// Each member has the type of the function that the system's header declares, and Bind fails at the first that the
// library lacks.
#define KORVANE_SYSTEM_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define KORVANE_SYSTEM_FUNCTION_FOUND(name) &&FindFunction(library, name, #name)
#define KORVANE_SYSTEM_FUNCTIONS(list)                                                                                 \
    list(KORVANE_SYSTEM_FUNCTION_MEMBER) bool Bind(HMODULE library)                                                    \
    {                                                                                                                  \
        return true list(KORVANE_SYSTEM_FUNCTION_FOUND);                                                               \
    }

// The functions of `file`, from the system folder alone, or null when it or one of them is missing. `Functions` may
// also have a `void Loaded() const`, for what must be done once before anybody calls the library.
template <typename Functions>
const Functions* SystemLibrary(const wchar_t* file)
{
    static const std::optional<Functions> bound = [file]() -> std::optional<Functions> {
        // By its full name, so that no file of that name in the host's folder or on the path stands in for it.
        wchar_t folder[MAX_PATH]{};
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        const HMODULE library = length > 0 && length < MAX_PATH
                                    ? LoadLibraryW((std::wstring{folder, length} + L'\\' + file).c_str())
                                    : nullptr;
        Functions functions{};
        if (!library || !functions.Bind(library))
            return std::nullopt;
        if constexpr (requires { functions.Loaded(); })
            functions.Loaded();
        return functions;
    }();
    return bound ? &*bound : nullptr;
}

} // namespace korvane
