// A small store that is damaged as a fuzzer's input says, so that every input gets past the signatures. It lives in
// memory, behind the file seam: the store's code runs as on a disk, and an input costs no system call.
#pragma once

#include <map>

#include "mediadb/test_store.h"
#include "support/memory_files.h"

namespace korvane::test {

// Installed for the rest of the process.
inline MemoryFiles& StoreMemory()
{
    static MemoryFiles files;
    return files;
}

// A record of the healthy store, in the order written: when, and whether in date folders. A time that runs back
// begins another segment.
struct HealthyRecord {
    uint32_t ms;
    bool dated;
};

// Whether the work area holds a record that waits for its rescue. It runs back in time, to 2 s.
enum class RescueRecord : bool { Absent, Waiting };

// The files of a store in good order, made once for each fuzzer: the records it names, each with video and sound, and
// perhaps one that waits for its rescue. Each record costs every input the time to rebuild it, so a fuzzer names only
// the records whose shape its code tells apart.
class HealthyStore : TestStore {
public:
    using Files = MemoryFiles::Files;
    static constexpr char kFolder[] = "/store";

    HealthyStore(std::initializer_list<HealthyRecord> records, RescueRecord rescue)
    {
        const StoreClock clock;
        path = kFolder;
        StoreMemory().Reset({});
        Create();
        for (const HealthyRecord& record : records) {
            IgnoreResult(MediaDB_SetHierarchyType(record.dated));
            IgnoreResult(Write({.ms = record.ms, .size = 8, .motion = true}));
            IgnoreResult(Write({.codec = CodecId::Aac, .ms = record.ms, .size = 8}));
        }
        IgnoreResult(Close());
        // Records that the fuzzed code names go into date folders, which it must make and remove.
        IgnoreResult(MediaDB_SetHierarchyType(1));
        StoreMemory().ForEachFile(path + '/', [&](std::string_view name, const MemoryFiles::Content& content) {
            MemoryFiles::Content& copy = files[std::pmr::string{name}] = content;
            copy.Compact();
        });
        // At its full length already, so that opening does not grow it for every input.
        files[std::pmr::string{path + "/cam1/workarea/_bkpdskdss.hgd"}].Resize(kBackupLength);
        if (rescue == RescueRecord::Waiting)
            files[std::pmr::string{path + "/cam1/workarea/__toberecovered.hgd"}] =
                MemoryFiles::Content{std::string(29, '\0') + MakeFrame({.ms = 2000, .size = 8})};
        StoreMemory().Reset({});
    }

    Files files; // by name, which is how an input picks one

private:
    static constexpr size_t kBackupLength = 560098; // what the store reserves for its backup copies
};

class DamagedStore : public TestStore {
public:
    // The input is a list of edits: which file (1), how (1), offset (2), count (1), and that many bytes.
    DamagedStore(const HealthyStore& healthy, ByteView input)
    {
        path = HealthyStore::kFolder;
        Files files{healthy.files, &MemoryFiles::Pool()};
        for (ByteReader in{input}; !in.AtEnd() && !files.empty();) {
            const auto file = std::next(files.begin(), static_cast<ptrdiff_t>(in.U8() % files.size()));
            const uint8_t how = in.U8();
            Content& content = file->second;
            const size_t offset = in.U16BE() % (content.Length() + 1);
            const std::string_view bytes = in.Text(in.U8());
            if (how == kRemove) {
                files.erase(file);
                continue;
            }
            if (how == kCut)
                content.Resize(offset);
            content.Write(offset, bytes);
        }
        StoreMemory().Reset(std::move(files));
    }

    // Leaves nothing behind, so that an input frees all it allocated and the fuzzer sees no leak to look for.
    ~DamagedStore()
    {
        IgnoreResult(Close());
        StoreMemory().Reset({});
    }

    // Wherever they are, and with more in them than a header.
    size_t MediaFiles() const
    {
        size_t count = 0;
        StoreMemory().ForEachFile(path + '/', [&](std::string_view name, const Content& content) {
            const std::string_view file = name.substr(name.rfind('/') + 1);
            count += file.ends_with(".hgd") && file != "_bkpdskdss.hgd" && content.Length() > 29;
        });
        return count;
    }

private:
    using Content = MemoryFiles::Content;
    using Files = HealthyStore::Files;
    static constexpr uint8_t kRemove = 'R';
    static constexpr uint8_t kCut = 'C';

    StoreClock clock_;
};

// The store allocates for every file it opens; recording where each allocation came from would cost the fuzzer a
// fifth of its time. A crash's input replays with the full report. Each fuzzer includes this header once.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0";
}

inline void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// A repair mends any damage, and costs no media file.
inline void RequireRepairMends(const HealthyStore& healthy, ByteView input)
{
    DamagedStore store{healthy, input};
    const size_t before = store.MediaFiles();
    const TMediaDBOpenParam root{store.path.c_str()};
    const Result repaired = MediaDB_RepairDatabase(&root, 1);
    Require(store.MediaFiles() == before);
    // With nearly all of its files removed, a folder is no store.
    Require(repaired == kOk || before <= 1);
    if (before > 1)
        Require(store.Open() == kOk && store.Size(kMdbCachedSizeOnly) > 0);
}

} // namespace korvane::test
