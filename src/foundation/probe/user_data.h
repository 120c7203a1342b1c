// Collects the user data that headers carry into a buffer of the caller's; what does not fit is dropped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace korvane {

struct TVideoDecUserData {
    uint32_t capacity = 0;
    uint32_t stored = 0;
    uint8_t* buffer = nullptr;

    void Append(std::span<const uint8_t> bytes)
    {
        const size_t count = buffer ? std::min<size_t>(bytes.size(), capacity - stored) : 0;
        std::copy_n(bytes.begin(), count, buffer + stored);
        stored += static_cast<uint32_t>(count);
    }

    void Append(uint8_t byte) { Append({&byte, 1}); }
    std::span<const uint8_t> Bytes() const { return {buffer, stored}; }
};

} // namespace korvane
