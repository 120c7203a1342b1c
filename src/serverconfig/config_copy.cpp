#include "serverconfig/config_copy.h"

#include "foundation/base/text.h"
#include "foundation/file/file.h"
#include "serverconfig/server_config.h"

namespace korvane {

Result ConfigCopy::Replace(std::string_view text)
{
    const Lock lock{lock_};
    const Result stored = ConfigIni_Store(file_.Path(), WithLineEnds(text, "\n"));
    complete_ = stored == kOk;
    return stored;
}

void ConfigCopy::Discard()
{
    const Lock lock{lock_};
    complete_ = false;
    RemoveFile(file_.Path());
}

Result ConfigCopy::Export(const TemporaryFile& target) const
{
    const Lock lock{lock_};
    std::string text;
    if (!complete_ || Failed(ConfigIni_Load(file_.Path(), &text)) || Failed(target.Create(text)))
        return kConfigErrFile;
    return ConfigIni_ToCrLf(target.Path());
}

void ConfigCopy::SetModel(std::string_view model)
{
    const Lock lock{lock_};
    model_ = model;
}

std::string ConfigCopy::Model() const
{
    const Lock lock{lock_};
    return model_;
}

Result ConfigCopy::Read(const ConfigAddress& address, std::string* value) const
{
    const Lock lock{lock_};
    value->clear();
    return complete_ ? ConfigIni_GetValue(file_.Path(), address, value) : kConfigErrFile;
}

Result ConfigCopy::Write(const ConfigAddress& address, std::string_view value)
{
    const Lock lock{lock_};
    if (value.size() > kConfigMaxValueLength)
        return kErrBadArgument;
    if (!complete_)
        return kConfigErrFile;
    if (!address.section.starts_with("image"))
        return ConfigIni_SetValue(file_.Path(), address, value);

    // The servers keep image settings only when their section says so. Both changes are made, or neither.
    std::optional<std::string> text{std::in_place};
    if (const Result loaded = ConfigIni_Load(file_.Path(), &*text); Failed(loaded))
        return loaded;
    const ConfigAddress mode{address.section, "mode", kFirstValue};
    if (!FindConfigValue(*text, mode))
        text = WithConfigValue(*text, mode, "save", NewKeyPlace::TopOfSection);
    if (text)
        text = WithConfigValue(*text, address, value);
    return text ? ConfigIni_Store(file_.Path(), *text) : kErrBadArgument;
}

Result ConfigCopy::EntryName(uint32_t entry, ConfigEntryName* name) const
{
    const Lock lock{lock_};
    std::string text;
    IgnoreResult(ConfigIni_Load(file_.Path(), &text)); // without a file, every name is the usual one
    auto found = FindEntryName(model_, entry, text);
    if (!found)
        return kConfigErrNoSuchEntry;
    *name = std::move(*found);
    return kOk;
}

Result ConfigCopy::ReadEntry(uint32_t entry, int index, std::string* value) const
{
    value->clear();
    ConfigEntryName name;
    Result result = EntryName(entry, &name);
    if (result == kOk)
        result = Read({name.section, name.key, index}, value);
    if (entry == kConfigEntryWirelessKeyFormat && EqualsNoCase(*value, "YES"))
        *value = "HEX";
    else if (entry == kConfigEntryWirelessKeyFormat && EqualsNoCase(*value, "NO"))
        *value = "ASCII";
    return result;
}

Result ConfigCopy::WriteEntry(uint32_t entry, int index, std::string_view value)
{
    ConfigEntryName name;
    if (const Result named = EntryName(entry, &name); Failed(named))
        return named;
    if (entry == kConfigEntryWirelessKeyFormat && name.key == kHexFormatKey)
        value = EqualsNoCase(value, "HEX") ? "Yes" : "No";
    return Write({name.section, name.key, index}, value);
}

Result ConfigCopy::FirmwareVersion(std::string* version) const
{
    const Result result = Read({"SYSTEM", "software version"}, version);
    return Failed(result) ? Read({"SYSTEM", "firmwareversion"}, version) : result;
}

Result ConfigCopy::FtpPort(uint16_t* port) const
{
    std::string text;
    Result result = Read({"NETWORK", ServerConfig_FamilyDigit(Model()) == '2' ? "local ftp port" : "ftp port"}, &text);
    if (Failed(result))
        result = Read({"network", "localftpport"}, &text);
    const int number = LeadingNumber(text);
    *port = number >= 1 && number <= UINT16_MAX ? static_cast<uint16_t>(number) : 0;
    return result;
}

} // namespace korvane
