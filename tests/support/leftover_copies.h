// Temporary files as processes leave them in the user's folder: those of processes that ended, and those of one that
// still runs. Link `file`.
#pragma once

#include "foundation/file/file.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvane::test {

class LeftoverCopies {
public:
    LeftoverCopies()
    {
        for (const auto& names : {stale_, kept_}) {
            for (const std::string& name : names)
                WriteText(folder_ + name, "password=s3cret");
        }
        EXPECT_EQ(alive_.Open(folder_ + aliveLock_, FileMode::CreateNew), FileStatus::Ok);
    }
    ~LeftoverCopies()
    {
        for (const std::string& name : kept_)
            RemoveFile(folder_ + name);
        alive_.Close();
        RemoveFile(folder_ + aliveLock_);
    }
    LeftoverCopies(const LeftoverCopies&) = delete;
    LeftoverCopies& operator=(const LeftoverCopies&) = delete;

    // After the clean-up: what the ended processes left is gone, and nothing else.
    void ExpectOnlyTheStaleOnesGone() const
    {
        for (const std::string& name : stale_)
            EXPECT_FALSE(Exists(folder_ + name)) << name;
        for (const std::string& name : kept_)
            EXPECT_TRUE(Exists(folder_ + name)) << name;
    }

private:
    // Tests that run at the same time share the folder.
    static std::string Tag() { return std::to_string(std::random_device{}()); }

    const std::string folder_ = TemporaryFolder();
    const std::string tag_ = Tag();
    const std::string aliveLock_ = "kvcfg-alive" + tag_ + ".lock";
    const std::vector<std::string> stale_ = {"kvcfg-ended" + tag_ + ".lock", "kvcfg-ended" + tag_ + "-cfg1.tmp",
                                             "kvcfg-ended" + tag_ + "-tfg2.tmp", "kvcfg-gone" + tag_ + "-cfg3.tmp"};
    const std::vector<std::string> kept_ = {"kvcfg-alive" + tag_ + "-cfg4.tmp", "kvcfg-other" + tag_ + ".txt",
                                            "cfg" + tag_ + ".tmp"};
    File alive_;
};

} // namespace korvane::test
