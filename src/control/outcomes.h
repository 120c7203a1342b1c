// What the methods of IKorvaneCtrl give the host in plRet. Codes that one feature alone uses are in its own file.
#pragma once

#include <windows.h>

namespace korvane {

inline constexpr LONG kDone = 0;
inline constexpr LONG kWrongState = -1;
inline constexpr LONG kRequestFailed = 1002;
inline constexpr LONG kServerRefused = 1003;
inline constexpr LONG kCannotRecord = 1003; // the same code, for a recording that cannot begin
inline constexpr LONG kCannotStream = 1215;
inline constexpr LONG kCannotCreateArray = 1301;
inline constexpr LONG kNoResources = 1302;
inline constexpr LONG kCannotAccessArray = 1304;
inline constexpr LONG kCannotStartThread = 1307;
inline constexpr LONG kBadArgument = 1411;
inline constexpr LONG kNoServerAddress = 1415;
inline constexpr LONG kNotAvailableYet = 1417;
inline constexpr LONG kNothingFound = 3001;
inline constexpr LONG kNoCursorPosition = 3003;
inline constexpr LONG kProcessRestricted = 3004;

} // namespace korvane
