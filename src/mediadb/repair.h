// Rebuilds a location's index from its media files. A repair can be interrupted anywhere and started again.
// It moves media and never deletes any; it deletes only the store's own index files, known by name and signature, and
// follows no link.
#pragma once

#include "mediadb/location_paths.h"

namespace korvane::mediadb {

void RepairLocation(const LocationPaths& paths, Pacer& pacer);
// Goes on after a location that fails, and throws the first error at the end.
void RepairDatabase(const std::string& root, Pacer& pacer);

} // namespace korvane::mediadb
