#include "foundation/sysinfo/cache_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvane {

// The test build locks the cache's folder, and waits without a limit.
SysInfoCacheLock::SysInfoCacheLock(uint32_t) : handle_{open(".", O_RDONLY | O_CLOEXEC)}
{
    held_ = flock(static_cast<int>(handle_), LOCK_EX) == 0;
}

SysInfoCacheLock::~SysInfoCacheLock()
{
    close(static_cast<int>(handle_));
}

} // namespace korvane
