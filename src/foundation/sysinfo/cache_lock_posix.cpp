#include "foundation/sysinfo/cache_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace korvane {

// The test build locks the cache's folder, and waits without a limit.
SysInfoCacheLock::SysInfoCacheLock(uint32_t) : folder_{open(".", O_RDONLY | O_CLOEXEC)}
{
    held_ = folder_ && flock(folder_.get(), LOCK_EX) == 0;
}

SysInfoCacheLock::~SysInfoCacheLock() = default;

} // namespace korvane
