#include "serverconfig/server_config.h"

#include "serverconfig/manager.h"

namespace korvane {
namespace {

bool IsSupported(uint32_t version)
{
    const auto minor = [](uint32_t word) { return word >> 8 & 0xFFFF; };
    return SameMajorVersion(version, kServerConfigVersion) && minor(version) <= minor(kServerConfigVersion);
}

template <typename Body>
Result WithOpenSlot(HServerConfigSlot slot, bool argumentsGiven, Body body)
{
    if (!slot || !argumentsGiven)
        return kErrNullArgument;
    return slot->IsOpen() ? CatchOutOfMemory(body) : kErrBadArgument;
}

} // namespace

Result ServerConfig_Create(HServerConfig* manager, uint32_t slotCount, uint32_t, uint32_t version)
{
    if (!IsSupported(version))
        return kErrBadVersion;
    if (!manager || slotCount == 0)
        return kErrBadArgument;
    return CatchOutOfMemory([&] {
        RemoveStaleTemporaryFiles();
        *manager = new ServerConfigManager(slotCount);
        return kOk;
    });
}

Result ServerConfig_Release(HServerConfig* manager)
{
    if (!manager || !*manager)
        return kErrNullArgument;
    delete std::exchange(*manager, nullptr);
    return kOk;
}

Result ServerConfig_OpenSlotEx(HServerConfig manager, HServerConfigSlot* slot, const char* proxy,
                               const char* bypassList)
{
    if (!manager || !slot)
        return kErrNullArgument;
    return CatchOutOfMemory([&] { return manager->OpenSlot(slot, proxy, bypassList); });
}

Result ServerConfig_OpenSlot(HServerConfig manager, HServerConfigSlot* slot)
{
    return ServerConfig_OpenSlotEx(manager, slot, nullptr, nullptr);
}

Result ServerConfig_CloseSlot(HServerConfigSlot slot)
{
    return WithOpenSlot(slot, true, [&] { return slot->Close(); });
}

Result ServerConfig_Refresh(HServerConfigSlot slot, const TServerConfigConn& connection, bool async)
{
    return WithOpenSlot(slot, true, [&] { return slot->Refresh(connection, async); });
}

Result ServerConfig_Update(HServerConfigSlot slot, bool async)
{
    return WithOpenSlot(slot, true, [&] { return slot->Update(async); });
}

Result ServerConfig_SetDateTime(HServerConfigSlot slot, const TServerDateTime* request, bool async)
{
    return WithOpenSlot(slot, request, [&] { return slot->SetDateTime(*request, async); });
}

Result ServerConfig_GetFirmwareVersion(HServerConfigSlot slot, std::string* version)
{
    return WithOpenSlot(slot, version, [&] { return slot->Copy().FirmwareVersion(version); });
}

Result ServerConfig_CheckFirmwareVersion(HServerConfigSlot slot, std::string_view version)
{
    return WithOpenSlot(slot, true, [&] { return slot->CheckFirmwareVersion(version); });
}

Result ServerConfig_GetEntryName(HServerConfigSlot slot, uint32_t entry, std::string* section, std::string* key)
{
    return WithOpenSlot(slot, section && key, [&] {
        ConfigEntryName name;
        const Result result = slot->Copy().EntryName(entry, &name);
        *section = std::move(name.section);
        *key = std::move(name.key);
        return result;
    });
}

Result ServerConfig_GetValue(HServerConfigSlot slot, std::string* value, uint32_t entry, int index)
{
    return WithOpenSlot(slot, value, [&] { return slot->Copy().ReadEntry(entry, index, value); });
}

Result ServerConfig_SetValue(HServerConfigSlot slot, std::string_view value, uint32_t entry, int index)
{
    return WithOpenSlot(slot, true, [&] { return slot->Copy().WriteEntry(entry, index, value); });
}

Result ServerConfig_ReadEntry(HServerConfigSlot slot, std::string* value, std::string_view section,
                              std::string_view key, int index)
{
    return WithOpenSlot(slot, value, [&] { return slot->Copy().Read({section, key, index}, value); });
}

Result ServerConfig_WriteEntry(HServerConfigSlot slot, std::string_view value, std::string_view section,
                               std::string_view key, int index)
{
    return WithOpenSlot(slot, true, [&] { return slot->Copy().Write({section, key, index}, value); });
}

} // namespace korvane
