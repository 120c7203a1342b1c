#include "isom/movie_file.h"

#include "foundation/os/os.h"
#include "isom/isom.h"

#include <cinttypes>
#include <cstdio>

namespace korvane::isom {
namespace {

constexpr uint64_t kMaxFileSize = UINT32_MAX;
constexpr uint64_t kMaxDuration = INT32_MAX;
constexpr uint64_t kNamePatienceMs = 5000;
// Fewer samples can need a few table entries more.
constexpr uint64_t kTrailerSlack = 64;

} // namespace

FileStatus MovieFile::Create(const std::string& name, FileMode mode)
{
    name_ = name;
    return name.size() > kIsomMaxPathLength ? FileStatus::Failed : file_.Open(name, mode);
}

Result MovieFile::Begin(FileStatus created, bool is3gp)
{
    if (created != FileStatus::Ok)
        return kIsomErrOpen;
    if (file_.WriteAt(0, ComposeFileHeader(is3gp)) != FileStatus::Ok) {
        Discard();
        return kIsomErrWrite;
    }
    length_ = kFileHeaderSize;
    tornTail_ = false;
    earliest_ = UINT64_MAX;
    latest_ = 0;
    return kOk;
}

Result MovieFile::Open(const std::string& name, bool is3gp)
{
    createdAt_ = static_cast<uint32_t>(OSTime_GetUtcMs() / 1000);
    return Begin(Create(name, FileMode::Overwrite), is3gp);
}

Result MovieFile::OpenGenerated(const std::string& stem, uintptr_t salt, bool is3gp)
{
    const uint64_t deadline = OSTime_GetTickMs64() + kNamePatienceMs;
    for (;;) {
        createdAt_ = static_cast<uint32_t>(OSTime_GetUtcMs() / 1000);
        char ending[40];
        std::snprintf(ending, sizeof ending, "-%" PRIu32 "_%" PRIxPTR ".%s", createdAt_, salt, is3gp ? "3gp" : "mp4");
        const FileStatus created = Create(stem + ending, FileMode::CreateNew);
        if (created != FileStatus::Exists || OSTime_GetTickMs64() > deadline)
            return Begin(created, is3gp);
        OSThread_Sleep(1);
    }
}

void MovieFile::Discard()
{
    if (!IsOpen())
        return;
    file_.Close();
    RemoveFile(name_);
}

bool MovieFile::Admit(const Tracks& tracks, Micros from, Micros until, uint64_t bytes)
{
    if (length_ + bytes + MaxTrailerSize(tracks) > kMaxFileSize)
        return false;
    const Micros earliest = std::min(earliest_, from);
    const Micros latest = std::max(latest_, until);
    // The second is for a lone sample's length, and the count for samples that crowd closer than one unit.
    const Micros length = latest - earliest + kSecond;
    for (const TIsomTrack& track : tracks) {
        if (track.inUse &&
            (length / kSecond > kMaxDuration ||
             Rescale(length, kSecond, track.setup.timescale) + track.index.Sizes().size() > kMaxDuration))
            return false;
    }
    earliest_ = earliest;
    latest_ = latest;
    return true;
}

bool MovieFile::Append(TIsomTrack& track, const Chunk& chunk)
{
    tornTail_ = true;
    if (file_.WriteAt(length_, chunk.data) != FileStatus::Ok)
        return false;
    track.index.Add(chunk, static_cast<uint32_t>(length_));
    length_ += chunk.data.size();
    tornTail_ = false;
    return true;
}

bool MovieFile::WriteEnding(uint64_t mediaEnd, ByteView trailer)
{
    std::array<uint8_t, 4> mediaSize;
    ByteWriter{mediaSize}.U32BE(static_cast<uint32_t>(mediaEnd - kMediaBoxOffset));
    return file_.WriteAt(mediaEnd, trailer) == FileStatus::Ok &&
           file_.WriteAt(kMediaBoxOffset, mediaSize) == FileStatus::Ok &&
           (!tornTail_ || file_.Truncate(mediaEnd + trailer.size()) == FileStatus::Ok);
}

// Tries ever more costly ways to get an index into the file. At worst it loses as many bytes of samples as the index
// has: a disk that takes no write at all must not eat the recording.
void MovieFile::Rescue(Tracks& tracks, const MovieInfo& movie, ByteView trailer)
{
    tornTail_ = true;
    if (WriteEnding(length_, trailer))
        return;

    const uint64_t limit = length_ - std::min(length_, trailer.size() + kTrailerSlack);
    uint64_t mediaEnd = 0;
    for (TIsomTrack& track : tracks) {
        track.index.CutAt(limit);
        mediaEnd = std::max(mediaEnd, track.index.EndOffset());
    }
    if (mediaEnd == 0)
        return;
    // Overwriting needs no new room, except where the file system copies on write: there the room is freed first.
    const std::vector<uint8_t> shorter = ComposeTrailer(tracks, movie);
    if (!WriteEnding(mediaEnd, shorter) && file_.Truncate(mediaEnd) == FileStatus::Ok)
        WriteEnding(mediaEnd, shorter);
}

Result MovieFile::Complete(Tracks& tracks, const MovieInfo& movie)
{
    if (std::ranges::all_of(tracks, &SampleIndex::Empty, &TIsomTrack::index)) {
        Discard();
        return kIsomErrNoSamples;
    }
    const std::vector<uint8_t> trailer = ComposeTrailer(tracks, movie);
    const bool written = WriteEnding(length_, trailer);
    if (!written)
        Rescue(tracks, movie, trailer);
    file_.Close();
    return written ? kOk : kIsomErrWrite;
}

} // namespace korvane::isom
