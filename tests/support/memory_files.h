// A file system in memory, in place of the platform's, for as long as it lives. It keeps the platform's rules that
// the code above the seam meets: folders must exist before what is made in them, one writer for each file, a removed
// or renamed file stays open, a folder is removed only when empty. Single-threaded.
//
// Its own memory comes from a pool, not the allocator of the code under test: a fuzzer's every file operation would
// otherwise pay the sanitizer's price for each node, name and piece that it makes here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/file/file_hook.h"

namespace korvane::test {

class MemoryFiles final : public FileSystem {
public:
    // Shared by every file system in memory and the contents copied out of them. It is never freed, so that a
    // content kept in a static outlives it safely.
    static std::pmr::memory_resource& Pool()
    {
        static auto* const pool = new std::pmr::unsynchronized_pool_resource;
        return *pool;
    }

    // The bytes of a file, kept in pieces: what lies between them reads as zeros and costs nothing, like a hole.
    class Content {
    public:
        Content() = default;
        explicit Content(std::string_view bytes) { Write(0, bytes); }

        uint64_t Length() const { return length_; }

        // Within the length.
        void Read(uint64_t offset, std::span<uint8_t> out) const
        {
            std::ranges::fill(out, 0);
            const uint64_t end = offset + out.size();
            const Pieces& pieces = View();
            auto piece = pieces.upper_bound(offset);
            if (piece != pieces.begin())
                --piece;
            for (; piece != pieces.end() && piece->first < end; ++piece) {
                const uint64_t from = std::max(offset, piece->first);
                const uint64_t to = std::min(end, piece->first + piece->second.size());
                if (from < to)
                    std::memcpy(out.data() + (from - offset), piece->second.data() + (from - piece->first), to - from);
            }
        }

        void Write(uint64_t offset, std::string_view bytes)
        {
            if (bytes.empty())
                return;
            const uint64_t end = offset + bytes.size();
            if (bytes[0] == '\0' && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0) {
                Clear(offset, end); // zeros, as a file is reserved with, become a hole
                length_ = std::max(length_, end);
                return;
            }
            // Joins the pieces that it overlaps or touches.
            Pieces& pieces = Own();
            auto first = pieces.upper_bound(offset);
            if (first != pieces.begin() && std::prev(first)->first + std::prev(first)->second.size() >= offset)
                --first;
            if (first != pieces.end() && first->first <= offset &&
                (std::next(first) == pieces.end() || std::next(first)->first > end)) {
                // Within one piece or past its end, as most writes are: changed in place.
                std::pmr::string& piece = first->second;
                const size_t at = static_cast<size_t>(offset - first->first);
                if (piece.size() < at + bytes.size())
                    piece.resize(at + bytes.size());
                piece.replace(at, bytes.size(), bytes);
                length_ = std::max(length_, end);
                return;
            }
            auto last = first;
            uint64_t start = offset;
            uint64_t stop = end;
            for (; last != pieces.end() && last->first <= end; ++last) {
                start = std::min(start, last->first);
                stop = std::max(stop, last->first + last->second.size());
            }
            std::pmr::string joined(stop - start, '\0', &Pool());
            for (auto piece = first; piece != last; ++piece)
                joined.replace(piece->first - start, piece->second.size(), piece->second);
            joined.replace(offset - start, bytes.size(), bytes);
            pieces.erase(first, last);
            pieces.emplace(start, std::move(joined));
            length_ = std::max(length_, end);
        }

        void Resize(uint64_t length)
        {
            Pieces& pieces = Own();
            pieces.erase(pieces.lower_bound(length), pieces.end());
            if (!pieces.empty()) {
                auto& [offset, bytes] = *std::prev(pieces.end());
                if (offset + bytes.size() > length)
                    bytes.resize(length - offset);
            }
            length_ = length;
        }

        // Leaves runs of zeros out of the pieces, so that copying the content costs what its other bytes do.
        void Compact()
        {
            constexpr size_t kLongZeroRun = 64;
            Pieces compact{&Pool()};
            for (const auto& [offset, bytes] : View()) {
                for (size_t begin = 0; (begin = bytes.find_first_not_of('\0', begin)) != std::string::npos;) {
                    size_t end = begin;
                    for (size_t zeros; end < bytes.size(); end = zeros) {
                        const size_t next = bytes.find('\0', end);
                        if (next == std::string::npos) {
                            end = bytes.size();
                            break;
                        }
                        zeros = bytes.find_first_not_of('\0', next);
                        if (zeros == std::string::npos || zeros - next >= kLongZeroRun) {
                            end = next;
                            break;
                        }
                    }
                    compact.emplace(offset + begin, std::string_view{bytes}.substr(begin, end - begin));
                    begin = end;
                }
            }
            Own() = std::move(compact);
        }

