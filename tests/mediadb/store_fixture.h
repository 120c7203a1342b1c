// What the media store's test cases have in common.
#pragma once

#include <gmock/gmock.h>

#include <filesystem>

#include "mediadb/store_reader.h"
#include "mediadb/test_store.h"
#include "support/file_faults.h"
#include "support/files.h"
#include "support/process.h"

namespace korvane::test {

using testing::ElementsAre;
using Frames = std::vector<std::string>;

class StoreTest : public testing::Test {
protected:
    StoreTest()
    {
        IgnoreResult(MediaDB_HiddenSetHierarchyType(1));
        IgnoreResult(MediaDB_HiddenSetPrebufferMemorySize(6144));
    }

    // One record for each of the seconds.
    Frames WriteRecords(std::initializer_list<uint32_t> seconds)
    {
        Frames frames;
        for (const uint32_t second : seconds) {
            frames.push_back(MakeFrame({.ms = second * 1000}));
            frames.push_back(MakeFrame({.codec = CodecId::G729A, .ms = second * 1000 + 10}));
            frames.push_back(MakeFrame({.ms = second * 1000 + 500, .key = false}));
        }
        for (const std::string& frame : frames)
            EXPECT_EQ(store.WritePacket(frame), kOk);
        return frames;
    }

    // Ends the record, and has the independent reader check every rule and the size.
    StoredLocation Stored()
    {
        EXPECT_EQ(MediaDB_EndRecord(store.location), kOk);
        const StoredLocation stored = ReadLocation(store.path, store.param.pszName);
        EXPECT_EQ(store.Size(), static_cast<int64_t>(stored.committedBytes));
        return stored;
    }

    static void Patch(const std::string& path, size_t offset, std::string_view hex)
    {
        Bytes content = ReadBytes(path);
        const Bytes patch = FromHex(hex);
        content.resize(std::max(content.size(), offset + patch.size()));
        std::ranges::copy(patch, content.begin() + static_cast<ptrdiff_t>(offset));
        WriteBytes(path, content);
    }

    StoreClock clock;
    TMediaDBRecorder recorder;
    TestStore store;
};

} // namespace korvane::test
