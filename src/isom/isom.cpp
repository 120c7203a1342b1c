/*
 * Implements the recording calls on a handle: setup packets become tracks, and sample packets
 * gather in each track's current chunk. When recording to a file, a chunk that ends is appended at
 * once; in the memory kinds it is kept in a ring, and Finish writes the chosen clip. TakeSample is
 * where all samples pass, whether they come in pieces or joined. Finish completes the current file
 * and begins the next, so one writer can produce many files until it is released. Calls that may
 * allocate run inside CatchOutOfMemory, so steps that can throw are placed where they leave the
 * state usable.
 */
#include "isom/isom.h"

#include "foundation/os/clock.h"
#include "isom/movie_file.h"
#include "isom/ring.h"

#include <memory>
#include <utility>

namespace korvane {

using namespace isom;

namespace {

constexpr uint32_t kUnsupportedMode = 1;
constexpr size_t kMaxPrefixLength = 64;
constexpr uint32_t kSizeLimitStep = 102400;
constexpr uint64_t kIndexAllowance = 40960;

// The first and third bytes from the bottom must match, the second may be older but not newer, and
// the top one is ignored. If ours were 0x020305, then 0x020205 would pass, but 0x020405 and
// 0x030305 would not.
bool IsSupportedVersion(uint32_t version)
{
    constexpr uint32_t kMajorBits = 0xFF00FF, kMinorBits = 0xFF00;
    return (version & kMajorBits) == (kIsomVersion & kMajorBits) &&
           (version & kMinorBits) <= (kIsomVersion & kMinorBits);
}

Micros TimeOf(const TIsomSampleHeader& header)
{
    // Widened before the multiplication, which would overflow 32 bits after 4294 seconds.
    return Micros{header.seconds} * kSecond + header.microseconds;
}

} // namespace

class IsomWriter {
public:
    explicit IsomWriter(const TIsomCreateParam& param)
        : kind_{param.kind},
          is3gp_{param.is3gp != 0},
          joinPieces_{param.joinPieces != 0},
          nameStem_{std::string{param.directory} + '/' + std::string{param.prefix}.substr(0, kMaxPrefixLength)},
          firstName_{param.fileName ? param.fileName : ""},
          limits_{.seconds = param.timeLimit, .bytes = param.sizeLimit},
          clip_{.byteBudget = param.sizeLimit},
          movie_{.language = PackLanguage(param.language), .mergeChunks = param.kind != eIsomMemorySpan}
    {
        // Room for the greatest number of tracks is made once, so that adding one moves none of
        // the others. AddTrack holds a pointer across emplace_back and relies on this.
        tracks_.reserve(kIsomMaxTracks);
    }

    Result BeginFile();
    Result SetFileName(const char* name);
    Result SetClip(const IsomClip& clip);
    void GrowSizeLimit() { SetSizeLimit(uint64_t{limits_.bytes} + kSizeLimitStep); }
    void SetSizeLimit(uint64_t bytes);
    Result AddTrack(ByteView packet);
    Result WriteSample(ByteSpan packet, uint32_t* projectedSize);
    uint64_t UnwrittenSize() const { return OpenChunkBytes() + MaxTrailerSize(tracks_); }
    Result Finish(const char* finalName);
    Result Close();

private:
    bool InMemory() const { return kind_ != eIsomFile; }
    // An estimate from what is in the file, without the open chunks: a length of 3200000 gives
    // 3200000 + 100000 + 40960 = 3340960.
    uint32_t ProjectedSize() const { return Saturate32(kIndexAllowance + file_.Length() + file_.Length() / 32); }
    uint64_t OpenChunkBytes() const;
    TIsomTrack* FindTrack(uint32_t streamId, uint32_t codec);

    Result ReopenAfterFailure();

    Result JoinPiece(TIsomTrack& track, const TIsomSampleHeader& header, ByteView payload);
    Result TakeSample(TIsomTrack& track, TIsomSampleHeader& header, ByteView payload);
    bool HasRoomFor(const TIsomTrack& track, const Sample& sample);
    ChunkEnd DecideChunkEnd(const TIsomTrack& track, const Sample& sample) const;
    bool EndChunk(TIsomTrack& track, ChunkEnd end, size_t nextBytes);

    Result WriteOpenChunks();
    Result WriteClip();
    Result CompleteFile(Result chunksWritten);

