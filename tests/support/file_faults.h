// Hooks for the file seam: fail or die at operation N, or write gigabytes without storing them.
// Each is in force, for the whole process, from its construction to its destruction.
#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>

#include "foundation/file/file_hook.h"

namespace korvane::test {

// Asks a function about every operation.
class ScopedFileHook final : FileHook {
public:
    using Verdict = std::function<FileStatus(const FileCall&)>;
    using Filter = std::function<bool(const FileCall&)>;

    explicit ScopedFileHook(Verdict before, Filter shouldStore = {})
        : before_(std::move(before)), shouldStore_(std::move(shouldStore)), previous_(SetFileHook(this))
    {}
    ScopedFileHook(const ScopedFileHook&) = delete;
    ~ScopedFileHook() override { SetFileHook(previous_); }

private:
    FileStatus Before(const FileCall& call) override { return before_ ? before_(call) : FileStatus::Ok; }
    bool ShouldStore(const FileCall& write) override { return !shouldStore_ || shouldStore_(write); }

    Verdict before_;
    Filter shouldStore_;
    FileHook* previous_;
};

enum class FileFaultKind {
    FailOnce,
    FailFromThenOn, // leaves the disk as the death of the process would, without needing a child process
    EndProcess,     // with kFileFaultExitCode, running no destructor
};

inline constexpr int kFileFaultExitCode = 86;

// Strikes at operation `index`, counted from 0. Loop over the index until a run ends with Struck() false.
class FileFault {
public:
    FileFault(int index, FileFaultKind kind, FileStatus status = FileStatus::Failed)
        : index_(index), hook_([this, kind, status](const FileCall&) {
              const int current = count_++;
              if (current == index_ && kind == FileFaultKind::EndProcess)
                  std::_Exit(kFileFaultExitCode);
              const bool fails = kind == FileFaultKind::FailOnce ? current == index_ : current >= index_;
              return fails ? status : FileStatus::Ok;
          })
    {}

    bool Struck() const { return count_ > index_; }

private:
    int index_;
    std::atomic<int> count_{0};
    ScopedFileHook hook_;
};

// Counts the bytes written, and leaves a hole in place of every write of at least `smallestHole` bytes. Files get
// their true length and keep their small writes (headers), but take next to no room or time. Keep the threshold
// above the writer's buffer size and the size of its index, and feed it frames that are larger still.
class HollowWrites {
public:
    explicit HollowWrites(size_t smallestHole)
        : hook_({}, [this, smallestHole](const FileCall& write) {
              bytes_ += write.size;
              return write.size < smallestHole;
          })
    {}

    uint64_t BytesWritten() const { return bytes_; }

private:
    std::atomic<uint64_t> bytes_{0};
    ScopedFileHook hook_;
};

} // namespace korvane::test
