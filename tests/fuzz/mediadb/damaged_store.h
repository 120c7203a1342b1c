// A small store that is damaged as a fuzzer's input says, so that every input gets past the signatures.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "mediadb/test_store.h"

namespace korvane::test {

class DamagedStore : public TestStore {
public:
    // The input is a list of edits: which file (1), how (1), offset (2), count (1), and that many bytes.
    explicit DamagedStore(ByteView input)
    {
        path = Folder();
        static const Files healthy = Healthy();
        Files files = healthy;
        for (ByteReader in{input}; !in.AtEnd() && !files.empty();) {
            const auto file = std::next(files.begin(), static_cast<ptrdiff_t>(in.U8() % files.size()));
            const uint8_t how = in.U8();
            const size_t offset = in.U16BE() % (file->second.size() + 1);
            const std::string_view bytes = in.Text(in.U8());
            if (how == kRemove)
                files.erase(file);
            else
                file->second.replace(offset, how == kCut ? std::string::npos : bytes.size(), bytes);
        }
        for (const auto& [name, content] : files)
            WriteFile(path + name, content);
    }

    ~DamagedStore()
    {
        IgnoreResult(Close());
        std::filesystem::remove_all(path);
    }

    // Wherever they are, and with more in them than a header.
    size_t MediaFiles() const
    {
        size_t count = 0;
        for (const auto& file : std::filesystem::recursive_directory_iterator{path})
            count += file.path().extension() == ".hgd" && file.path().stem() != "_bkpdskdss" && file.file_size() > 29;
        return count;
    }

private:
    using Files = std::map<std::string, std::string>;
    static constexpr uint8_t kRemove = 'R';
    static constexpr uint8_t kCut = 'C';
    static constexpr size_t kBackupLength = 560098; // what the store reserves for its backup copies

    // Trailing zeros become a hole, which costs the file system neither pages nor copying.
    static void WriteFile(const std::string& name, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path{name}.parent_path());
        const size_t used = content.find_last_not_of('\0') + 1; // 0 when all zeros
        std::ofstream{name, std::ios::binary}.write(content.data(), static_cast<std::streamsize>(used));
        std::filesystem::resize_file(name, content.size());
    }

    // In memory, and not shared with a run in another sandbox.
    static std::string Folder() { return "/run/store-fuzz-" + std::to_string(getpid()); }

    // Two segments, both hierarchies, and a record that waits for its rescue.
    Files Healthy()
    {
        Create();
        for (const uint32_t ms : {10000, 11000, 12000, 1000}) {
            IgnoreResult(MediaDB_SetHierarchyType(ms != 11000));
            IgnoreResult(Write({.ms = ms, .size = 8, .motion = true}));
            IgnoreResult(Write({.codec = kCodecAac, .ms = ms, .size = 8}));
        }
        IgnoreResult(Close());
        Files files;
        for (const auto& file : std::filesystem::recursive_directory_iterator{path}) {
            std::ifstream in{file.path(), std::ios::binary};
            if (file.is_regular_file())
                files[file.path().string().substr(path.size())] = std::string{std::istreambuf_iterator{in}, {}};
        }
        // At its full length already, so that opening does not grow it for every input.
        files["/cam1/workarea/_bkpdskdss.hgd"].resize(kBackupLength);
        files["/cam1/workarea/__toberecovered.hgd"] = std::string(29, '\0') + MakeFrame({.ms = 2000, .size = 8});
        std::filesystem::remove_all(path);
        return files;
    }

    StoreClock clock_;
};

inline void Require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace korvane::test
