// One job's requests to its server, through one NetClient session. Every request waits for its outcome on the calling
// thread; Cancel() may come from any other.
#pragma once

#include "foundation/netclient/netclient.h"
#include "serverconfig/config_copy.h"
#include "serverconfig/pages.h"

#include <atomic>

namespace korvane {

// A job's end, as the synchronous and the asynchronous form report it.
struct JobOutcome {
    Result result = kOk;
    ServerConfigStatus status = ServerConfigStatus::Ok;

    bool Succeeded() const { return status == ServerConfigStatus::Ok; }
    bool TimedOut() const { return result == kNetErrTimeout || result == kConfigErrFtpTimeout; }
};

// When a download goes on to the next source of the configuration.
enum class Fallback { WhenPageIsMissing, WhenRequestFails };

class ServerLink {
public:
    ServerLink(TServerConfigConn connection, std::atomic<uint16_t>& ftpPort)
        : connection_{std::move(connection)}, ftpPort_{ftpPort}
    {}
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    Result Open(HNetClient net) { return NetClient_AcquireSession(net, session_.put()); }
    void Cancel();

    // Tries configfile.cgi, then parafile.html, then FTP.
    JobOutcome Download(ConfigCopy& copy, Fallback fallback);
    JobOutcome LogInToFtp();
    // After LogInToFtp(). kConfigWrittenInPlace when the server left no other way.
    JobOutcome Upload(const TemporaryFile& file);
    JobOutcome Post(const std::vector<FormPost>& posts);

private:
    JobOutcome Start(NetRequestType type, uint16_t port, const FormPost& target);
    JobOutcome Get(const char* path, std::string& answer);
    JobOutcome ReadAnswer(std::string& answer);
    JobOutcome LogInToFtp(uint16_t port);
    JobOutcome FindFtpPort();
    JobOutcome DownloadByFtp(ConfigCopy& copy);

    // What an upload that failed may have left on the server.
    struct UploadLeftovers {
        bool incoming = false; // the new file under its own name
        bool aside = false;    // the old file under its own name
    };
    Result PlaceUpload(const char* local, UploadLeftovers& left);
    Result SendIncoming(const char* local);
    Result WriteInPlace(const char* local);
    void TidyUpload(const UploadLeftovers& left);
    JobOutcome Failure(Result result, ServerConfigStatus status) const;

    const TServerConfigConn connection_;
    std::atomic<uint16_t>& ftpPort_; // the slot's; 0 while it is not known
    uint32_t contentLength_ = 0;
    std::atomic<bool> cancelled_ = false;
    bool restoring_ = false; // the server's own file is away: a cancellation waits until it is back
    // Last, so that the session, which writes the content length above, is released before the other members end.
    NetClientSessionOwner session_;
};

} // namespace korvane
