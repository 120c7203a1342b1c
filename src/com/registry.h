// An open registry key. One that could not be opened reads nothing and fails every write.
#pragma once

#include "com/base.h"

#include <optional>
#include <vector>

namespace korvane::com {

class RegKey {
public:
    static RegKey Create(HKEY root, const std::wstring& path, DWORD options = REG_OPTION_NON_VOLATILE);
    static RegKey Open(HKEY root, const std::wstring& path, REGSAM access = KEY_READ);
    // True when the key is gone afterwards.
    static bool DeleteTree(HKEY root, const std::wstring& path);

    explicit operator bool() const { return static_cast<bool>(key_); }

    // Nothing when the value is missing or has another type. A text need not be terminated.
    std::optional<DWORD> ReadNumber(const wchar_t* name) const;
    std::optional<std::wstring> ReadText(const wchar_t* name) const;
    std::optional<std::vector<uint8_t>> ReadBytes(const wchar_t* name) const { return Read(name, REG_BINARY); }

    bool WriteNumber(const wchar_t* name, DWORD value) const;
    bool WriteText(const wchar_t* name, const std::wstring& text) const;
    bool WriteBytes(const wchar_t* name, std::span<const uint8_t> bytes) const;

private:
    std::optional<std::vector<uint8_t>> Read(const wchar_t* name, DWORD wantedType) const;
    bool Write(const wchar_t* name, DWORD type, const void* data, size_t size) const;

    RegistryKey key_;
};

} // namespace korvane::com
