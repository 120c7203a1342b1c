#include "foundation/sysinfo/cache_lock.h"

#include <windows.h>

namespace korvane {

SysInfoCacheLock::SysInfoCacheLock(uint32_t timeoutMs)
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE mutex = CreateMutexA(&inheritable, FALSE, "111111");
    handle_ = reinterpret_cast<intptr_t>(mutex);
    // A writer that died left the file whole, so an abandoned mutex is as good as any.
    const DWORD waited = mutex ? WaitForSingleObject(mutex, timeoutMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SysInfoCacheLock::~SysInfoCacheLock()
{
    const auto mutex = reinterpret_cast<HANDLE>(handle_);
    if (held_)
        ReleaseMutex(mutex);
    if (mutex)
        CloseHandle(mutex);
}

} // namespace korvane
