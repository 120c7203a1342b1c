// A file system in memory, in place of the platform's, for as long as it lives. It keeps the platform's rules that
// the code above the seam meets: folders must exist before what is made in them, one writer for each file, a removed
// or renamed file stays open, a folder is removed only when empty. Single-threaded.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/file/file_hook.h"

namespace korvane::test {

class MemoryFiles final : public FileSystem {
public:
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
            auto piece = pieces_.upper_bound(offset);
            if (piece != pieces_.begin())
                --piece;
            for (; piece != pieces_.end() && piece->first < end; ++piece) {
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
            auto first = pieces_.upper_bound(offset);
            if (first != pieces_.begin() && std::prev(first)->first + std::prev(first)->second.size() >= offset)
                --first;
            if (first != pieces_.end() && first->first <= offset &&
                (std::next(first) == pieces_.end() || std::next(first)->first > end)) {
                // Within one piece or past its end, as most writes are: changed in place.
                std::string& piece = first->second;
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
            for (; last != pieces_.end() && last->first <= end; ++last) {
                start = std::min(start, last->first);
                stop = std::max(stop, last->first + last->second.size());
            }
            std::string joined(stop - start, '\0');
            for (auto piece = first; piece != last; ++piece)
                joined.replace(piece->first - start, piece->second.size(), piece->second);
            joined.replace(offset - start, bytes.size(), bytes);
            pieces_.erase(first, last);
            pieces_.emplace(start, std::move(joined));
            length_ = std::max(length_, end);
        }

        void Resize(uint64_t length)
        {
            pieces_.erase(pieces_.lower_bound(length), pieces_.end());
            if (!pieces_.empty()) {
                auto& [offset, bytes] = *std::prev(pieces_.end());
                if (offset + bytes.size() > length)
                    bytes.resize(length - offset);
            }
            length_ = length;
        }

        // Leaves runs of zeros out of the pieces, so that copying the content costs what its other bytes do.
        void Compact()
        {
            constexpr size_t kLongZeroRun = 64;
            std::map<uint64_t, std::string> compact;
            for (const auto& [offset, bytes] : pieces_) {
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
                    compact.emplace(offset + begin, bytes.substr(begin, end - begin));
                    begin = end;
                }
            }
            pieces_ = std::move(compact);
        }

    private:
        // Keeps what lies outside the range of the pieces that it overlaps.
        void Clear(uint64_t offset, uint64_t end)
        {
            auto piece = pieces_.upper_bound(offset);
            if (piece != pieces_.begin())
                --piece;
            std::map<uint64_t, std::string> kept;
            while (piece != pieces_.end() && piece->first < end) {
                const uint64_t start = piece->first;
                const uint64_t stop = start + piece->second.size();
                if (stop <= offset) {
                    ++piece;
                    continue;
                }
                if (start < offset)
                    kept.emplace(start, piece->second.substr(0, offset - start));
                if (stop > end)
                    kept.emplace(end, piece->second.substr(end - start));
                piece = pieces_.erase(piece);
            }
            pieces_.merge(kept);
        }

        std::map<uint64_t, std::string> pieces_; // by offset; none overlap or touch
        uint64_t length_ = 0;
    };

    MemoryFiles() : previous_{SetFileSystem(this)} {}
    MemoryFiles(const MemoryFiles&) = delete;
    ~MemoryFiles() override { SetFileSystem(previous_); }