    const EIsomFileKind kind_;
    const bool is3gp_;
    const bool joinPieces_;
    const std::string nameStem_;
    std::string firstName_; // until it is opened
    RingLimits limits_;
    IsomClip clip_;
    MovieInfo movie_;

    Tracks tracks_;
    // Bytes of the ended chunks held in memory. The current chunks are not in it; OpenChunkBytes
    // adds those up when asked.
    uint64_t keptBytes_ = 0;
    MovieFile file_;
    // Once set, SetFileName refuses, as it would discard a file that samples were meant for.
    bool sampleTaken_ = false; // since the file was begun
};

// Drops the index of the previous file. The memory kinds keep their chunks, so the next clip can
// still reach back before this point; when recording to a file, each track must start again with a
// key frame.
Result IsomWriter::BeginFile()
{
    for (TIsomTrack& track : tracks_) {
        track.index.Clear();
        if (!InMemory())
            track.Current().Clear();
    }
    sampleTaken_ = false;
    // The given name serves once: it is emptied before the result of opening is known, so a later
    // attempt uses a generated name.
    if (!firstName_.empty())
        return file_.Open(std::exchange(firstName_, {}), is3gp_);
    return file_.OpenGenerated(nameStem_, reinterpret_cast<uintptr_t>(this), is3gp_);
}

// Reports an error even when the new file opens, because the call that got here does not do its
// work. The next call finds the file open and proceeds.
Result IsomWriter::ReopenAfterFailure()
{
    const Result begun = BeginFile();
    return Failed(begun) ? begun : kIsomErrNoFile;
}

uint64_t IsomWriter::OpenChunkBytes() const
{
    uint64_t bytes = 0;
    for (const TIsomTrack& track : tracks_)
        bytes += track.Current().data.size();
    return bytes;
}

TIsomTrack* IsomWriter::FindTrack(uint32_t streamId, uint32_t codec)
{
    const auto found = std::ranges::find_if(tracks_, [&](const TIsomTrack& track) {
        // Retired tracks stay in the list with their stream and codec, so without inUse a replaced
        // track could be found in place of its successor.
        return track.inUse && track.streamId == streamId && track.setup.codec == codec;
    });
    return found == tracks_.end() ? nullptr : &*found;
}

Result IsomWriter::SetFileName(const char* name)
{
    if (!name || !*name || sampleTaken_)
        return kFailed;
    file_.Discard();
    return file_.Open(name, is3gp_);
}

Result IsomWriter::SetClip(const IsomClip& clip)
{
    clip_ = clip;
    // The clip is stored in either case; the result tells whether it is longer than the time
    // limit. The 64-bit difference stays correct when the end lies before the start.
    return int64_t{clip.endSeconds} - clip.startSeconds > limits_.seconds ? kFailed : kOk;
}

void IsomWriter::SetSizeLimit(uint64_t bytes)
{
    // This kind is bounded by time alone, and keeps the unlimited size that Isom_Create gave it.
    if (kind_ != eIsomMemorySpan)
        limits_.bytes = Saturate32(bytes);
}

Result IsomWriter::AddTrack(ByteView packet)
{
    const std::optional<TIsomSampleHeader> header = ReadIsomHeader(packet);
    if (!header || header->tag != kIsomTagSetup || tracks_.size() == kIsomMaxTracks)
        return kFailed;
    const ByteView parameters = packet.first(header->totalLength).subspan(sizeof *header);
    std::optional<TrackSetup> setup = ParseTrackSetup(header->codec, parameters);
    // A private track takes its chunk boundaries from the track just before it in the list, so
    // that one must exist and be video or audio. DecideChunkEnd depends on it.
    const bool followsMedia =
        !tracks_.empty() && (tracks_.back().setup.kind == eIsomVideo || tracks_.back().setup.kind == eIsomAudio);
    if (!setup || (setup->kind == eIsomPrivate && !followsMedia))
        return kFailed;

    // Looked up before the new track is added, as the new one would match as well.
    TIsomTrack* replaced = FindTrack(header->streamId, header->codec);
    tracks_.emplace_back(static_cast<uint32_t>(tracks_.size() + 1), header->streamId, std::move(*setup));
    if (replaced) {
        // Counted before Retire changes the track. By now the new track exists, so had making it
        // thrown, the old one would still be in use.
        keptBytes_ -= KeptBytes(*replaced);
        replaced->Retire();
    }
    return kOk;
}

Result IsomWriter::WriteSample(ByteSpan packet, uint32_t* projectedSize)
{
    if (!file_.IsOpen())
        return ReopenAfterFailure();
    std::optional<TIsomSampleHeader> header = ReadIsomHeader(packet);
    // The extra bytes lie between header and payload, and must fit in the packet for the subspan
    // below to stay within it.
    if (!header || header->extraLength > header->totalLength - sizeof *header)
        return kErrBadArgument;
    const ByteView payload = packet.first(header->totalLength).subspan(sizeof *header + header->extraLength);
    if (payload.empty())
        return kIsomErrEmptySample;
    // In a sample packet the tag holds the codec, whereas a setup packet has it in a field of its
    // own.
    TIsomTrack* track = FindTrack(header->streamId, header->tag);
    if (!track)
        return kIsomErrNoTrack;
    // Told before the sample is taken, so it does not count this one, and it is set even if the
    // sample is then refused.
    if (projectedSize)
        *projectedSize = ProjectedSize();

    if (joinPieces_)
        return JoinPiece(*track, *header, payload);
    // Compares without adding, so that the sum cannot wrap, and the min keeps the subtraction from
    // going below 0. Were the limit 1000, 800 open bytes and 300 more would drop the open sample.
    if (Chunk& chunk = track->Current();
        chunk.openBytes > kIsomMaxSampleBytes - std::min(payload.size(), kIsomMaxSampleBytes)) {
        chunk.DropOpenSample();
        return kErrBadArgument;
    }
    const Result result = TakeSample(*track, *header, payload);
    // TakeSample may have moved the time, and the caller's packet is given the time that was
    // really recorded.
    WriteIsomHeader(packet, *header);
    return result;
}

// Gathers the pieces that share a sample number and passes the whole on at the last one. Time and
// key-frame flag are those of the first piece. A piece with another number drops what was gathered
// before it.
Result IsomWriter::JoinPiece(TIsomTrack& track, const TIsomSampleHeader& header, ByteView payload)
{
    if (track.joined.empty() || track.joinedHeader.sampleNumber != header.sampleNumber) {
        track.joined.clear();
        track.joinedHeader = header;
    } else if (track.joined.size() > kIsomMaxSampleBytes - std::min(payload.size(), kIsomMaxSampleBytes)) {
        track.joined.clear();
        return kErrBadArgument;
    }
    track.joined.insert(track.joined.end(), payload.begin(), payload.end());
    if (!header.complete)
        return kOk;
    // The kept header is the first piece's, which may still say that more is to come.
    track.joinedHeader.complete = 1;
    // Caught here and not just at the outer call, so that the pieces are cleared even when memory
    // runs out; otherwise they would stay in front of whatever follows under the same number.
    const Result result = CatchOutOfMemory([&] { return TakeSample(track, track.joinedHeader, track.joined); });
    track.joined.clear();
    return result;
}

bool IsomWriter::HasRoomFor(const TIsomTrack& track, const Sample& sample)
{
    const Chunk& chunk = track.Current();
    // The size limit is applied between samples, so that one already begun can still get its
    // remaining pieces.
    if (chunk.EndsWithWholeSample() && ProjectedSize() > limits_.bytes)
        return false;
    // Should this sample be the last, it lasts as long as the one before it.
    const Micros length = chunk.Empty() ? 0 : sample.time - chunk.last;
    // The bytes of all tracks' open chunks count as well, since they must still go into this file.
    return file_.Admit(tracks_, sample.time, sample.time + length, OpenChunkBytes() + sample.data.size());
}

ChunkEnd IsomWriter::DecideChunkEnd(const TIsomTrack& track, const Sample& sample) const
{
    if (track.setup.kind != eIsomPrivate)
        return track.EndBefore(sample);
    // Identifiers start at 1, so the track itself is at id - 1 and its leader at id - 2: track 3
    // follows tracks_[1].
    const TIsomTrack& leader = tracks_[track.id - 2];
    return leader.lastSampleEndedChunk && track.Current().EndsWithWholeSample() ? ChunkEnd::Full : ChunkEnd::None;
}

// Room for the next sample is made first: once a track has started, its current chunk is never left empty.
bool IsomWriter::EndChunk(TIsomTrack& track, ChunkEnd end, size_t nextBytes)
{
    Chunk& chunk = track.Current();
    chunk.gapFollows = end == ChunkEnd::Gap;
    if (InMemory()) {
        track.OpenNextChunk(nextBytes);
        // Here chunk still means the one just ended, so OpenNextChunk must not move it. Counting
        // comes last, so that nothing is added if opening the next chunk throws.
        keptBytes_ += chunk.data.size();
        return true;
    }
    // Reserved before the append: if memory ran out afterwards, the chunk would be in the file and
    // still be held, to be written again. An eighth is added, so 8000 bytes reserve 9000.
    if (nextBytes > chunk.data.capacity())
        chunk.data.reserve(nextBytes + nextBytes / 8);
    if (!file_.Append(track, chunk))
        return false;
    chunk.Clear();
    return true;
}

Result IsomWriter::TakeSample(TIsomTrack& track, TIsomSampleHeader& header, ByteView payload)
{
    const Sample sample{track.Restamped(TimeOf(header)), header.keyFrame != 0, header.complete != 0, payload};
    // Read before EndChunk, which may leave an empty chunk as the current one. Empty at this point
    // means that the track has not started.
    const bool first = track.Current().Empty();
    const Micros previous = track.Current().last;
    if (first && !sample.keyFrame)
        return kIsomErrNeedKeyFrame;
    if (!InMemory() && !HasRoomFor(track, sample))
        return kIsomErrFileFull;

    const ChunkEnd end = DecideChunkEnd(track, sample);
    if (end != ChunkEnd::None && !EndChunk(track, end, payload.size())) {
        // The write error is what is said; the file is completed and the next begun as well as they can be.
        IgnoreResult(CompleteFile(kIsomErrWrite));
        IgnoreResult(BeginFile());
        return kIsomErrWrite;
    }
    track.Current().Append(sample);
    track.lastSampleEndedChunk = end != ChunkEnd::None;
    track.hasDependentSamples |= !sample.keyFrame;
    sampleTaken_ = true;

    // The difference wraps modulo 2^32: a host at 1000 s and a stream at 1010 s give 4294967286,
    // which stands for -10. Each track that starts sets it anew.
    if (first) {
        movie_.clockOffset = static_cast<uint32_t>(OSTime_GetUtcMs() / 1000) - header.seconds;
    } else if (sample.time == TimeOf(header)) {
        // Learnt just from times that were kept as they came; a restamped one says nothing about
        // the stream's real interval.
        track.lastInterval = sample.time - previous;
    } else {
        header.seconds = Saturate32(sample.time / kSecond);
        header.microseconds = sample.time % kSecond;
    }
    if (InMemory())
        PruneRing(tracks_, track, limits_, keptBytes_);
    return kOk;
}

Result IsomWriter::WriteOpenChunks()
{
    for (TIsomTrack& track : tracks_) {
        const Chunk& chunk = track.Current();
        // Pieces of a first sample that was never completed do not bring a track into the file.
        if (chunk.Empty() || (chunk.sizes.empty() && track.index.Empty()))
            continue;
        if (!EndChunk(track, ChunkEnd::Full, 0))
            return kIsomErrWrite;
    }
    return kOk;
}

Result IsomWriter::WriteClip()
{
    IsomClip clip = clip_;
    if (kind_ == eIsomMemorySpan)
        clip.byteBudget = kIsomNoLimit;
    const std::optional<std::vector<ChosenChunk>> chosen = ChooseClip(tracks_, clip, limits_.seconds);
    if (!chosen)
        return kFailed;
    // The index must describe this file alone, so it is emptied before the chosen chunks are
    // appended. The chunks themselves stay in memory and can be part of a later clip.
    for (TIsomTrack& track : tracks_)
        track.index.Clear();
    for (const auto& [track, chunk] : *chosen) {
        // Each sample also costs four bytes in the size table: 8000 bytes in 10 samples count as
        // 8040.
        const uint64_t bytes = chunk->data.size() + chunk->sizes.size() * sizeof(uint32_t);
        if (!file_.Admit(tracks_, chunk->first, chunk->last, bytes))
            return kIsomErrFileFull;
        if (!file_.Append(*track, *chunk))
            return kIsomErrWrite;
    }
    return kOk;
}

// Whatever went wrong with the chunks, those that are in the file get their index.
Result IsomWriter::CompleteFile(Result chunksWritten)
{
    // Set before Complete, which is given movie_ to describe the file.
    movie_.createdAt = file_.CreatedAt();
    const Result completed = file_.Complete(tracks_, movie_);
    return Failed(chunksWritten) ? chunksWritten : completed;
}

Result IsomWriter::Finish(const char* finalName)
{
    if (!file_.IsOpen())
        return ReopenAfterFailure();
    Result result = CompleteFile(InMemory() ? WriteClip() : WriteOpenChunks());
    // Renamed after completion and before BeginFile, while file_ still has the finished file's
    // name.
    if (!Failed(result) && finalName && *finalName && RenamePath(file_.Name(), finalName) != FileStatus::Ok)
        result = kIsomErrWrite;
    // Runs even after an error, so that recording can go on. The earlier error is the one
    // returned.
    const Result begun = BeginFile();
    return Failed(result) ? result : begun;
}

Result IsomWriter::Close()
{
    // No clip is written here: what the ring holds is lost unless Finish was called first. Having
    // no samples is thus a normal end and not an error.
    const Result result = file_.IsOpen() ? CompleteFile(InMemory() ? kOk : WriteOpenChunks()) : kOk;
    return result == kIsomErrNoSamples ? kOk : result;
}

Result Isom_Create(HIsom* handle, TIsomCreateParam* param)
{
    // Cleared before any check, so that every failure leaves the caller with a null handle.
    if (handle)
        *handle = nullptr;
    if (!handle || !param)
        return kErrNullArgument;
    if (!IsSupportedVersion(param->version))
        return kErrBadVersion;
    if (param->mode == kUnsupportedMode)
        return kIsomErrMode;
    if (!param->language || !param->directory || !param->prefix)
        return kErrNullArgument;
    if (param->kind < eIsomFile || param->kind > eIsomMemorySpan)
        return kErrBadArgument;
    if (param->kind == eIsomMemorySpan)
        param->sizeLimit = kIsomNoLimit;
    return CatchOutOfMemory([&] {
        auto writer = std::make_unique<IsomWriter>(*param);
        const Result result = writer->BeginFile();
        // Released to the caller on success alone; otherwise the unique_ptr destroys the writer,
        // also when BeginFile throws.
        if (!Failed(result))
            *handle = writer.release();
        return result;
    });
}

Result Isom_SetOption(HIsom handle, IsomOption option, const void* value)
{
    // Just these two options are read through the pointer unchecked. SetFileName refuses null
    // itself, and GrowSizeLimit takes no value.
    if (!handle || (!value && (option == IsomOption::Clip || option == IsomOption::SizeLimit)))
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        switch (option) {
        case IsomOption::FileName: return handle->SetFileName(static_cast<const char*>(value));
        case IsomOption::Clip: return handle->SetClip(*static_cast<const IsomClip*>(value));
        case IsomOption::GrowSizeLimit: handle->GrowSizeLimit(); break;
        case IsomOption::SizeLimit: handle->SetSizeLimit(*static_cast<const uint32_t*>(value)); break;
        default: break;
        }
        return kOk;
    });
}

