// What each platform supplies to the file seam. Private to this folder; file.h describes the behaviour.
#pragma once

#include "foundation/file/file.h"

namespace korvane::file_platform {

using Handle = intptr_t;

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

FileStatus Open(const FilePath& path, FileMode mode, bool renameWhileOpen, Handle& handle);
void Close(Handle handle);
// Each may move fewer bytes than asked for; a read of none is the end of the file.
FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count);
FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count);
FileStatus Length(Handle handle, uint64_t& length);
FileStatus Truncate(Handle handle, uint64_t length);
FileStatus Sync(Handle handle);

FileStatus Stat(const FilePath& path, FileInfo& info);
bool IsFolder(const FilePath& path);
FileStatus Remove(const FilePath& path);
FileStatus MakeWritable(const FilePath& path);
FileStatus Rename(const FilePath& from, const FilePath& to, bool replace);
FileStatus MakeFolder(const FilePath& path);
FileStatus RemoveFolder(const FilePath& path);
FileStatus List(const FilePath& path, std::vector<FolderEntry>& entries);
FileStatus FreeBytes(const FilePath& folder, uint64_t& bytes);

void Pause(unsigned milliseconds);

} // namespace korvane::file_platform
