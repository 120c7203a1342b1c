// The names of the configuration entries by family, before the exceptions for single models in vocabulary.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// A cell is a key of its group's section, "[section]key" for a key of another, or empty for no such entry.
struct VocabularyRow {
    uint16_t entry;
    const char* family2;
    const char* family3;
    const char* family456;
    const char* family7;
};

struct VocabularyGroup {
    const char* oldSection; // families 2 and 3
    const char* newSection; // families 4 to 7
    std::span<const VocabularyRow> rows;
};

std::span<const VocabularyGroup> VocabularyGroups();

} // namespace korvane
