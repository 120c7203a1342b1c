// A slot's copy of its server's configuration: the temporary file, and the model that chooses the vocabulary.
// Jobs and the slot's user may call it at the same time.
#pragma once

#include "foundation/os/sync.h"
#include "serverconfig/config_ini.h"
#include "serverconfig/vocabulary.h"

namespace korvane {

class ConfigCopy {
public:
    // Takes a whole download. Until then, and after Discard(), reads and writes give kConfigErrFile.
    Result Replace(std::string_view text);
    void Discard();
    // A copy with the line ends that the servers expect.
    Result Export(const TemporaryFile& target) const;

    void SetModel(std::string_view model);
    std::string Model() const;

    Result Read(const ConfigAddress& address, std::string* value) const;
    Result Write(const ConfigAddress& address, std::string_view value);

    Result EntryName(uint32_t entry, ConfigEntryName* name) const;
    Result ReadEntry(uint32_t entry, int index, std::string* value) const;
    Result WriteEntry(uint32_t entry, int index, std::string_view value);

    Result FirmwareVersion(std::string* version) const;
    // 0 when the value is no port.
    Result FtpPort(uint16_t* port) const;

private:
    mutable CritSec lock_;
    TemporaryFile file_{"cfg"};
    bool complete_ = false;
    std::string model_;
};

} // namespace korvane
