#include "control/url/parse_url.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const korvane::ParsedUrl url = korvane::ParseUrl(std::wstring(data, data + size));
    // Credentials are sent by host, so nothing of the login or the path may ever pass for one.
    if (url.host.find_first_of(L"@/?#") != url.host.npos || !(url.path.empty() || url.path.front() == L'/'))
        std::abort();
    // A fragment is never sent.
    if (url.path.find(L'#') != url.path.npos)
        std::abort();
    return 0;
}
