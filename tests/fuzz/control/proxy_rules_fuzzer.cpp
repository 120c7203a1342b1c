/*
 * Reads the input's first line as a proxy server, its second as a host and the remainder as the
 * bypass rules to try on that host.
 */
#include "control/proxy_rules/proxy_rules.h"
#include "foundation/base/bytes.h"
#include "foundation/base/text.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text = AsText({data, size});
    ParseProxyServer(TakeLine(text));
    const std::string_view host = TakeLine(text);
    const LocalNetwork networks[] = {{0x0A010909, 0xFFFF0000}};
    BypassesProxy(text, host, networks);
    return 0;
}