Result Isom_AddTrack(HIsom handle, ByteView packet)
{
    return handle && packet.data() ? CatchOutOfMemory([&] { return handle->AddTrack(packet); }) : kErrNullArgument;
}

Result Isom_WriteSample(HIsom handle, ByteSpan packet, uint32_t* projectedSize)
{
    if (!handle || !packet.data())
        return kErrNullArgument;
    return CatchOutOfMemory([&] { return handle->WriteSample(packet, projectedSize); });
}

Result Isom_GetUnwrittenSize(HIsom handle, uint64_t* bytes)
{
    if (!handle || !bytes)
        return kErrNullArgument;
    *bytes = handle->UnwrittenSize();
    return kOk;
}

Result Isom_Finish(HIsom handle, const char* finalName)
{
    return handle ? CatchOutOfMemory([&] { return handle->Finish(finalName); }) : kErrNullArgument;
}

Result Isom_Release(HIsom* handle)
{
    if (!handle || !*handle)
        return kErrNullArgument;
    // The caller's handle is null from here on, and the writer is destroyed on return even if
    // closing fails, so the result cannot be followed by another try.
    const std::unique_ptr<IsomWriter> writer{std::exchange(*handle, nullptr)};
    return CatchOutOfMemory([&] { return writer->Close(); });
}

} // namespace korvane