    private:
        // Keeps what lies outside the range of the pieces that it overlaps.
        void Clear(uint64_t offset, uint64_t end)
        {
            Pieces& pieces = Own();
            auto piece = pieces.upper_bound(offset);
            if (piece != pieces.begin())
                --piece;
            Pieces kept{&Pool()};
            while (piece != pieces.end() && piece->first < end) {
                const uint64_t start = piece->first;
                const uint64_t stop = start + piece->second.size();
                if (stop <= offset) {
                    ++piece;
                    continue;
                }
                const std::string_view bytes = piece->second;
                if (start < offset)
                    kept.emplace(start, bytes.substr(0, offset - start));
                if (stop > end)
                    kept.emplace(end, bytes.substr(end - start));
                piece = pieces.erase(piece);
            }
            pieces.merge(kept);
        }

        using Pieces = std::pmr::map<uint64_t, std::pmr::string>; // by offset; none overlap or touch

        const Pieces& View() const
        {
            static const Pieces kNone;
            return shared_ ? *shared_ : kNone;
        }
        // Copies share their pieces until one of them is written.
        Pieces& Own()
        {
            // The pool's allocator hands itself on to the pieces it makes.
            const std::pmr::polymorphic_allocator<Pieces> pool{&Pool()};
            if (!shared_)
                shared_ = std::allocate_shared<Pieces>(pool);
            else if (shared_.use_count() > 1)
                shared_ = std::allocate_shared<Pieces>(pool, *shared_);
            return *shared_;
        }

        std::shared_ptr<Pieces> shared_;
        uint64_t length_ = 0;
    };

    MemoryFiles() : previous_{SetFileSystem(this)} {}
    MemoryFiles(const MemoryFiles&) = delete;
    ~MemoryFiles() override { SetFileSystem(previous_); }

    // Files by name, as the seam's paths spell them.
    using Files = std::pmr::map<std::pmr::string, Content>;

    // Leaves nothing but the given files and the folders that hold them.
    void Reset(Files files)
    {
        nodes_.clear();
        for (auto& [name, content] : files) {
            for (size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
                if (const std::string_view folder{name.data(), slash}; !nodes_.contains(folder))
                    nodes_.emplace(folder, MakeNode({true}));
            }
            std::shared_ptr<Node> file = MakeNode({false, std::move(content)});
            if (const auto taken = nodes_.find(name); taken != nodes_.end())
                taken->second = std::move(file);
            else
                nodes_.emplace(name, std::move(file));
        }
    }

    // Every file whose name begins with `prefix`.
    void ForEachFile(std::string_view prefix, const std::function<void(std::string_view, const Content&)>& visit)
    {
        for (auto node = nodes_.lower_bound(prefix); node != nodes_.end() && node->first.starts_with(prefix); ++node) {
            if (!node->second->folder)
                visit(node->first, node->second->content);
        }
    }

    FileStatus Open(const FilePath& path, FileMode mode, Handle& handle) override
    {
        if (freeSlots_.empty() && open_.size() > kSlotMask)
            return FileStatus::Failed; // as many files open as a handle can tell apart
        const std::string_view name = Name(path, name_);
        auto found = nodes_.find(name);
        const bool creates = mode != FileMode::Read && mode != FileMode::Update;
        if (found == nodes_.end()) {
            if (!creates || !FolderExists(Parent(name)))
                return FileStatus::NotFound;
            found = nodes_.emplace(name, MakeNode({})).first;
        } else if (mode == FileMode::CreateNew || mode == FileMode::CreatePrivate) {
            return FileStatus::Exists;
        }
        Node& node = *found->second;
        if (node.folder)
            return FileStatus::AccessDenied;
        if (mode != FileMode::Read) {
            if (node.writing)
                return FileStatus::InUse;
            node.writing = true;
            if (mode == FileMode::Overwrite)
                node.content = {};
        }
        size_t slot = open_.size();
        if (freeSlots_.empty()) {
            open_.emplace_back();
        } else {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        }
        // Never the handle of a file closed before, so that using one after its close is caught.
        handle = static_cast<Handle>(++opened_ << kSlotBits | slot);
        open_[slot] = {found->second, mode != FileMode::Read, handle};
        return FileStatus::Ok;
    }

    void Close(Handle handle) override
    {
        OpenFile* file = Find(handle);
        if (!file)
            return;
        if (file->writes)
            file->node->writing = false;
        *file = {};
        freeSlots_.push_back(static_cast<size_t>(handle) & kSlotMask);
    }

    FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count) override
    {
        const Content& content = Opened(handle).node->content;
        count = offset >= content.Length()
                    ? 0
                    : static_cast<size_t>(std::min<uint64_t>(out.size(), content.Length() - offset));
        content.Read(offset, out.first(count));
        return FileStatus::Ok;
    }

    FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count) override
    {
        const OpenFile& file = Opened(handle);
        if (!file.writes)
            return FileStatus::AccessDenied;
        file.node->content.Write(offset, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        count = bytes.size();
        return FileStatus::Ok;
    }

    FileStatus Length(Handle handle, uint64_t& length) override
    {
        length = Opened(handle).node->content.Length();
        return FileStatus::Ok;
    }

    FileStatus Truncate(Handle handle, uint64_t length) override
    {
        Opened(handle).node->content.Resize(length);
        return FileStatus::Ok;
    }

    FileStatus Stat(const FilePath& path, FileInfo& info) override
    {
        const std::string_view name = Name(path, name_);
        if (name.empty() || name == "/") {
            info = {FileKind::Folder, 0};
            return FileStatus::Ok;
        }
        const auto found = nodes_.find(name);
        if (found == nodes_.end())
            return FileStatus::NotFound;
        info = found->second->folder ? FileInfo{FileKind::Folder, 0}
                                     : FileInfo{FileKind::Regular, found->second->content.Length()};
        return FileStatus::Ok;
    }

    FileStatus Remove(const FilePath& path) override
    {
        const auto found = nodes_.find(Name(path, name_));
        if (found == nodes_.end())
            return FileStatus::NotFound;
        if (found->second->folder)
            return FileStatus::AccessDenied;
        nodes_.erase(found);
        return FileStatus::Ok;
    }

    FileStatus Rename(const FilePath& from, const FilePath& to, bool replace) override
    {
        const std::string_view source = Name(from, name_);
        const std::string_view target = Name(to, target_);
        const auto found = nodes_.find(source);
        if (found == nodes_.end() || !FolderExists(Parent(target)))
            return FileStatus::NotFound;
        if (source == target)
            return FileStatus::Ok;
        if (const auto taken = nodes_.find(target); taken != nodes_.end()) {
            if (!replace)
                return FileStatus::Exists;
            if (taken->second->folder != found->second->folder || (taken->second->folder && HasChildren(target)))
                return taken->second->folder ? FileStatus::NotEmpty : FileStatus::AccessDenied;
        }
        if (!found->second->folder) {
            // A file moves alone, as most renames do: its entry is relinked under the new name.
            if (const auto taken = nodes_.find(target); taken != nodes_.end())
                nodes_.erase(taken);
            auto entry = nodes_.extract(found);
            entry.key().assign(target);
            nodes_.insert(std::move(entry));
            return FileStatus::Ok;
        }
        if (IsInside(target, source))
            return FileStatus::Failed;
        // A folder takes what it holds along.
        Nodes moved{&Pool()};
        moved.emplace(target, found->second);
        auto node = FirstInside(source);
        for (; node != nodes_.end() && IsInside(node->first, source); ++node) {
            std::pmr::string name{target, &Pool()};
            moved.emplace(std::move(name.append(std::string_view{node->first}.substr(source.size()))), node->second);
        }
        nodes_.erase(FirstInside(source), node);
        nodes_.erase(found);
        for (auto& [name, moving] : moved)
            nodes_.insert_or_assign(name, std::move(moving));
        return FileStatus::Ok;
    }

    FileStatus MakeFolder(const FilePath& path) override
    {
        const std::string_view name = Name(path, name_);
        if (nodes_.contains(name) || name.empty() || name == "/")
            return FileStatus::Exists;
        if (!FolderExists(Parent(name)))
            return FileStatus::NotFound;
        nodes_.emplace(name, MakeNode({true}));
        return FileStatus::Ok;
    }

    FileStatus RemoveFolder(const FilePath& path) override
    {
        const std::string_view name = Name(path, name_);
        const auto found = nodes_.find(name);
        if (found == nodes_.end())
            return FileStatus::NotFound;
        if (!found->second->folder)
            return FileStatus::NotFound; // as rmdir says of a file
        if (HasChildren(name))
            return FileStatus::NotEmpty;
        nodes_.erase(found);
        return FileStatus::Ok;
    }

    FileStatus List(const FilePath& path, std::vector<FolderEntry>& entries) override
    {
        const std::string_view name = Name(path, name_);
        if (!FolderExists(name))
            return FileStatus::NotFound;
        const size_t nameLength = name == "/" ? 1 : name.size() + 1;
        const auto children = [&](auto&& visit) {
            for (auto node = FirstInside(name); node != nodes_.end() && IsInside(node->first, name); ++node) {
                const std::string_view child = std::string_view{node->first}.substr(nameLength);
                if (!child.empty() && child.find('/') == std::string_view::npos)
                    visit(child, *node->second);
            }
        };
        size_t count = 0;
        children([&](std::string_view, const Node&) { ++count; });
        entries.reserve(entries.size() + count);
        children([&](std::string_view child, const Node& node) {
            entries.push_back({std::string{child}, node.folder ? FileKind::Folder : FileKind::Regular});
        });
        return FileStatus::Ok;
    }

    FileStatus FreeBytes(const FilePath&, uint64_t& bytes) override
    {
        bytes = kFreeBytes;
        return FileStatus::Ok;
    }

private:
    static constexpr uint64_t kFreeBytes = uint64_t{1} << 40;
    static constexpr unsigned kSlotBits = 16;
    static constexpr size_t kSlotMask = (size_t{1} << kSlotBits) - 1;

    // Names in the order of their bytes, compared eight at a time and not through memcmp, which the fuzzers intercept
    // and learn from: a lookup here is no comparison of the code under test, and ASan need not check the map's own
    // strings.
    struct NameOrder {
        using is_transparent = void;
        __attribute__((no_sanitize("address"))) bool operator()(std::string_view left, std::string_view right) const
        {
            static_assert(std::endian::native == std::endian::little);
            const auto* l = reinterpret_cast<const unsigned char*>(left.data());
            const auto* r = reinterpret_cast<const unsigned char*>(right.data());
            const size_t common = left.size() < right.size() ? left.size() : right.size();
            size_t at = 0;
            for (uint64_t l8 = 0, r8 = 0; at + sizeof l8 <= common; at += sizeof l8) {
                std::memcpy(&l8, l + at, sizeof l8);
                std::memcpy(&r8, r + at, sizeof r8);
                if (l8 != r8)
                    return __builtin_bswap64(l8) < __builtin_bswap64(r8);
            }
            for (; at < common; ++at) {
                if (l[at] != r[at])
                    return l[at] < r[at];
            }
            return left.size() < right.size();
        }
    };
    struct Node {
        bool folder = false;
        Content content;
        bool writing = false;
    };
    struct OpenFile {
        std::shared_ptr<Node> node; // lives on when the file is removed or renamed
        bool writes = false;
        Handle handle = 0;
    };
    using Nodes = std::pmr::map<std::pmr::string, std::shared_ptr<Node>, NameOrder>;

    static std::shared_ptr<Node> MakeNode(Node node)
    {
        return std::allocate_shared<Node>(std::pmr::polymorphic_allocator<Node>{&Pool()}, std::move(node));
    }

    // With '/' between names, and no trailing one. Spelt into a buffer that each operation reuses, so that looking a
    // file up allocates nothing.
    static std::string_view Name(const FilePath& path, std::string& buffer)
    {
        buffer.resize(path.Wide().size());
        std::ranges::transform(path.Wide(), buffer.begin(), [](wchar_t c) {
            return c == L'\\' ? '/' : c > 0xFF ? '?' : static_cast<char>(c); // as the platform's seam narrows
        });
        while (buffer.size() > 1 && buffer.back() == '/')
            buffer.pop_back();
        return buffer;
    }

    static std::string_view Parent(std::string_view name)
    {
        const size_t slash = name.rfind('/');
        return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash == 0 ? 1 : slash);
    }

    OpenFile* Find(Handle handle)
    {
        const size_t slot = static_cast<size_t>(handle) & kSlotMask;
        return handle > 0 && slot < open_.size() && open_[slot].handle == handle ? &open_[slot] : nullptr;
    }
    OpenFile& Opened(Handle handle)
    {
        if (OpenFile* file = Find(handle))
            return *file;
        throw std::out_of_range{"no such open file"};
    }

    bool FolderExists(std::string_view name) const
    {
        if (name.empty() || name == "/")
            return true;
        const auto found = nodes_.find(name);
        return found != nodes_.end() && found->second->folder;
    }

    // The first node inside a folder, and whether a node is inside it.
    Nodes::const_iterator FirstInside(std::string_view folder) const
    {
        inside_.assign(folder);
        if (folder != "/")
            inside_ += '/';
        auto first = nodes_.lower_bound(std::string_view{inside_});
        if (first != nodes_.end() && first->first == folder)
            ++first; // the root, whose name begins what it holds
        return first;
    }
    static bool IsInside(std::string_view node, std::string_view folder)
    {
        return node.size() > folder.size() && node.starts_with(folder) && (folder == "/" || node[folder.size()] == '/');
    }

    bool HasChildren(std::string_view name) const
    {
        const auto next = FirstInside(name);
        return next != nodes_.end() && IsInside(next->first, name);
    }

    Nodes nodes_{&Pool()};
    std::string name_;           // the path of the operation at hand
    std::string target_;         // a rename's second path
    mutable std::string inside_; // a folder's name with the separator after it
    std::vector<OpenFile> open_; // by the low bits of the handle; a closed file leaves its slot to the next
    std::vector<size_t> freeSlots_;
    uint64_t opened_ = 0;
    FileSystem* previous_;
};

} // namespace korvane::test
