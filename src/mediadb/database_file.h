// The list of a root's locations, rkdp.dbs. It is only ever replaced as a whole, and writers in any process take
// turns. `root` ends in a separator.
#pragma once

#include <functional>

#include "mediadb/store_io.h"

namespace korvane::mediadb {

using LocationNames = std::vector<std::string>;

enum class ListCheck {
    ExactLength,
    WholeEntries, // bytes behind the list do not matter
    Salvage,      // whatever can be read of a damaged list
};

bool DatabaseFileExists(const std::string& root);
// A missing file is an empty list.
LocationNames ReadLocationNames(const std::string& root, ListCheck check);
// No other writer comes between the reading and the writing.
void EditLocationNames(const std::string& root, ListCheck check, const std::function<void(LocationNames&)>& edit);
void RemoveDatabaseFile(const std::string& root);

bool Contains(const LocationNames& names, const std::string& name);
bool IsListed(const std::string& root, const std::string& name);
void ListLocation(const std::string& root, const std::string& name);
void UnlistLocation(const std::string& root, const std::string& name);

} // namespace korvane::mediadb
