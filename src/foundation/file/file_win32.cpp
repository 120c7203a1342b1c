#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "foundation/file/file_platform.h"
#include "foundation/file/full_path.h"
#include "foundation/os/owner.h"

namespace korvane::file_platform {
namespace {

constexpr DWORD kErrorDiskQuotaExceeded = 1295; // missing from the MinGW headers

FileStatus LastStatus()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return FileStatus::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileStatus::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FileStatus::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded: return FileStatus::DiskFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileStatus::InUse;
    case ERROR_DIR_NOT_EMPTY: return FileStatus::NotEmpty;
    case ERROR_FILE_TOO_LARGE: return FileStatus::TooLarge;
    default: return FileStatus::Failed;
    }
}

FileStatus StatusOf(BOOL succeeded)
{
    return succeeded ? FileStatus::Ok : LastStatus();
}

HANDLE Native(Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

DWORD DispositionFor(FileMode mode)
{
    switch (mode) {
    case FileMode::OpenOrCreate: return OPEN_ALWAYS;
    case FileMode::Overwrite: return CREATE_ALWAYS;
    case FileMode::CreateNew:
    case FileMode::CreatePrivate: return CREATE_NEW;
    default: return OPEN_EXISTING;
    }
}

// Deduplicated and cloud files are reparse points too, but they lead nowhere else. An unknown tag (0) counts as a link.
FileKind KindOf(DWORD attributes, DWORD reparseTag)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag)))
        return FileKind::Link;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::Regular;
}

std::wstring WithSeparator(const FilePath& folder)
{
    std::wstring path{folder.Wide()};
    return path.empty() || path.ends_with(L'\\') || path.ends_with(L'/') ? path : path + L'\\';
}

// Only the extended spelling of a path may come near MAX_PATH or pass it.
std::wstring Long(std::wstring_view path)
{
    constexpr size_t kLongestPlainFolder = MAX_PATH - 13;
    if (path.size() <= kLongestPlainFolder || path.starts_with(LR"(\\?\)"))
        return std::wstring{path};
    const std::wstring full = FullPath(std::wstring{path});
    return full.starts_with(LR"(\\)") ? LR"(\\?\UNC)" + full.substr(1) : LR"(\\?\)" + full;
}

DWORD ReparseTagOf(const FilePath& path)
{
    WIN32_FIND_DATAW found{};
    const FindHandle search{FindFirstFileW(Long(path.Wide()).c_str(), &found)};
    return search ? found.dwReserved0 : 0;
}

// A descriptor whose list grants this process's user everything and nobody else anything, the folder's own rules
// included.
class PrivateSecurity {
public:
    PrivateSecurity()
    {
        KernelHandle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
            return;
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        user_.resize(size / sizeof(uint64_t) + 1);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size))
            return;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        acl_.resize(aclSize / sizeof(uint64_t) + 1);
        const auto acl = reinterpret_cast<ACL*>(acl_.data());
        ready_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    // Null when the descriptor could not be made.
    SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<uint64_t> user_; // a TOKEN_USER and its SID
    std::vector<uint64_t> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

} // namespace

std::wstring Widen(std::string_view text)
{
    std::wstring wide(text.size(), L'\0');
    const int size = static_cast<int>(text.size());
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), size)));
    return wide;
}

std::string Narrow(std::wstring_view text)
{
    constexpr size_t kMaxBytesPerCharacter = 4;
    // A look-alike would name another file. UTF-8 has none, and refuses the flag.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    std::string narrow(text.size() * kMaxBytesPerCharacter, '\0');
    narrow.resize(
        static_cast<size_t>(WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()),
                                                narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr)));
    return narrow;
}

FileStatus Open(const FilePath& path, FileMode mode, bool renameWhileOpen, Handle& handle)
{
    const bool readOnly = mode == FileMode::Read;
    const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD sharing =
        FILE_SHARE_READ | (readOnly ? FILE_SHARE_WRITE : 0) | (readOnly || renameWhileOpen ? FILE_SHARE_DELETE : 0);
    std::optional<PrivateSecurity> privately;
    if (mode == FileMode::CreatePrivate && !privately.emplace().Attributes())
        return FileStatus::Failed;
    FileHandleOwner opened{CreateFileW(Long(path.Wide()).c_str(), access, sharing,
                                       privately ? privately->Attributes() : nullptr, DispositionFor(mode),
                                       FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!opened)
        return LastStatus();
    // A path can also name a port, the console or a pipe, where a read may never return.
    if (GetFileType(opened.get()) != FILE_TYPE_DISK)
        return FileStatus::AccessDenied;
    handle = reinterpret_cast<Handle>(opened.release());
    return FileStatus::Ok;
}

void Close(Handle handle)
{
    CloseHandle(Native(handle));
}

FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count)
{
    OVERLAPPED place = At(offset);
    DWORD read = 0;
    const BOOL succeeded = ReadFile(Native(handle), out.data(), static_cast<DWORD>(out.size()), &read, &place);
    count = read;
    return StatusOf(succeeded || GetLastError() == ERROR_HANDLE_EOF);
}

FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count)
{
    OVERLAPPED place = At(offset);
    DWORD written = 0;
    const BOOL succeeded = WriteFile(Native(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &place);
    count = written;
    return StatusOf(succeeded);
}

FileStatus Length(Handle handle, uint64_t& length)
{
    LARGE_INTEGER size{};
    const FileStatus status = StatusOf(GetFileSizeEx(Native(handle), &size));
    length = static_cast<uint64_t>(size.QuadPart);
    return status;
}

FileStatus Truncate(Handle handle, uint64_t length)
{
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    return StatusOf(SetFilePointerEx(Native(handle), end, nullptr, FILE_BEGIN) && SetEndOfFile(Native(handle)));
}

FileStatus Sync(Handle handle)
{
    return StatusOf(FlushFileBuffers(Native(handle)));
}

FileStatus Stat(const FilePath& path, FileInfo& info)
{
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!GetFileAttributesExW(Long(path.Wide()).c_str(), GetFileExInfoStandard, &facts))
        return LastStatus();
    const bool reparsePoint = facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    info.kind = KindOf(facts.dwFileAttributes, reparsePoint ? ReparseTagOf(path) : 0);
    info.length = info.kind == FileKind::Regular ? uint64_t{facts.nFileSizeHigh} << 32 | facts.nFileSizeLow : 0;
    return FileStatus::Ok;
}

bool IsFolder(const FilePath& path)
{
    const DWORD attributes = GetFileAttributesW(Long(path.Wide()).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileStatus Remove(const FilePath& path)
{
    const FileStatus status = StatusOf(DeleteFileW(Long(path.Wide()).c_str()));
    if (status != FileStatus::AccessDenied || IsFolder(path) || file_platform::MakeWritable(path) != FileStatus::Ok)
        return status;
    return StatusOf(DeleteFileW(Long(path.Wide()).c_str()));
}

FileStatus MakeWritable(const FilePath& path)
{
    const DWORD attributes = GetFileAttributesW(Long(path.Wide()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastStatus();
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return FileStatus::Ok;
    const DWORD others = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    return StatusOf(SetFileAttributesW(Long(path.Wide()).c_str(), others ? others : FILE_ATTRIBUTE_NORMAL));
}

FileStatus Rename(const FilePath& from, const FilePath& to, bool replace)
{
    return StatusOf(
        MoveFileExW(Long(from.Wide()).c_str(), Long(to.Wide()).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

FileStatus MakeFolder(const FilePath& path)
{
    return StatusOf(CreateDirectoryW(Long(path.Wide()).c_str(), nullptr));
}

FileStatus RemoveFolder(const FilePath& path)
{
    // RemoveDirectory would take a junction away whatever lies behind it.
    FileInfo info;
    if (const FileStatus status = Stat(path, info); status != FileStatus::Ok)
        return status;
    return info.kind == FileKind::Folder ? StatusOf(RemoveDirectoryW(Long(path.Wide()).c_str())) : FileStatus::NotFound;
}

FileStatus List(const FilePath& path, std::vector<FolderEntry>& entries)
{
    if (path.Wide().empty())
        return FileStatus::NotFound;
    WIN32_FIND_DATAW found{};
    const FindHandle search{FindFirstFileW(Long(WithSeparator(path) + L'*').c_str(), &found)};
    if (!search) {
        const FileStatus status = LastStatus();
        // The root of an empty volume has not even the dot entries.
        return status == FileStatus::NotFound && IsFolder(path) ? FileStatus::Ok : status;
    }
    do {
        entries.push_back({Narrow(found.cFileName), KindOf(found.dwFileAttributes, found.dwReserved0)});
    } while (FindNextFileW(search.get(), &found));
    return StatusOf(GetLastError() == ERROR_NO_MORE_FILES);
}

FileStatus FreeBytes(const FilePath& folder, uint64_t& bytes)
{
    ULARGE_INTEGER available{};
    const FileStatus status =
        StatusOf(GetDiskFreeSpaceExW(WithSeparator(folder).c_str(), &available, nullptr, nullptr));
    bytes = available.QuadPart;
    return status;
}

void Pause(unsigned milliseconds)
{
    Sleep(milliseconds);
}

} // namespace korvane::file_platform

std::string korvane::TemporaryFolder()
{
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    return length == 0 || length >= sizeof folder ? std::string{".\\"} : std::string{folder, length};
}

std::wstring korvane::FullPath(const std::wstring& path)
{
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return length == 0 || length >= full.size() ? path : full.substr(0, length);
}
