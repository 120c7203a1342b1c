// ServerConfig: downloads a server's config.ini into a temporary file, reads and edits single entries, uploads it
// again, and sets the server's date, time, host name and root password. Windows only.
//
// A manager owns slots; a slot is one conversation with one server and is used by one thread at a time. An operation
// runs on the caller's thread, unless it is asked to be asynchronous and the slot has a callback. Then a start that
// returns kOk is followed by exactly one callback, on the manager's worker thread and under no lock. A callback may
// start operations and close slots, but not release the manager.
#pragma once

#include "foundation/base/result.h"

#include <string>
#include <string_view>

namespace korvane {

using HServerConfig = class ServerConfigManager*;
using HServerConfigSlot = class ServerConfigSlot*;

inline constexpr uint32_t kServerConfigVersion = 0x0E000206;

// NetClient's codes are passed on where none of these applies.
inline constexpr Result kConfigErrAuthentication = ResultCode(0x80060301);
inline constexpr Result kConfigErrFtpTimeout = ResultCode(0x80060302);
inline constexpr Result kConfigErrBusy = ResultCode(0x80060303);
inline constexpr Result kConfigErrNoFreeSlot = ResultCode(0x80060304);
inline constexpr Result kConfigErrMismatch = ResultCode(0x80060307); // another firmware, or no FTP port on the pages
inline constexpr Result kConfigErrFile = ResultCode(0x80060308);     // also: nothing has been downloaded
inline constexpr Result kConfigErrNotFound = ResultCode(0x8006030A);
inline constexpr Result kConfigErrNoSuchEntry = ResultCode(0x80060315);
// An upload succeeded, but the server took it only in place of its file, which a cut upload may have left partial.
inline constexpr Result kConfigWrittenInPlace = ResultCode(0x00060320);

enum class ServerConfigCode : uint32_t {
    Refresh = 100,
    Update = 102,
    TimedOut = 109, // in place of the job's own code
    DateTime = 110,
};

enum class ServerConfigStatus : uint32_t {
    Ok = 0,
    RequestFailed = 200,
    Refused = 201,
    ReadFailed = 202,
    DownloadNotStarted = 203,
    UploadNotStarted = 204,
    DownloadFailed = 205,
    Cancelled = 206,
};

// `cause` is what the synchronous form would have returned.
using ServerConfigCallback = void (*)(HServerConfigSlot slot, void* context, ServerConfigCode code,
                                      ServerConfigStatus status, Result cause);

// Texts have at most 255 characters.
struct TServerConfigConn {
    std::string host;
    std::string user;
    std::string password;
    std::string model;   // serves when the firmware version names no known model
    int httpPort = 0;    // 0 or less: 80
    bool secure = false; // the pages by HTTPS: a login given for it never goes out in the clear
    bool ignoreCertificate = false;
    int ftpPort = 0;        // 0: not known
    uint32_t timeoutMs = 0; // 0: a minute
    ServerConfigCallback callback = nullptr;
    void* context = nullptr;
    bool useFixedPassword = false; // handed on to NetClient
};

inline constexpr size_t kConfigMaxValueLength = 259;
inline constexpr size_t kConfigMaxHostNameLength = 14;
inline constexpr size_t kConfigMaxDateLength = 11;
inline constexpr size_t kConfigMaxTimeLength = 8;
inline constexpr size_t kConfigMaxRootPasswordLength = 15;

// The texts go to the server as they are. An empty date or time is left as it is.
struct TServerDateTime {
    bool setHostName = false;
    bool setRootPassword = false;
    std::string hostName;
    std::string date;
    std::string time;
    std::string rootPassword;
};

// An entry is an index of the vocabulary, with an optional section number in its high 16 bits.
inline constexpr uint32_t kConfigEntryResetSystem = 0;
// As a value index: the key's first value line, whatever it holds. Index n is the line "(n)text"; 0 is a plain line
// too.
inline constexpr int kFirstValue = -1;

Result ServerConfig_Create(HServerConfig* manager, uint32_t slotCount, uint32_t reserved, uint32_t version);
// Jobs that still run end without their callback.
Result ServerConfig_Release(HServerConfig* manager);

Result ServerConfig_OpenSlot(HServerConfig manager, HServerConfigSlot* slot);
Result ServerConfig_OpenSlotEx(HServerConfig manager, HServerConfigSlot* slot, const char* proxy,
                               const char* bypassList);
// Cancels the slot's jobs, and returns after their callbacks.
Result ServerConfig_CloseSlot(HServerConfigSlot slot);

// The synchronous form also resolves the model and reads the FTP port. After the asynchronous form, resolve the model
// with ServerConfig_GetFirmwareVersion and ServerConfig_CheckFirmwareVersion.
Result ServerConfig_Refresh(HServerConfigSlot slot, const TServerConfigConn& connection, bool async);
Result ServerConfig_Update(HServerConfigSlot slot, bool async);
Result ServerConfig_SetDateTime(HServerConfigSlot slot, const TServerDateTime* request, bool async);

Result ServerConfig_GetFirmwareVersion(HServerConfigSlot slot, std::string* version);
// When the model cannot be resolved this returns the reason, and the version text stands in for a missing model name.
Result ServerConfig_CheckFirmwareVersion(HServerConfigSlot slot, std::string_view version);

Result ServerConfig_GetEntryName(HServerConfigSlot slot, uint32_t entry, std::string* section, std::string* key);
Result ServerConfig_GetValue(HServerConfigSlot slot, std::string* value, uint32_t entry, int index);
Result ServerConfig_SetValue(HServerConfigSlot slot, std::string_view value, uint32_t entry, int index);
Result ServerConfig_ReadEntry(HServerConfigSlot slot, std::string* value, std::string_view section,
                              std::string_view key, int index);
Result ServerConfig_WriteEntry(HServerConfigSlot slot, std::string_view value, std::string_view section,
                               std::string_view key, int index);

} // namespace korvane
