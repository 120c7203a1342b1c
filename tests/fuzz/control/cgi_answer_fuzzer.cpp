/*
 * Runs one input as text through several CGI parsers and aborts if the command parameters contain
 * a space, a hash or a line break.
 */
#include "control/cgi/answers.h"
#include "control/cgi/queries.h"
#include "foundation/base/text.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = AsText({data, size});
    ParsePresets(text, kPresetWord);
    NamesPanTiltModel(text);
    ParseDigitalInput(text, 2);
    BytesFromHex(text);
    if (CommandParameters(text).find_first_of(" #\r\n") != std::string::npos)
        std::abort();
    return 0;
}