    // Leaves nothing but the given files and the folders that hold them. Names are as the seam's paths spell them.
    void Reset(std::map<std::string, Content> files)
    {
        nodes_.clear();
        for (auto& [name, content] : files) {
            for (size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1))
                nodes_.try_emplace(name.substr(0, slash), std::make_shared<Node>(Node{true}));
            nodes_[name] = std::make_shared<Node>(Node{false, std::move(content)});
        }
    }

    // Every file whose name begins with `prefix`.
    void ForEachFile(const std::string& prefix, const std::function<void(const std::string&, const Content&)>& visit)
    {
        for (auto node = nodes_.lower_bound(prefix); node != nodes_.end() && node->first.starts_with(prefix); ++node) {
            if (!node->second->folder)
                visit(node->first, node->second->content);
        }
    }

    FileStatus Open(const FilePath& path, FileMode mode, Handle& handle) override
    {
        const std::string name = Name(path);
        auto found = nodes_.find(name);
        const bool creates = mode != FileMode::Read && mode != FileMode::Update;
        if (found == nodes_.end()) {
            if (!creates || !FolderExists(Parent(name)))
                return FileStatus::NotFound;
            found = nodes_.emplace(name, std::make_shared<Node>()).first;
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
        handle = nextHandle_++;
        open_[handle] = {found->second, mode != FileMode::Read};
        return FileStatus::Ok;
    }

    void Close(Handle handle) override
    {
        const auto found = open_.find(handle);
        if (found == open_.end())
            return;
        if (found->second.writes)
            found->second.node->writing = false;
        open_.erase(found);
    }

    FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count) override
    {
        const Content& content = open_.at(handle).node->content;
        count = offset >= content.Length()
                    ? 0
                    : static_cast<size_t>(std::min<uint64_t>(out.size(), content.Length() - offset));
        content.Read(offset, out.first(count));
        return FileStatus::Ok;
    }

    FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count) override
    {
        const OpenFile& file = open_.at(handle);
        if (!file.writes)
            return FileStatus::AccessDenied;
        file.node->content.Write(offset, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        count = bytes.size();
        return FileStatus::Ok;
    }

    FileStatus Length(Handle handle, uint64_t& length) override
    {
        length = open_.at(handle).node->content.Length();
        return FileStatus::Ok;
    }

    FileStatus Truncate(Handle handle, uint64_t length) override
    {
        open_.at(handle).node->content.Resize(length);
        return FileStatus::Ok;
    }

    FileStatus Stat(const FilePath& path, FileInfo& info) override
    {
        const std::string name = Name(path);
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
        const auto found = nodes_.find(Name(path));
        if (found == nodes_.end())
            return FileStatus::NotFound;
        if (found->second->folder)
            return FileStatus::AccessDenied;
        nodes_.erase(found);
        return FileStatus::Ok;
    }

    FileStatus Rename(const FilePath& from, const FilePath& to, bool replace) override
    {
        const std::string source = Name(from);
        const std::string target = Name(to);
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
            nodes_.erase(target);
            auto entry = nodes_.extract(found);
            entry.key() = target;
            nodes_.insert(std::move(entry));
            return FileStatus::Ok;
        }
        if (target.starts_with(source + '/'))
            return FileStatus::Failed;
        // A folder takes what it holds along.
        std::map<std::string, std::shared_ptr<Node>> moved;
        moved.emplace(target, found->second);
        const std::string inside = source + '/';
        for (auto node = nodes_.lower_bound(inside); node != nodes_.end() && node->first.starts_with(inside); ++node)
            moved.emplace(target + node->first.substr(source.size()), node->second);
        nodes_.erase(nodes_.lower_bound(inside), nodes_.lower_bound(source + char{'/' + 1}));
        nodes_.erase(source);
        for (auto& [name, node] : moved)
            nodes_[name] = std::move(node);
        return FileStatus::Ok;
    }

    FileStatus MakeFolder(const FilePath& path) override
    {
        const std::string name = Name(path);
        if (nodes_.contains(name) || name.empty() || name == "/")
            return FileStatus::Exists;
        if (!FolderExists(Parent(name)))
            return FileStatus::NotFound;
        nodes_.emplace(name, std::make_shared<Node>(Node{true}));
        return FileStatus::Ok;
    }

    FileStatus RemoveFolder(const FilePath& path) override
    {
        const std::string name = Name(path);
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
        const std::string name = Name(path);
        if (!FolderExists(name))
            return FileStatus::NotFound;
        const std::string inside = name == "/" ? name : name + '/';
        for (auto node = nodes_.lower_bound(inside); node != nodes_.end() && node->first.starts_with(inside); ++node) {
            const std::string child = node->first.substr(inside.size());
            if (!child.empty() && child.find('/') == std::string::npos)
                entries.push_back({child, node->second->folder ? FileKind::Folder : FileKind::Regular});
        }
        return FileStatus::Ok;
    }

    FileStatus FreeBytes(const FilePath&, uint64_t& bytes) override
    {
        bytes = kFreeBytes;
        return FileStatus::Ok;
    }

private:
    static constexpr uint64_t kFreeBytes = uint64_t{1} << 40;

    struct Node {
        bool folder = false;
        Content content;
        bool writing = false;
    };
    struct OpenFile {
        std::shared_ptr<Node> node; // lives on when the file is removed or renamed
        bool writes = false;
    };

    // With '/' between names, and no trailing one.
    static std::string Name(const FilePath& path)
    {
        std::string name(path.Wide().size(), '\0');
        std::ranges::transform(path.Wide(), name.begin(), [](wchar_t c) {
            return c == L'\\' ? '/' : c > 0xFF ? '?' : static_cast<char>(c); // as the platform's seam narrows
        });
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        return name;
    }

    static std::string Parent(const std::string& name)
    {
        const size_t slash = name.rfind('/');
        return slash == std::string::npos ? std::string{} : slash == 0 ? std::string{"/"} : name.substr(0, slash);
    }

    bool FolderExists(const std::string& name) const
    {
        if (name.empty() || name == "/")
            return true;
        const auto found = nodes_.find(name);
        return found != nodes_.end() && found->second->folder;
    }

    bool HasChildren(const std::string& name) const
    {
        const auto next = nodes_.lower_bound(name + '/');
        return next != nodes_.end() && next->first.starts_with(name + '/');
    }

    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::unordered_map<Handle, OpenFile> open_;
    Handle nextHandle_ = 3;
    FileSystem* previous_;
};

} // namespace korvane::test
