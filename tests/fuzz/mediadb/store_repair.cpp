// A repair mends any damage, and costs no media file.
#include "fuzz/mediadb/damaged_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    test::DamagedStore store{{data, size}};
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
