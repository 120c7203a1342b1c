// A small store that is damaged as a fuzzer's input says, so that every input gets past the signatures. It lives in
// memory, behind the file seam: the store's code runs as on a disk, and an input costs no system call.
#pragma once

#include <map>

#include "mediadb/test_store.h"
#include "support/memory_files.h"

namespace korvane::test {

class DamagedStore : public TestStore {
public:
    // The input is a list of edits: which file (1), how (1), offset (2), count (1), and that many bytes.
    explicit DamagedStore(ByteView input)
    {
        path = kFolder;
        static const Files healthy = Healthy();
        Files files = healthy;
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
        Memory().Reset(std::move(files));
    }

    // Leaves nothing behind, so that an input frees all it allocated and the fuzzer sees no leak to look for.
    ~DamagedStore()
    {
        IgnoreResult(Close());
        Memory().Reset({});
    }

    // Wherever they are, and with more in them than a header.
    size_t MediaFiles() const
    {
        size_t count = 0;
        Memory().ForEachFile(path + '/', [&](const std::string& name, const Content& content) {
            const std::string_view file = std::string_view{name}.substr(name.rfind('/') + 1);
            count += file.ends_with(".hgd") && file != "_bkpdskdss.hgd" && content.Length() > 29;
        });
        return count;
    }

private:
    using Content = MemoryFiles::Content;
    using Files = std::map<std::string, Content>;
    static constexpr uint8_t kRemove = 'R';
    static constexpr uint8_t kCut = 'C';
    static constexpr size_t kBackupLength = 560098; // what the store reserves for its backup copies
    static constexpr char kFolder[] = "/store";

    // Installed for the rest of the process.
    static MemoryFiles& Memory()
    {
        static MemoryFiles files;
        return files;
    }

    // Two segments, both hierarchies, and a record that waits for its rescue.
    Files Healthy()
    {
        Memory().Reset({});
        Create();
        for (const uint32_t ms : {10000, 11000, 12000, 1000}) {
            IgnoreResult(MediaDB_SetHierarchyType(ms != 11000));
            IgnoreResult(Write({.ms = ms, .size = 8, .motion = true}));
            IgnoreResult(Write({.codec = kCodecAac, .ms = ms, .size = 8}));
        }
        IgnoreResult(Close());
        Files files;
        Memory().ForEachFile(path + '/', [&](const std::string& name, const Content& content) {
            Content& copy = files[name] = content;
            copy.Compact();
        });
        // At its full length already, so that opening does not grow it for every input.
        files[path + "/cam1/workarea/_bkpdskdss.hgd"].Resize(kBackupLength);
        files[path + "/cam1/workarea/__toberecovered.hgd"] =
            Content{std::string(29, '\0') + MakeFrame({.ms = 2000, .size = 8})};
        Memory().Reset({});
        return files;
    }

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

} // namespace korvane::test
