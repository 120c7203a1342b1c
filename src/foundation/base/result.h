// Result codes. 0 is success, a negative value (the high bit set) is a failure, and a positive value is information.
// These are the codes that all modules share; each module declares its own beside its functions.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

namespace korvane {

// A result cannot be dropped: a caller propagates it, reports it, or says why it may be ignored (IgnoreResult).
// An enumeration over int32_t keeps it one register wide, comparable with the codes and printable as a number.
// The formatter would take the braces for an initialiser.
// clang-format off
enum [[nodiscard]] Result : int32_t {};
// clang-format on
static_assert(sizeof(Result) == sizeof(int32_t));

// Lets a code be written the way hosts see it: ResultCode(0x80030002).
constexpr Result ResultCode(uint32_t code)
{
    return static_cast<Result>(code);
}

constexpr bool Failed(Result result)
{
    return result < 0;
}

// Marks a result that the caller may ignore, such as that of a best-effort clean-up; say why beside the call.
constexpr void IgnoreResult(Result) {}

inline constexpr Result kOk{0};
inline constexpr Result kFailed{-1};
inline constexpr Result kErrNullArgument = ResultCode(0x80000001);
inline constexpr Result kErrOutOfMemory = ResultCode(0x80000002);
inline constexpr Result kErrBadArgument = ResultCode(0x80000003);
inline constexpr Result kErrNotSupported = ResultCode(0x80000004);
inline constexpr Result kErrBadVersion = ResultCode(0x80000005);

// An interface version word carries its major number in the low byte, and only that must match.
constexpr bool SameMajorVersion(uint32_t given, uint32_t ours)
{
    return (given & 0xFF) == (ours & 0xFF);
}

// Runs the body of a public function that allocates, so that a failed allocation leaves it as a code. A body that
// gives a host's outcome rather than a Result gives it here as well.
template <typename Body, typename Code = Result>
std::common_type_t<std::invoke_result_t<Body>, Code> CatchOutOfMemory(Body&& body, Code code = kErrOutOfMemory)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return code;
    }
}

} // namespace korvane
