// A camera, or a proxy, that checks each Digest answer as strictly as RFC 7616 allows, where lighttpd and most
// cameras let much pass: every field is recomputed, `uri` must be the request target exactly as it arrived, the nonce
// count must rise on each request made on one nonce, and no client nonce may come twice. The login is kPeerUser and
// kPeerPassword, in the realm "strict". Connections are kept alive, as WinINet expects.
#pragma once

#include "support/peers/scripted_server.h"

#include <map>
#include <set>

namespace korvane::test {

struct StrictDigestOptions {
    // Challenges with 407 and passes each request that it accepts on to the loopback server that its URL names.
    bool proxy = false;
    // Put into the challenge after realm and nonce.
    std::string parameters = "qop=\"auth\", algorithm=MD5";
    bool offerBasic = false;
    // Every challenge carries a new nonce, as some cameras do: a client that answers each one never stops.
    bool newNonceEachChallenge = false;
    // After this many accepted answers a nonce is stale, and is answered with stale=true and a new one; 0 never.
    uint32_t nonceUses = 0;
    // Listens on ::1 instead of 127.0.0.1.
    bool ipv6 = false;
    // The page takes this long after an answer has passed, as a camera's snapshot does; a refusal goes at once.
    uint32_t pageDelayMs = 0;
};

class StrictDigest {
public:
    static constexpr char kRealm[] = "strict";

    explicit StrictDigest(StrictDigestOptions options = {});

    uint16_t Port() const { return server_.Port(); }
    // Answers that carried a login and were refused, and why, in order ("nc", "cnonce", "uri", "response", ...).
    std::vector<std::string> Refusals() const;
    // The request targets whose answers passed.
    std::vector<std::string> Accepted() const;
    // Every request header, those that came on a kept connection too.
    std::vector<std::string> Requests() const;

private:
    struct Request {
        std::string method, target, header, body;
    };
    void Serve(const ScriptedServer::Client& client);
    // The fault of the login that the request carries, or "" when it passes. `stale` is set for a nonce that ran out.
    std::string Judge(const Request& request, bool& stale);
    std::string Challenge(bool stale);
    bool PassOn(const ScriptedServer::Client& client, const Request& request);

    const StrictDigestOptions options_;
    mutable std::mutex lock_;
    std::string nonce_;
    std::set<std::string> oldNonces_;
    std::map<std::string, uint32_t> highestCount_; // by nonce
    std::map<std::string, uint32_t> uses_;         // accepted answers, by nonce
    std::set<std::string> clientNonces_;
    std::vector<std::string> requests_, refusals_, accepted_;
    ScriptedServer server_; // last, so that it goes first
};

// A camera that gets two answers on its one nonce in the wrong order: it holds the first until the second has come,
// drops the connection of the one with the higher count with a reset, and refuses the other for a count below one
// it has seen, with the same nonce. Any later answer passes when its count is above both. Each answer closes. A
// silent one keeps the connection of the higher count open without a word instead.
enum class Overtaker { Reset, Silent };
ScriptedServer::Script DropsTheAnswerThatOvertook(Overtaker overtaker = Overtaker::Reset);

} // namespace korvane::test
