// SimpleHTTPServer: listens on a loopback port and answers exactly one request with one JPEG. The exported functions
// answer whatever is asked for; the control's own server answers only its URL's path, and 404 to any other. The DLL
// exports the three functions. A server belongs to one thread at a time.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"

#include <functional>

namespace korvane {

inline constexpr Result kLocalServerErrNullHandle = ResultCode(0x80010001);
inline constexpr Result kLocalServerErrOutOfMemory = ResultCode(0x80010002);
inline constexpr Result kLocalServerErrNoSocket = ResultCode(0x80010003);
inline constexpr Result kLocalServerErrListen = ResultCode(0x80010004);
inline constexpr Result kLocalServerErrNullPicture = ResultCode(0x80010005);
inline constexpr Result kLocalServerErrReceive = ResultCode(0x80010006);
inline constexpr Result kLocalServerErrSend = ResultCode(0x80010007);

using HSimpleHTTPServer = struct SimpleHttpServer*;

// Takes the highest port that is free.
extern "C" Result SimpleHTTPServer_Initial(HSimpleHTTPServer* server, uint16_t* port);
// Also returns 0 when another thread has set `*stop`, which may be null.
extern "C" Result SimpleHTTPServer_Run(HSimpleHTTPServer server, const uint8_t* picture, uint32_t length,
                                       int32_t* stop);
extern "C" Result SimpleHTTPServer_Release(HSimpleHTTPServer* server);

// SimpleHTTPServer_Run with any reason to stop, which it asks ten times a second, and for requests of `path` only (its
// query aside), unless that is empty.
Result SimpleHTTPServer_RunUntil(HSimpleHTTPServer server, ByteView picture, std::string_view path,
                                 const std::function<bool()>& stopped);

} // namespace korvane
