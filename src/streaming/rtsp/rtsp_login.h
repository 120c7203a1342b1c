// Answers an RTSP server's Basic or Digest challenge in every request that follows it. One session, one thread.
#pragma once

#include "foundation/digest/auth.h"

namespace korvane {

enum class RtspAuthMode { None, Basic, Digest };

class RtspLogin {
public:
    enum class Challenge { Unusable, NewScheme, StaleNonce, SameScheme };

    // `peer` names the server, scheme, host and port, whose nonce counts are kept.
    RtspLogin(std::string peer, std::string user, std::string password, RtspAuthMode mode);

    // From the header of a 401 answer. Digest is preferred.
    Challenge TakeChallenge(std::string_view header);
    // With its line break; empty before the first challenge and without a user name.
    std::string AuthorizationLine(std::string_view method, std::string_view target);

private:
    const std::string peer_;
    const std::string user_;
    const std::string password_;
    RtspAuthMode mode_;
    DigestChallenge digest_;
};

} // namespace korvane
