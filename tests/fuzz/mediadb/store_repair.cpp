// A repair of records that follow each other mends any damage.
#include "fuzz/mediadb/damaged_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    // Two records that follow each other, one in date folders and one not: what a rebuild tells apart of the records
    // it adopts. The rescue has a fuzzer of its own, so that neither input pays for all three records.
    static const test::HealthyStore healthy{{{.ms = 10000, .dated = true}, {.ms = 11000, .dated = false}},
                                            test::RescueRecord::Absent};
    test::RequireRepairMends(healthy, {data, size});
    return 0;
}
