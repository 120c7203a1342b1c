// Finds the media files of a damaged location, oldest first. It looks only where the store puts them: in the
// location's folder, its work area, and folders with hexadecimal names.
#pragma once

#include "mediadb/location_paths.h"

namespace korvane::mediadb {

struct FoundFiles {
    std::vector<std::string> mediaStems;
    // Lists of earlier repairs, and track index files with a record's name: of no use once the media has moved.
    std::vector<std::string> leftovers;
    std::vector<std::string> folders; // innermost first
    bool hasStoreFiles = false;       // something here has a name that only this location's store would give it
};

// Whether a file that is named like an index file begins like one, or holds nothing at all. The name proves little:
// other programs keep disk images and project settings as "name\name.dsk" too.
bool HasIndexContent(const std::string& path);

// `folder` is the location's own, or that of an earlier rebuild.
FoundFiles SearchLocationFolder(const LocationPaths& paths, const std::string& folder, Pacer& pacer);

} // namespace korvane::mediadb
