// Whatever a server or proxy answers, the next request has exactly the lines that we wrote; and a chunked body behind
// the header, cut into pieces anywhere, decodes to no more bytes than came.
#include "foundation/base/bytes.h"
#include "foundation/http/chunked_body.h"
#include "foundation/http/request.h"

#include <vector>

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HttpTarget target{.host = "camera", .login = {"u", "p"}, .proxyLogin = {"u", "p"}};
    HttpAuthStates auth;
    const std::string_view answer = AsText({data, size});
    const size_t headerLength = HttpHeaderLength(answer, 0).value_or(size);
    HttpClient_ParseResponseHeader(answer.substr(0, headerLength), target, true, auth);

    // Each piece is as long as its first byte says.
    std::vector<uint8_t> body(data + headerLength, data + size);
    ChunkedBody chunks;
    for (size_t at = 0; at < body.size();) {
        const size_t length = std::min<size_t>(body[at] % 64 + 1, body.size() - at);
        if (chunks.Decode({body.data() + at, length}) > length)
            std::abort();
        at += length;
    }
    const std::string request = HttpClient_ComposeRequest(target, true, auth);
    using enum HttpAuthState::Scheme;
    const int lines = 6 + (auth.server.scheme != None) + (auth.proxy.scheme != None);
    if (std::ranges::count(request, '\n') != lines || std::ranges::count(request, '\r') != lines)
        std::abort();
    return 0;
}
