// What a server tells about the session in the header of an HTTP answer. Stateless.
#pragma once

#include "foundation/http/httpclient.h"

namespace korvane {

// Fills all of `connected` but its channel, and returns the language: at most 7 characters within `header`.
std::string_view SC_ReadHttpAnswerHeader(std::string_view header, HttpConnectedSocket& connected);

// The HTTP client's header hook: reads the header and passes the language to the connection's header callback.
Result SC_OnHttpAnswerHeader(std::string_view header, HHttpClientConn connection, HttpConnectedSocket& connected);

} // namespace korvane
