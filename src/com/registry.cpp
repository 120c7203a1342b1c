#include "com/registry.h"

#include <shlwapi.h>

#include <cstring>

namespace korvane::com {

RegKey RegKey::Create(HKEY root, const std::wstring& path, DWORD options)
{
    RegKey key;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, options, KEY_READ | KEY_WRITE, nullptr, key.key_.put(),
                        nullptr))
        key.key_.release();
    return key;
}

RegKey RegKey::Open(HKEY root, const std::wstring& path, REGSAM access)
{
    RegKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, key.key_.put()))
        key.key_.release();
    return key;
}

bool RegKey::DeleteTree(HKEY root, const std::wstring& path)
{
    SHDeleteKeyW(root, path.c_str());
    return !Open(root, path);
}

std::optional<std::vector<uint8_t>> RegKey::Read(const wchar_t* name, DWORD wantedType) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (!key_ || RegQueryValueExW(key_.get(), name, nullptr, &type, nullptr, &size))
        return std::nullopt;
    std::vector<uint8_t> data(size);
    if (RegQueryValueExW(key_.get(), name, nullptr, &type, data.data(), &size) || type != wantedType)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<DWORD> RegKey::ReadNumber(const wchar_t* name) const
{
    DWORD value = 0;
    const auto data = Read(name, REG_DWORD);
    if (!data || data->size() != sizeof value)
        return std::nullopt;
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

std::optional<std::wstring> RegKey::ReadText(const wchar_t* name) const
{
    const auto data = Read(name, REG_SZ);
    if (!data)
        return std::nullopt;
    const std::wstring_view text{reinterpret_cast<const wchar_t*>(data->data()), data->size() / sizeof(wchar_t)};
    return std::wstring{text.substr(0, text.find(L'\0'))};
}

bool RegKey::Write(const wchar_t* name, DWORD type, const void* data, size_t size) const
{
    return key_ && RegSetValueExW(key_.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool RegKey::WriteNumber(const wchar_t* name, DWORD value) const
{
    return Write(name, REG_DWORD, &value, sizeof value);
}

bool RegKey::WriteText(const wchar_t* name, const std::wstring& text) const
{
    return Write(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

bool RegKey::WriteBytes(const wchar_t* name, std::span<const uint8_t> bytes) const
{
    return Write(name, REG_BINARY, bytes.data(), bytes.size());
}

} // namespace korvane::com
