// The writer behind HIsom: one MP4 or 3GP file, or a ring of them, made from setup and sample packets. One thread
// at a time uses it. Its setters may throw std::bad_alloc.
#pragma once

#include "isom/boxes.h"
#include "isom/isom.h"
#include "isom/movie_file.h"
#include "isom/ring.h"
#include "isom/track.h"

#include <string>

namespace korvane {

class IsomWriter {
public:
    // Opens no file. The directory and the prefix must not be null, because a std::string is built
    // from each; a null file name becomes an empty one.
    explicit IsomWriter(const TIsomCreateParam& param)
        : kind_{param.kind},
          is3gp_{param.is3gp != 0},
          joinPieces_{param.joinPieces != 0},
          nameStem_{std::string{param.directory} + '/' + std::string{param.prefix}.substr(0, kMaxPrefixLength)},
          firstName_{param.fileName ? param.fileName : ""},
          limits_{.seconds = param.timeLimit, .bytes = param.sizeLimit},
          clip_{.byteBudget = param.sizeLimit},
          movie_{.language = isom::PackLanguage(param.language), .mergeChunks = param.kind != eIsomMemorySpan}
    {
        // Up to this count, adding a track does not move the others, so references to them stay
        // good.
        tracks_.reserve(kIsomMaxTracks);
    }

    Result BeginFile();
    Result SetFileName(const char* name);
    Result SetClip(const IsomClip& clip);
    // Summed in 64 bits, because growing kIsomNoLimit in 32 would wrap round to 102399.
    void GrowSizeLimit() { SetSizeLimit(uint64_t{limits_.bytes} + kSizeLimitStep); }
    void SetSizeLimit(uint64_t bytes);
    Result AddTrack(ByteView packet);
    Result WriteSample(ByteSpan packet, uint32_t* projectedSize);
    uint64_t UnwrittenSize() const { return OpenChunkBytes() + isom::MaxTrailerSize(tracks_); }
    Result Finish(const char* finalName);
    Result Close();

private:
    static constexpr size_t kMaxPrefixLength = 64;
    static constexpr uint32_t kSizeLimitStep = 102400;
    static constexpr uint64_t kIndexAllowance = 40960;

    bool InMemory() const { return kind_ != eIsomFile; }
    // Allows a fixed part and a 32nd of the length for the index: 3200000 bytes written give
    // 3340960.
    uint32_t ProjectedSize() const { return isom::Saturate32(kIndexAllowance + file_.Length() + file_.Length() / 32); }
    uint64_t OpenChunkBytes() const;
    isom::TIsomTrack* FindTrack(uint32_t streamId, uint32_t codec);

    Result ReopenAfterFailure();

    Result JoinPiece(isom::TIsomTrack& track, const TIsomSampleHeader& header, ByteView payload);
    Result TakeSample(isom::TIsomTrack& track, TIsomSampleHeader& header, ByteView payload);
    bool HasRoomFor(const isom::TIsomTrack& track, const isom::Sample& sample);
    isom::ChunkEnd DecideChunkEnd(const isom::TIsomTrack& track, const isom::Sample& sample) const;
    bool EndChunk(isom::TIsomTrack& track, isom::ChunkEnd end, size_t nextBytes);

    Result WriteOpenChunks();
    Result WriteClip();
    Result CompleteFile(Result chunksWritten);

    const EIsomFileKind kind_;
    const bool is3gp_;
    const bool joinPieces_;
    const std::string nameStem_;
    std::string firstName_; // until it is opened
    isom::RingLimits limits_;
    // Equal seconds, as at the start, make ChooseClip skip the cut to a time window.
    IsomClip clip_;
    isom::MovieInfo movie_;

    // The order matters: pruning finds the track that a private one follows at index id - 2, so id
    // 3 looks at slot 1.
    isom::Tracks tracks_;
    // Bytes in the tracks' chunks, without each track's current one. PruneRing drops chunks until
    // this is within its bound, so a count above the real sum would cost a track its current chunk
    // too.
    uint64_t keptBytes_ = 0;
    isom::MovieFile file_;
    bool sampleTaken_ = false; // since the file was begun
};

} // namespace korvane
