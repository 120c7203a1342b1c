#include "foundation/base/bytes.h"
#include "serverconfig/pages.h"
#include "serverconfig/vocabulary.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page = AsText({data, size});
    ServerConfig_ParseFtpPort(page);
    ServerConfig_IsDownloadTarget(page);
    // The firmware version in a page can end up as the model's name.
    FindEntryName(page.substr(0, 8), static_cast<uint32_t>(size), ServerConfig_FindTextarea(page));
    return 0;
}
