// The Data.xml cache. It lies in the host's current directory, where a file of that name may well be somebody else's.
#include "foundation/base/bytes.h"
#include "foundation/base/text.h"
#include "foundation/file/file.h"
#include "foundation/sysinfo/cache_lock.h"
#include "foundation/sysinfo/models.h"
#include "foundation/sysinfo/sysinfo.h"
#include "foundation/xml/document.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr char kCacheFile[] = "Data.xml";
constexpr char kTemporaryFile[] = "Data.xml.korvane-tmp";
constexpr std::string_view kRootName = "sysinfodat";
constexpr uint32_t kElementLimit = 320; // the root and 13 entries
constexpr size_t kRoomForEntry = 1024;
constexpr size_t kLargestFile = 1 << 20;
constexpr uint32_t kLockTimeoutMs = 30000;
constexpr size_t kSizeTextLength = 11;
constexpr Result kErrNoDocument{-2};

struct Field {
    const char* name;
    uint32_t TServerDesc::*number;
    std::string TServerDesc::*text = nullptr;
    size_t limit = kServerUrlLength;
    CodecSet TServerDesc::*codecs = nullptr; // written as the number of its identifiers' bits
};

// In the order of the file.
constexpr Field kFields[] = {
    {"ServerName", nullptr, &TServerDesc::ServerName, kServerNameLength},
    {.name = "AudioCodec", .number = nullptr, .codecs = &TServerDesc::AudioCodec},
    {"CamNum", &TServerDesc::CamNum},
    {"ComNum", &TServerDesc::ComNum},
    {"DefaultMediaType", &TServerDesc::DefaultMediaType},
    {"DefaultProtocol", &TServerDesc::DefaultProtocol},
    {"DefaultQuality", &TServerDesc::DefaultQuality},
    {"DiNum", &TServerDesc::DiNum},
    {"DoNum", &TServerDesc::DoNum},
    {"Flag", &TServerDesc::Flag},
    {"MDWinNum", &TServerDesc::MDWinNum},
    {.name = "VideoCodec", .number = nullptr, .codecs = &TServerDesc::VideoCodec},
    {"DefaultVSize", nullptr, &TServerDesc::DefaultVSize, kSizeTextLength},
    {"GetDiUrl", nullptr, &TServerDesc::GetDiUrl},
    {"PresetUrl", nullptr, &TServerDesc::PresetUrl},
    {"PtzUrl", nullptr, &TServerDesc::PtzUrl},
    {"QuadUrl", nullptr, &TServerDesc::QuadUrl},
    {"RecallUrl", nullptr, &TServerDesc::RecallUrl},
    {"SetDoUrl", nullptr, &TServerDesc::SetDoUrl},
    {"TxUrl", nullptr, &TServerDesc::TxUrl},
    {"UartUrl", nullptr, &TServerDesc::UartUrl},
    {"VideoUrl", nullptr, &TServerDesc::VideoUrl},
    {"RxUrl", nullptr, &TServerDesc::RxUrl},
};

enum class CacheState {
    Loaded,      // positioned inside the root
    Replaceable, // missing, empty, or ours but damaged
    Untouchable, // somebody else's, overfull or unreadable
};

struct Cache {
    std::string buffer;
    XmlDocumentPtr document;
};

Result SetText(Cache& cache, std::string text)
{
    if (const Result result = XmlDocument::Create({kXmlVersion, kElementLimit}, cache.document); result != kOk)
        return result;
    const size_t length = text.size();
    cache.buffer = std::move(text.append(kRoomForEntry, '\0'));
    return cache.document->SetText(cache.buffer, length);
}

bool OpensWithOurRoot(std::string_view text)
{
    return TakeUntil(text, '<').empty() && text.substr(0, text.find_first_of(" \t\r\n/>")) == kRootName;
}

