// A repair that finds a record waiting for its rescue mends any damage.
#include "fuzz/mediadb/damaged_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    // One record in date folders, and the one waiting for its rescue, which runs back in time into a segment of its
    // own.
    static const test::HealthyStore healthy{{{.ms = 10000, .dated = true}}, test::RescueRecord::Waiting};
    test::RequireRepairMends(healthy, {data, size});
    return 0;
}
