// Where AVI and MP4 recordings go: their names, and the room that is left for them. Any thread may call.
//
// A name that must not replace a file is claimed by creating it, empty and exclusively, so two controls or processes
// never get the same one. The writer then overwrites that empty file; if it never opens it, give the name back.
#pragma once

#include "foundation/os/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct NamingRules {
    std::string_view extension; // "avi" or "mp4"
    bool untrusted = false;     // then the name must have that extension, must not be a network or device path, and
                                // never replaces a file
    bool continuation = false;  // the file carries a recording on, and so never replaces another
};

// FOLDER\PREFIX_YYYYMMDD-hhmmss.EXT with a time, which never replaces a file; FOLDER\PREFIX.EXT without. Where a name
// is taken, a counter of two or more digits goes before the dot, except that an untrusted caller's fixed name is then
// refused, and a trusted caller's is refused where it could not be written. The folder is made if need be.
// Nothing when the folder is empty or unusable, the prefix is more than a part of a name, or the path is too long.
std::optional<std::string> ClaimAutomaticName(std::wstring_view folder, std::wstring_view prefix,
                                              const std::optional<TOSDateTime>& time, const NamingRules& rules);

// Whether ClaimAutomaticName would give a name now. It leaves nothing behind.
bool CanClaimAutomaticName(std::wstring_view folder, std::wstring_view prefix, const std::optional<TOSDateTime>& time,
                           const NamingRules& rules);

// The path that the host chose, with the counter if it is taken and must not be replaced; nothing when an untrusted
// caller chose a name that is taken. Its folder is made if need be.
std::optional<std::string> ClaimChosenName(std::wstring_view path, const NamingRules& rules);

// Removes the file of that name if it is empty.
void GiveBackName(const std::string& path);

// The system clock as it is now, in local time.
TOSDateTime TimeForFileName();

inline constexpr uint64_t kSpareDiskBytes = 102400;

enum class DiskRoom { NoPath = -1, Enough = 0, Low = 1 };

// Low when no more than kSpareDiskBytes would be left after `bytesToFinish`: what a writer still holds, and its index.
// A folder that is not made yet is judged by its nearest parent. A volume that does not tell counts as having room, and
// a network path of an untrusted caller is not even asked: naming or writing will fail there.
DiskRoom CheckDiskRoom(std::wstring_view folder, uint64_t bytesToFinish, bool untrusted);

} // namespace korvane
