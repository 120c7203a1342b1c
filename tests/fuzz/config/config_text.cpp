// The input is a section, a key, a value index and a value, each on a line, and then the file.
#include "serverconfig/config_text.h"
#include "foundation/base/bytes.h"
#include "foundation/base/text.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text = AsText({data, size});
    const ConfigAddress address{TakeLine(text), TakeLine(text), LeadingNumber(TakeLine(text))};
    const std::string_view value = TakeLine(text);
    FindConfigValue(text, address);
    const auto edited = WithConfigValue(text, address, value);
    if (edited && address.index < 0 && FindConfigValue(*edited, address) != value)
        std::abort();
    return 0;
}
