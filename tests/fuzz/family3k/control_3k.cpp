// What opens a 3K session: the page and the accept reply.
#include "streaming/family3k/brevant_wire.h"

#include <cstdlib>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto page = Brevant_ParsePage(AsText({data, size}));
    if (page && std::max(std::string{page->language}.size(), std::string{page->resolution}.size()) > 7)
        std::abort();
    BrevantMessage reply{};
    std::copy_n(data, std::min(size, reply.size()), reply.begin());
    Brevant_ParseAccept(reply);
    return 0;
}
