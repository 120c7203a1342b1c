// Private to the description cache: the lock that its writers, in any process, hold from reading to replacing it.
#pragma once

#include "foundation/os/owner.h"

#include <cstdint>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace korvane {

class SysInfoCacheLock {
public:
    explicit SysInfoCacheLock(uint32_t timeoutMs);
    ~SysInfoCacheLock();
    SysInfoCacheLock(const SysInfoCacheLock&) = delete;
    SysInfoCacheLock& operator=(const SysInfoCacheLock&) = delete;

    bool Held() const { return held_; }

private:
#ifdef _WIN32
    KernelHandle mutex_; // named, so that it is shared by every process
#else
    Owner<int, ::close, -1> folder_; // the cache's folder, which the test build locks
#endif
    bool held_ = false;
};

} // namespace korvane
