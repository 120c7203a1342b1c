// Values that a peer must not be able to guess, from the system's generator. Any thread may ask.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

uint32_t RandomWord();

// 32 hexadecimal digits: a client nonce, or a nonce to challenge a peer with.
std::string RandomNonce();

// The 22 base64 characters that pair the two halves of an HTTP tunnel.
std::string RandomSessionCookie();

} // namespace korvane
