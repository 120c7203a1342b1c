// Private to NetClient: one FTP login and the transfers that follow it.
#pragma once

#include "foundation/file/file.h"
#include "foundation/netclient/request.h"

#include <array>

namespace korvane {

struct FtpTransfer {
    std::string localPath;
    std::string remotePath;
    uint32_t flags = kNetFtpBinary;
    bool wait = true;
    uint64_t maxBytes = kNetFtpNoSizeLimit; // of a download
    NetProgressCallback progress = nullptr;
    void* progressContext = nullptr;
};

class CNetClientFtp final : public CNetClientRequest {
public:
    using CNetClientRequest::CNetClientRequest;

    Result Start(bool wait) override;
    Result GetFile(const FtpTransfer& transfer);
    Result PutFile(const FtpTransfer& transfer);
    // These two wait.
    Result Rename(const std::string& from, const std::string& to);
    Result Delete(const std::string& name);

private:
    Result Login();
    Result Receive(const FtpTransfer& transfer);
    DWORD ReceiveInto(const FtpTransfer& transfer, const std::string& partial);
    DWORD ReceiveBlocks(uint64_t maxBytes, File& local);
    Result Upload(const FtpTransfer& transfer, File& local);
    DWORD SendBlocks(const FtpTransfer& transfer, File& local);
    void Progress(const FtpTransfer& transfer, NetProgress code, uint64_t value);
    // Runs one command on the connection, on the worker.
    Result Command(const std::function<BOOL()>& call);

    // On the worker.
    DWORD CloseRemoteFile();
    void Finish() override;

    std::atomic<bool> loggedIn_{false};
    std::string partialFile_;            // the worker's
    std::array<uint8_t, 8192> received_; // the worker's: a call that was given up may still be filling it
    std::array<uint8_t, 8192> block_;
};

} // namespace korvane
