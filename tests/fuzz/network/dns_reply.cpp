/*
 * Parses the input as a DNS reply, passing its own first two bytes as the expected ID.
 */
#include "foundation/net/netutility.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView reply{data, size};
    uint32_t address = 0;
    IgnoreResult(NetUtility_ParseDNSReply(ByteReader{reply}.U16BE(), reply, &address));
    return 0;
}
