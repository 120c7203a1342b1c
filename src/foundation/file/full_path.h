// For a path that is kept and used later: the host may change its current folder at any time, if only by showing a
// file dialog.
#pragma once

#include <string>

namespace korvane {

// The path as it resolves now, from the root. It comes back unchanged when it cannot be resolved.
std::wstring FullPath(const std::wstring& path);

} // namespace korvane
