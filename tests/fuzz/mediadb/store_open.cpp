// Opening a damaged location costs no media file, and whatever opens can be used.
#include "fuzz/mediadb/damaged_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    // Two segments, both hierarchies, and an index of three records. Opening reads the indexes, not the media files,
    // so a record more costs an input next to nothing.
    static const test::HealthyStore healthy{{{.ms = 10000, .dated = true},
                                             {.ms = 11000, .dated = false},
                                             {.ms = 12000, .dated = true},
                                             {.ms = 1000, .dated = true}},
                                            test::RescueRecord::Waiting};
    test::DamagedStore store{healthy, {data, size}};
    const size_t before = store.MediaFiles();
    const Result opened = store.Open();
    test::Require(store.MediaFiles() == before);
    if (opened == kOk) {
        store.Size();
        IgnoreResult(store.Write({.ms = 3000}));
        // Two deletions reach the deleting code; each further one repeats it and only costs time.
        for (int deleted = 0; deleted < 2 && store.Delete() == kOk; ++deleted) {
        }
    }
    return 0;
}
