// The main() of every test program: each test runs in an empty folder named after it.
// KORVANE_TRACE=1 in the environment prints the product's trace lines.
#include "foundation/base/trace.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane::test {
namespace {

class FolderPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override
    {
        std::string name = std::string{test.test_suite_name()} + "." + test.name();
        std::replace(name.begin(), name.end(), '/', '-');
        EnterScratchFolder(name);
    }
};

void PrintTrace(const char* file, int line, TraceLevel level, const char* text)
{
    std::fprintf(stderr, "%s:%d [%d] %s\n", file, line, static_cast<int>(level), text);
}

} // namespace
} // namespace korvane::test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new korvane::test::FolderPerTest);
    if (std::getenv("KORVANE_TRACE"))
        korvane::Trace_SetSink(korvane::test::PrintTrace);
    const int status = RUN_ALL_TESTS();
    return testing::UnitTest::GetInstance()->test_to_run_count() == 0 ? 1 : status;
}
