/*
 * Edits the input as a reply about mask regions.
 */
#include "edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return korvane::test::EditReply(korvane::RegionKind::Mask, {data, size});
}
