// Answers an RTSP server's Basic or Digest challenges in every request that follows them, for one connect. Cameras
// that lock an account count every refused answer, whichever request drew it, so the whole connect answers as
// LoginAttempts lets one HTTP request answer: a refused answer gets at most one more, and once the login has been
// given up the connect sends it no more. One session, one thread.
#pragma once

#include "foundation/digest/auth.h"

namespace korvane {

enum class RtspAuthMode { None, Basic, Digest };

class RtspLogin {
public:
    enum class Verdict {
        NoChallenge, // the 401 asks for nothing that could be answered or refused
        Answer,      // the request goes again, with the line that AuthorizationLine gives now
        Refused,     // the login is refused, or cannot be given in a form that the server takes
    };

    // `peer` names the server, scheme, host and port, whose nonce counts are kept.
    RtspLogin(std::string peer, std::string user, std::string password, RtspAuthMode mode);

    // From the header of a 401 answer to a request, which carried the line given last when `answered`. Digest is
    // preferred.
    Verdict TakeChallenge(std::string_view header, bool answered);
    // The server took a request that carried the login.
    void Passed() { attempts_.Passed(); }
    // With its line break; empty before the first challenge, without a user name and once the login is given up.
    std::string AuthorizationLine(std::string_view method, std::string_view target);

private:
    NonceOvertaken Overtaken(bool answered) const;

    const std::string peer_;
    const std::string user_;
    const std::string password_;
    RtspAuthMode mode_;
    DigestChallenge digest_;
    uint32_t answeredCount_ = 0; // of the Digest line given last
    LoginAttempts attempts_;
    bool givenUp_ = false;
};

} // namespace korvane
