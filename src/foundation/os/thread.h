// Threads. A thread is never killed: its owner asks the body to finish, by a flag, event or message of its own, and
// then waits. An exception that leaves a body ends that thread only.
#pragma once

#include "foundation/os/sync.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace korvane {

inline constexpr uint32_t kNormalPriority = 120;
inline constexpr uint32_t kThreadStopWaitMs = 3000;

struct ThreadOptions {
    uint32_t stackSize = 0;              // a minimum: never less than the platform's default
    uint32_t priority = kNormalPriority; // 0..255
};

// Any thread may call any member. The body must not destroy its own Thread.
class Thread {
public:
    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False while the body of an earlier start still runs, or when the system has no thread to give.
    bool Start(std::function<void()> body, ThreadOptions options = {});
    // Waits for the body to return and gives the thread back; true at once when there is none. False after the
    // time-out, and at once when the body calls this itself.
    bool Join(uint32_t timeoutMs = kWaitForever);
    // Waits for the body to return, and leaves the thread to be joined.
    bool Wait(uint32_t timeoutMs);

    // Started and not yet joined.
    bool Exists() const;
    // The body has not returned yet.
    bool IsRunning() const;
    // Whether the caller is this thread.
    bool IsCurrent() const;
    bool SetPriority(uint32_t priority);

private:
    static void Run(void* self);
    void Reap();

    mutable CritSec lock_;
    Condition ended_;
    std::function<void()> body_;
    uintptr_t native_ = 0;
    bool running_ = false;
    std::atomic<uintptr_t> id_ = 0;
};

// Runs the body on a thread that nobody waits for, for work that cannot be interrupted and that nobody must wait for.
// The body owns all that it uses, and may outlive whoever started it, also the host's hold on our code. False, without
// running the body, when no thread could be had.
bool RunDetached(std::function<void()> body);

// The Windows priority (-15, -2, -1, 0, 1, 2 or 15) nearest to one of ours.
int RelativePriority(uint32_t priority);

struct TOSThreadParam {
    uint32_t stackSize = 0;
    void* argument = nullptr;
    uint32_t priority = kNormalPriority;
    uint32_t (*body)(void* argument) = nullptr;
};

using HOSThread = struct TOSThread*;

// Counted. Between the first and the last call, new threads take turns over the process's processors.
void OSThread_SystemInitial();
void OSThread_SystemRelease();

Result OSThread_Initial(HOSThread* handle, const TOSThreadParam* param);
// kFailed when a thread exists: stop it first.
Result OSThread_Start(HOSThread handle);
Result OSThread_SetPriority(HOSThread handle, uint32_t priority);
// kOk at once, without an exit code, when no thread exists.
Result OSThread_Wait(HOSThread handle, uint32_t timeoutMs, uint32_t* exitCode = nullptr);
// kFailed when no thread exists, or when it is still running after kThreadStopWaitMs.
Result OSThread_Stop(HOSThread handle);
// Waits for the thread's end, however long it takes.
Result OSThread_Release(HOSThread* handle);
Result OSThread_Yield();
// The processor time that the calling thread has had so far, waits not counted. On Windows it moves in steps of the
// scheduler's tick, some 10 ms, so measure over hundreds of milliseconds.
std::chrono::nanoseconds OSThread_CpuTime();
void OSThread_Sleep(uint32_t milliseconds);

} // namespace korvane
