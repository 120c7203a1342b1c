// The session's facts in an HTTP answer's header.
#include "streaming/family456k/answer_header.h"

#include "foundation/base/bytes.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HttpConnectedSocket connected;
    if (std::string{SC_ReadHttpAnswerHeader(AsText({data, size}), connected)}.size() > 7 || connected.audioMode > 5)
        std::abort();
    return 0;
}
