// A TCP server inside the test, for the answers that no real server gives: silent, endless, split or malformed.
// It reads a request header from each connection, runs the script on a thread of that connection, and closes.
#pragma once

#include "foundation/socket/poller.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

class ScriptedServer {
public:
    // One connection. Every wait also ends when the server goes.
    struct Client {
        const Socket& socket;
        const SocketWaker& stop;
        size_t number = 0; // the first is 0
        std::string request = {};

        // False when the client has gone.
        bool Send(std::string_view text) const;
        // What arrives up to and including `end`; less when the client closes first.
        std::string ReadUntil(std::string_view end) const;
        // Until the client closes.
        void StaySilent() const;
    };
    using Script = std::function<void(const Client&)>;

    enum class Opening { ClientSendsHeader, ServerSpeaksFirst };

    explicit ScriptedServer(Script script, Opening opening = Opening::ClientSendsHeader, uint16_t port = 0,
                            AddressFamily family = AddressFamily::Ipv4);
    // Gives everybody the same answer.
    explicit ScriptedServer(std::string answer);
    ~ScriptedServer();

    uint16_t Port() const { return listener_.LocalAddress().Port(); }
    std::vector<std::string> Requests() const;

private:
    void Serve(const Socket& socket, size_t number);

    const Script script_;
    const Opening opening_;
    const Socket listener_;
    SocketWaker stop_;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::jthread acceptor_;
};

// A script that passes each request on to the HTTP server on that loopback port and hands back its whole answer as
// `rewrite` made it. Both connections close after one answer.
ScriptedServer::Script Relay(uint16_t port, std::function<std::string(std::string answer)> rewrite);

// Where a rewritten answer offers Basic beside the server's own Digest challenge.
enum class BasicBeside { Before, After, InTheSameField };
std::string OfferBasicToo(std::string answer, BasicBeside where);

} // namespace korvane::test
