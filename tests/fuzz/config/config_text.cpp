// The input is a section, a key, a value index and a value, each on a line, and then the file.
#include "serverconfig/config_text.h"
#include "foundation/base/bytes.h"
#include "foundation/base/text.h"

#include <cstdlib>
#include <vector>

using namespace korvane;

namespace {

// The names of the file's sections and keys, taken the simple way: a line that starts with the bracket.
std::vector<ConfigAddress> AddressesIn(std::string_view text)
{
    std::vector<ConfigAddress> addresses;
    std::string_view section;
    constexpr size_t kEnough = 64; // so that a run stays quick
    while (!text.empty() && addresses.size() < kEnough) {
        const std::string_view line = TakeLine(text);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (line.size() > 2 && line.front() == '<' && line.back() == '>')
            for (const int index : {-1, 0, 1, 2})
                addresses.push_back({section, line.substr(1, line.size() - 2), index});
    }
    return addresses;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text = AsText({data, size});
    const ConfigAddress address{TakeLine(text), TakeLine(text), LeadingNumber(TakeLine(text))};
    const std::string_view value = TakeLine(text);
    FindConfigValue(text, address);
    const auto edited = WithConfigValue(text, address, value);
    if (!edited)
        return 0;
    if (address.index < 0 && FindConfigValue(*edited, address) != value)
        std::abort();
    // An edit leaves every other value as it was. The empty line in front of a new section may give the key above it
    // an empty value where it had none.
    for (const ConfigAddress& other : AddressesIn(text)) {
        if (EqualsNoCase(other.section, address.section) && EqualsNoCase(other.key, address.key))
            continue;
        if (FindConfigValue(text, other).value_or("") != FindConfigValue(*edited, other).value_or(""))
            std::abort();
    }
    return 0;
}
