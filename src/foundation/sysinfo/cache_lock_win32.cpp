#include "foundation/sysinfo/cache_lock.h"

namespace korvane {

SysInfoCacheLock::SysInfoCacheLock(uint32_t timeoutMs)
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    mutex_.reset(CreateMutexA(&inheritable, FALSE, "111111"));
    // A writer that died left the file whole, so an abandoned mutex is as good as any.
    const DWORD waited = mutex_ ? WaitForSingleObject(mutex_.get(), timeoutMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SysInfoCacheLock::~SysInfoCacheLock()
{
    if (held_)
        ReleaseMutex(mutex_.get());
}

} // namespace korvane
