// Creating and releasing the objects behind this layer's handles.
#pragma once

#include "foundation/os/sync.h"

#include <utility>

namespace korvane {

// The caller's pointer is nulled first, so a constructor that throws leaves null there, not a
// stale handle.
template <typename Object, typename... Arguments>
Result CreateHandle(Object** handle, Result outOfMemory, Arguments... arguments)
{
    if (!handle)
        return kOsErrNullArgument;
    *handle = nullptr;
    return CatchOutOfMemory(
        [&] {
            *handle = new Object(arguments...);
            return kOk;
        },
        outOfMemory);
}

// The variable is nulled before the destructor runs, so a second release of it deletes nothing and
// still gives kOk.
template <typename Object>
Result ReleaseHandle(Object** handle)
{
    if (handle)
        delete std::exchange(*handle, nullptr);
    return kOk;
}

constexpr Result OkIf(bool succeeded)
{
    return succeeded ? kOk : kFailed;
}

} // namespace korvane
