#include "mediadb/database_file.h"

#include "mediadb/store_format.h"

namespace korvane::mediadb {
namespace {

constexpr char kDatabaseName[] = "rkdp.dbs";
constexpr char kTemporaryName[] = "rkdp_dbs.tmp";
constexpr size_t kHeaderSize = 10;
constexpr size_t kMaxLocations = 0xFFFF;
constexpr size_t kMaxEntrySize = 256;

LocationNames Decode(ByteView bytes, ListCheck check)
{
    const bool strict = check != ListCheck::Salvage;
    ByteReader in{bytes};
    const Result signature = ReadSignature(in, Magic::Database);
    size_t count = in.U16BE();
    if (strict && (!in.Ok() || signature != kOk))
        throw StoreError{in.Ok() ? signature : kMdbErrRead};
    LocationNames names;
    for (; count > 0 && in.Ok(); --count) {
        const std::string_view name = in.Text(in.U8());
        if (in.Ok())
            names.emplace_back(name);
    }
    if ((strict && !in.Ok()) || (check == ListCheck::ExactLength && !in.AtEnd()))
        throw StoreError{kMdbErrDatabaseLength};
    return names;
}

Buffer Encode(const LocationNames& names)
{
    if (names.size() > kMaxLocations)
        throw StoreError{kMdbErrWrite};
    Buffer bytes(kHeaderSize + names.size() * kMaxEntrySize);
    ByteWriter out{bytes};
    WriteSignature(out, Magic::Database);
    out.U16BE(static_cast<uint16_t>(names.size()));
    for (const std::string& name : names) {
        out.U8(static_cast<uint8_t>(name.size()));
        out.Text(name);
    }
    bytes.resize(out.Position());
    return bytes;
}

} // namespace

bool DatabaseFileExists(const std::string& root)
{
    return Inspect(root + kDatabaseName, kMdbErrOpen).has_value();
}

LocationNames ReadLocationNames(const std::string& root, ListCheck check)
{
    if (!DatabaseFileExists(root))
        return {};
    const StoreFile file{root + kDatabaseName, FileMode::Read, kMdbErrDatabaseMissing};
    constexpr uint64_t kLongerThanAnyList = kHeaderSize + kMaxLocations * kMaxEntrySize + 1;
    Buffer bytes(static_cast<size_t>(std::min(file.Length(), kLongerThanAnyList)));
    file.Read(0, bytes);
    return Decode(bytes, check);
}

void EditLocationNames(const std::string& root, ListCheck check, const std::function<void(LocationNames&)>& edit)
{
    FileReplacement replacement;
    CheckOpen(replacement.Begin(root + kTemporaryName));
    LocationNames names = ReadLocationNames(root, check);
    edit(names);
    Check(replacement.Content().Write(Encode(names)), kMdbErrWrite);
    Check(replacement.Commit(root + kDatabaseName), kMdbErrRename);
}

void RemoveDatabaseFile(const std::string& root)
{
    RemoveIfPresent(root + kDatabaseName);
}

bool Contains(const LocationNames& names, const std::string& name)
{
    return std::ranges::find(names, name) != names.end();
}

bool IsListed(const std::string& root, const std::string& name)
{
    return Contains(ReadLocationNames(root, ListCheck::WholeEntries), name);
}

void ListLocation(const std::string& root, const std::string& name)
{
    if (IsListed(root, name))
        return;
    EditLocationNames(root, ListCheck::WholeEntries, [&](LocationNames& names) {
        if (!Contains(names, name))
            names.push_back(name);
    });
}

void UnlistLocation(const std::string& root, const std::string& name)
{
    EditLocationNames(root, ListCheck::WholeEntries, [&](LocationNames& names) { std::erase(names, name); });
}

} // namespace korvane::mediadb
