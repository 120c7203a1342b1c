// Whatever a server or proxy answers, the next request has exactly the lines that we wrote.
#include "foundation/base/bytes.h"
#include "foundation/http/request.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HttpTarget target{.host = "camera", .login = {"u", "p"}, .proxyLogin = {"u", "p"}};
    HttpAuthStates auth;
    const std::string_view answer = AsText({data, size});
    HttpClient_ParseResponseHeader(answer.substr(0, HttpHeaderLength(answer, 0).value_or(size)), target, true, auth);
    const std::string request = HttpClient_ComposeRequest(target, true, auth);
    using enum HttpAuthState::Scheme;
    const int lines = 6 + (auth.server.scheme != None) + (auth.proxy.scheme != None);
    if (std::ranges::count(request, '\n') != lines || std::ranges::count(request, '\r') != lines)
        std::abort();
    return 0;
}