CacheState SysInfo_LoadCache(Cache& cache)
{
    std::string text;
    const FileStatus status = ReadWholeFile(kCacheFile, text, kLargestFile);
    if (status == FileStatus::NotFound || (status == FileStatus::Ok && text.empty()))
        return CacheState::Replaceable;
    if (status != FileStatus::Ok)
        return CacheState::Untouchable;
    if (SetText(cache, text) == kXmlErrSyntax && OpensWithOurRoot(Trim(text)))
        return CacheState::Replaceable;
    const bool ours = cache.document && cache.document->FindNext(kRootName) && cache.document->Descend();
    return ours ? CacheState::Loaded : CacheState::Untouchable;
}

bool StartNewCache(Cache& cache)
{
    return SetText(cache, {}) == kOk && cache.document->AppendElement(kRootName, "") == kOk &&
           cache.document->SetAttribute("schemaversion", "1.0") == kOk && cache.document->Descend();
}

void SysInfo_ReadCacheEntry(TServerDesc& desc, XmlDocument& document)
{
    for (const Field& field : kFields) {
        char value[64];
        if (!document.FindNextChild(field.name) || document.GetChildText(value) != kOk)
            continue;
        if (field.number)
            desc.*field.number = static_cast<uint32_t>(LeadingNumber(value));
        else if (field.codecs)
            desc.*field.codecs = CodecSet::FromWire(static_cast<uint32_t>(LeadingNumber(value)));
        else
            desc.*field.text = std::string_view{value}.substr(0, field.limit);
    }
}

// The file declares no encoding, so only printable ASCII keeps it well-formed whatever a server calls its stream.
bool SysInfo_WriteCacheEntry(const TServerDesc& desc, XmlDocument& document)
{
    const auto append = [&](const Field& field) {
        const std::string value = field.number   ? std::to_string(static_cast<int32_t>(desc.*field.number))
                                  : field.codecs ? std::to_string(static_cast<int32_t>((desc.*field.codecs).Wire()))
                                                 : (desc.*field.text).substr(0, field.limit);
        return std::ranges::all_of(value, [](char c) { return c >= ' ' && c <= '~'; }) &&
               document.AppendChild(field.name, value.c_str()) == kOk;
    };
    return document.AppendElement(desc.ServerName, "") == kOk && std::ranges::all_of(kFields, append);
}

// A colon would make the key a name in an undeclared XML namespace.
bool IsKey(std::string_view key)
{
    return IsXmlName(key) && key.find(':') == std::string_view::npos;
}

Result Store(TServerDesc entry)
{
    entry.ServerName.resize(std::min(entry.ServerName.size(), kModelKeyLength));
    const SysInfoCacheLock lock{kLockTimeoutMs};
    if (!lock.Held() || !IsKey(entry.ServerName))
        return kOk;

    Cache cache;
    const CacheState state = SysInfo_LoadCache(cache);
    if (state == CacheState::Replaceable && !StartNewCache(cache))
        return kErrNoDocument;
    if (state == CacheState::Untouchable)
        return kOk;
    XmlDocument& document = *cache.document;
    if (document.FindNext(entry.ServerName) || !SysInfo_WriteCacheEntry(entry, document))
        return kOk;

    // A cache that cannot be written, as in a read-only folder, only costs a request next time.
    FileReplacement replacement;
    if (replacement.Begin(kTemporaryFile) == FileStatus::Ok &&
        replacement.Content().Write(AsBytes(document.Text())) == FileStatus::Ok)
        static_cast<void>(replacement.Commit(kCacheFile));
    return kOk;
}

} // namespace

Result SysInfo_FindInCache(std::string_view model, TServerDesc* desc)
{
    if (!desc)
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        Cache cache;
        if (SysInfo_LoadCache(cache) != CacheState::Loaded)
            return kFailed;
        const std::string_view key = model.substr(0, kModelKeyLength);
        if (!IsKey(key) || !cache.document->FindNext(key))
            return kSysInfoNotCached;
        SysInfo_ReadCacheEntry(*desc, *cache.document);
        return kOk;
    });
}

Result SysInfo_StoreInCache(const TServerDesc& desc)
{
    return CatchOutOfMemory([&] { return Store(desc); });
}

} // namespace korvane
