// Private to the description cache: the lock that its writers, in any process, hold from reading to replacing it.
#pragma once

#include <cstdint>

namespace korvane {

class SysInfoCacheLock {
public:
    explicit SysInfoCacheLock(uint32_t timeoutMs);
    ~SysInfoCacheLock();
    SysInfoCacheLock(const SysInfoCacheLock&) = delete;
    SysInfoCacheLock& operator=(const SysInfoCacheLock&) = delete;

    bool Held() const { return held_; }

private:
    intptr_t handle_;
    bool held_ = false;
};

} // namespace korvane
