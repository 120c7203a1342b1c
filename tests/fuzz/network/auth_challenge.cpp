// A challenge that was read can be written out again and means the same.
#include "foundation/base/bytes.h"
#include "foundation/digest/auth.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto first = ParseChallenges(AsText({data, size})).digest;
    if (!first)
        return 0;
    const std::string text =
        "Digest realm=\"" + EscapeQuoted(first->realm) + "\", nonce=\"" + EscapeQuoted(first->nonce) + '"';
    const auto second = ParseChallenges(text).digest;
    if (!second || second->realm != first->realm || second->nonce != first->nonce)
        std::abort();
    return 0;
}
