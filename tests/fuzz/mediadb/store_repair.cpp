// A repair mends any damage, and costs no media file.
#include "fuzz/mediadb/damaged_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    // Two records that follow each other, one in date folders and one not, and the one waiting for its rescue, which
    // runs back in time: all that a rebuild tells apart of the files it finds.
    static const test::HealthyStore healthy{{.ms = 10000, .dated = true}, {.ms = 11000, .dated = false}};
    test::DamagedStore store{healthy, {data, size}};
    const size_t before = store.MediaFiles();
    const TMediaDBOpenParam root{store.path.c_str()};
    const Result repaired = MediaDB_RepairDatabase(&root, 1);
    test::Require(store.MediaFiles() == before);
    // With nearly all of its files removed, a folder is no store.
    test::Require(repaired == kOk || before <= 1);
    if (before > 1)
        test::Require(store.Open() == kOk && store.Size(kMdbCachedSizeOnly) > 0);
    return 0;
}
