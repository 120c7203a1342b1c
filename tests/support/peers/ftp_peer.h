// A small FTP server (RFC 959) inside the test, for the endings that real servers rarely give: one that dies in the
// middle of a transfer, and one that never sends the reply that ends it. It keeps its files in memory and speaks
// passive mode only.
//
// It is strict: before the login it answers 530, a transfer without PASV gets 425, RNTO without RNFR gets 503, a name
// with a folder in it gets 553, and a command that it does not know gets 502.
#pragma once

#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

class FtpPeer {
public:
    enum class Ending {
        Complete,            // 226 after the data
        DiesMidTransfer,     // closes both connections after `dieAfterBytes`; what had come of a file stays
        WithholdsFinalReply, // closes the data connection and then says nothing
    };
    struct Options {
        Ending ending = Ending::Complete;
        size_t dieAfterBytes = 16384;
        bool renames = true;          // without, RNFR gets 502
        bool renamesOntoAFile = true; // without, RNTO onto a name that is taken gets 550, as many servers answer
        // The mark that opens a transfer, and the reply that ends a complete one; either may take several lines.
        std::string opening = "150 opening the data connection";
        std::string completion = "226 transfer complete";
        // Names that STOR may write; empty for any.
        std::vector<std::string> writable = {};
    };

    explicit FtpPeer(Options options);
    FtpPeer() : FtpPeer(Options{}) {}

    uint16_t Port() const { return server_.Port(); }
    void Put(const std::string& name, std::string content);
    std::optional<std::string> File(const std::string& name) const;
    // "COMMAND argument" for each command, in order, over all connections.
    std::vector<std::string> Commands() const;

private:
    class Session;

    const Options options_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> commands_;
    ScriptedServer server_;
};

} // namespace korvane::test
