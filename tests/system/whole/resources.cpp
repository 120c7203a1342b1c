#include "system/whole/resources.h"

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

namespace korvane::test {
namespace {

constexpr double kMegabyte = 1 << 20;

} // namespace

// Wine's GetProcessHandleCount always answers 0.
int HandleCount()
{
    std::vector<char> buffer(4 << 20);
    if (NtQuerySystemInformation(SystemHandleInformation, buffer.data(), buffer.size(), nullptr) < 0)
        throw std::runtime_error{"the handles cannot be listed"};
    const auto& list = *reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    return std::ranges::count(std::span{&list.Handle[0], list.Count}, GetCurrentProcessId(),
                              &SYSTEM_HANDLE_ENTRY::OwnerPid);
}

double HeapMegabytes()
{
    HANDLE heaps[64];
    size_t bytes = 0;
    for (const HANDLE heap : std::span{heaps, std::min<size_t>(GetProcessHeaps(std::size(heaps), heaps), 64)}) {
        HeapLock(heap);
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);)
            bytes += entry.wFlags & PROCESS_HEAP_ENTRY_BUSY ? entry.cbData : 0;
        HeapUnlock(heap);
    }
    return bytes / kMegabyte;
}

double CommittedMegabytes()
{
    size_t bytes = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region); at += region.RegionSize)
        bytes += region.State == MEM_COMMIT && region.Type == MEM_PRIVATE ? region.RegionSize : 0;
    return bytes / kMegabyte;
}

} // namespace korvane::test
