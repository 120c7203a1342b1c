// The media store's own result codes.
#pragma once

#include "foundation/base/result.h"

namespace korvane {

// The 0x80050xxx codes lie outside the range that MediaDB_NeedsRepair tests, so kMdbErrRead or
// kMdbErrMagic does not by itself ask for a repair. A code that should do so belongs in the
// 0x80051xxx group.
inline constexpr Result kMdbErrOpen = ResultCode(0x80050001);
inline constexpr Result kMdbErrWrite = ResultCode(0x80050002);
inline constexpr Result kMdbErrRead = ResultCode(0x80050003);
inline constexpr Result kMdbErrDelete = ResultCode(0x80050004);
inline constexpr Result kMdbErrRename = ResultCode(0x80050005);
inline constexpr Result kMdbErrNotFound = ResultCode(0x80050006);
inline constexpr Result kMdbErrMakeFolder = ResultCode(0x80050008);
inline constexpr Result kMdbErrRemoveFolder = ResultCode(0x80050009);
inline constexpr Result kMdbErrPathTooLong = ResultCode(0x8005000F);
inline constexpr Result kMdbErrNoSuchSegment = ResultCode(0x80050102);
inline constexpr Result kMdbErrCodec = ResultCode(0x80050301);
inline constexpr Result kMdbErrMagic = ResultCode(0x80050303);
inline constexpr Result kMdbErrFormatVersion = ResultCode(0x80050304);
inline constexpr Result kMdbErrNoRecord = ResultCode(0x80050308);
inline constexpr Result kMdbErrNoLocation = ResultCode(0x80050501);
inline constexpr Result kMdbErrLocationLength = ResultCode(0x80050502);
inline constexpr Result kMdbErrLocked = ResultCode(0x80050503);
inline constexpr Result kMdbErrDeniedOrFull = ResultCode(0x80050701);
inline constexpr Result kMdbErrAborted = ResultCode(0x80050703);
inline constexpr Result kMdbErrSizeNotCached = ResultCode(0x80050704);

// Stored data is damaged and wants a repair.
inline constexpr Result kMdbErrDatabaseMissing = ResultCode(0x80051101);
inline constexpr Result kMdbErrDatabaseLength = ResultCode(0x80051102);
inline constexpr Result kMdbErrDamaged = ResultCode(0x80051200);
inline constexpr Result kMdbErrLocationFileMissing = ResultCode(0x80051201);
inline constexpr Result kMdbErrIndexFileMissing = ResultCode(0x80051202);
inline constexpr Result kMdbErrMediaFileMissing = ResultCode(0x80051203);
inline constexpr Result kMdbErrTrackFileMissing = ResultCode(0x80051204);
inline constexpr Result kMdbErrEventFileLost = ResultCode(0x80051205);
inline constexpr Result kMdbErrBookmarkFileLost = ResultCode(0x80051206);
inline constexpr Result kMdbErrLocationFileLength = ResultCode(0x80051210);
inline constexpr Result kMdbErrIndexFileEmpty = ResultCode(0x80051211);

// The answer lies in the value itself, so the numbering is part of the contract. A new damage code
// from 0x80051000 to 0x80051FFF is covered without a change here.
constexpr bool MediaDB_NeedsRepair(Result result)
{
    // Clearing the low twelve bits leaves the group: 0x80051203 becomes 0x80051000 and matches,
    // while 0x80050303 becomes 0x80050000 and does not.
    return (static_cast<uint32_t>(result) & 0xFFFFF000) == 0x80051000;
}

// Successes with a remark.
inline constexpr Result kMdbPrebufferEmpty{0x50301};
inline constexpr Result kMdbFrameDropped{0x50302};
// Differs from kMdbErrMagic in the top bit alone, which is set in the errors and clear in the
// successes. Codes must therefore be compared whole, not by their low digits.
inline constexpr Result kMdbSizeMismatch{0x50303};

} // namespace korvane
