// A relay in front of an FTP server (RFC 959) that cuts the connection once, where it is told: at one of the client's
// commands, either before passing it on or once the server has answered it (the answer is then lost), or once so many
// bytes of an upload have passed. Or it holds a command, passing nothing more on that connection until the client goes.
// Passive data connections go through it too; connections after the cut pass untouched.
#pragma once

#include "support/peers/scripted_server.h"

#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

class FtpRelay {
public:
    struct Cut {
        enum class Where { Nowhere, BeforeCommand, AfterAnswer, AfterUploadBytes, HoldCommand };
        Where where = Where::Nowhere;
        size_t at = 0; // the command's number, from 0 over all connections; or a count of bytes
    };

    FtpRelay(uint16_t serverPort, Cut cut);

    uint16_t Port() const { return server_.Port(); }
    // "VERB argument" for each command that reached the relay, in order, with the password hidden.
    std::vector<std::string> Commands() const;
    bool HasCut() const;

private:
    class Session;

    const uint16_t serverPort_;
    const Cut cut_;
    mutable std::mutex lock_;
    std::vector<std::string> commands_;
    size_t uploadBytes_ = 0;
    bool hasCut_ = false;
    ScriptedServer server_;
};

} // namespace korvane::test
