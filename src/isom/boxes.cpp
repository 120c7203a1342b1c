/*
 * Composes the bytes that go in front of an ISO media file's samples and those that follow them.
 * ComposeTrailer first has LayOut place the indexed tracks on a common Timeline, which the writers
 * then read but do not change. Boxes nest as C++ scopes do: a Box or Descriptor reserves its
 * length when made and fills it in when destroyed, so where a block closes decides the parent of
 * what comes next. MaxTrailerSize sizes the trailer's buffer beforehand, so its constants must
 * keep up with what the writers put out.
 */
#include "isom/boxes.h"

#include "isom/isom.h"

#include <functional>

namespace korvane::isom {
namespace {

// ISO media files count seconds from 1904. These are 66 years with 17 leap days: (66 * 365 + 17) *
// 86400.
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800;
constexpr uint32_t kFixedOne = 0x00010000; // 16.16
constexpr uint16_t kFullVolume = 0x0100;
// A media time of -1, which marks an edit that shows nothing.
constexpr uint32_t kEmptyEdit = 0xFFFFFFFF;
constexpr std::string_view kMaker = "Quenmar";
constexpr std::string_view kCompressorName = "Quenmar Inc.";

// Writes a box's header now, and its size when it goes out of scope.
class Box {
public:
    // Members are initialised in the order of their declaration, so start_ is taken before the
    // four size bytes are reserved, and the size includes them and the type. A box with nothing in
    // it thus says 8.
    Box(ByteWriter& out, uint32_t type) : out_{out}, start_{out.Position()}, size_{out.Reserve(4)} { out.U32BE(type); }
    Box(ByteWriter& out, const char (&type)[5]) : Box{out, FourCC(type)} {}
    // A full box of version 0.
    Box(ByteWriter& out, const char (&type)[5], uint32_t flags) : Box{out, type} { out.U32BE(flags); }
    // A copy would fill in the size a second time, perhaps from a later position.
    Box(const Box&) = delete;
    // Boxes that end at the same brace all measure the same end, as closing one writes into its
    // reserved bytes and leaves out_ where it is.
    ~Box() { ByteWriter{size_}.U32BE(static_cast<uint32_t>(out_.Position() - start_)); }

private:
    ByteWriter& out_;
    size_t start_;
    ByteSpan size_;
};

// Likewise for a descriptor, whose length always takes the four-byte form.
class Descriptor {
public:
    enum class Tag : uint8_t { ElementaryStream = 3, DecoderConfiguration = 4, DecoderSpecific = 5, SyncLayer = 6 };

    Descriptor(ByteWriter& out, Tag tag) : out_{out}
    {
        out.U8(static_cast<uint8_t>(tag));
        length_ = out.Reserve(4);
        // Taken after the length field: unlike a box's size, a descriptor's length leaves out its
        // own tag and length bytes.
        start_ = out.Position();
    }
    Descriptor(const Descriptor&) = delete;
    ~Descriptor()
    {
        const size_t length = out_.Position() - start_;
        ByteWriter field{length_};
        // Seven bits to a byte, with the top bit set on all but the last. A length of 300 becomes
        // 80 80 82 2C, since 300 = 2 * 128 + 44.
        for (const int shift : {21, 14, 7, 0})
            field.U8(static_cast<uint8_t>((length >> shift & 0x7F) | (shift != 0 ? 0x80 : 0)));
    }

private:
    ByteWriter& out_;
    ByteSpan length_;
    size_t start_ = 0;
};

// A track with samples, and where it lies in the movie.
struct TimedTrack {
    const TIsomTrack* track = nullptr;
    std::vector<TimeRun> runs;
    uint64_t mediaUnits = 0;
    Micros delay = 0; // after the start of the movie

    // In microseconds, so that tracks of different timescales can be compared.
    Micros End() const { return delay + Rescale(mediaUnits, track->setup.timescale, kSecond); }
    uint64_t DelayIn(uint32_t timescale) const { return Rescale(delay, kSecond, timescale); }
    uint64_t MediaIn(uint32_t timescale) const { return Rescale(mediaUnits, track->setup.timescale, timescale); }
    // Rounds each part before adding, as WriteEdits does, so that the track header's duration
    // equals that of its two edits together unless one is clamped.
    uint64_t EndIn(uint32_t timescale) const { return DelayIn(timescale) + MediaIn(timescale); }
};

struct Timeline {
    std::vector<TimedTrack> tracks;
    Micros start = UINT64_MAX;
    uint32_t timescale = 0;
    uint64_t duration = 0;
};

// Needs at least one track with an index, since max_element has nothing to point to in an empty
// list. The result points into tracks, which must outlive it and stay in place.
Timeline LayOut(const Tracks& tracks)
{
    Timeline timeline;
    for (const TIsomTrack& track : tracks) {
        if (track.index.Empty())
            continue;
        timeline.tracks.push_back({.track = &track, .runs = track.index.TimeRuns()});
        timeline.start = std::min(timeline.start, track.index.Start());
    }
    bool hasVideo = false;
    // A second pass, because no delay can be told before the earliest start is known. Tracks that
    // start at 10.0 s and 10.5 s get delays of 0 and 500000.
    for (TimedTrack& timed : timeline.tracks) {
        timed.delay = timed.track->index.Start() - timeline.start;
        // Each product is widened to 64 bits before it is formed, as count times delta could
        // overflow 32.
        for (const TimeRun& run : timed.runs)
            timed.mediaUnits += uint64_t{run.count} * run.delta;
        hasVideo |= timed.track->setup.kind == eIsomVideo;
    }
    const TimedTrack& longest = *std::ranges::max_element(timeline.tracks, {}, &TimedTrack::End);
    timeline.timescale = hasVideo ? kPictureTimescale : longest.track->setup.timescale;
    timeline.duration = longest.EndIn(timeline.timescale);
    return timeline;
}

uint32_t Since1904(uint64_t seconds)
{
    // The cast reduces modulo 2^32, which lets an offset stand for a negative number: 100 s with
    // an offset of 0xFFFFFFFF gives the same as 99 s with none.
    return static_cast<uint32_t>(seconds + kSecondsFrom1904To1970);
}

void WriteCreatedAndModified(ByteWriter& out, uint64_t seconds)
{
    out.U32BE(Since1904(seconds));
    out.U32BE(Since1904(seconds));
}

// One unit more than the media, so that rounding never cuts the last sample.
void WriteDuration(ByteWriter& out, uint64_t units)
{
    // The upper bound also fits a signed 32-bit field, and adding before clamping keeps the extra
    // unit from wrapping the result to 0.
    out.U32BE(static_cast<uint32_t>(std::min<uint64_t>(units + 1, INT32_MAX)));
}

// Three rows of three. The last column is in 2.30 format, where 0x40000000 is 1.0; x and y go out
// unchanged, so they must already be 16.16.
void WriteMatrix(ByteWriter& out, uint32_t x, uint32_t y)
{
    for (const uint32_t value : {kFixedOne, 0u, 0u, 0u, kFixedOne, 0u, x, y, 0x40000000u})
        out.U32BE(value);
}

void WriteCount(ByteWriter& out, size_t count)
{
    out.U32BE(static_cast<uint32_t>(count));
}

uint8_t StreamTypeOf(EIsomTrackKind kind)
{
    // The stream type takes the upper six bits and the lowest bit is reserved as 1: 0x11 is 4 << 2
    // | 1.
    constexpr uint8_t kVisualStream = 0x11, kAudioStream = 0x15, kTextStream = 0xFD;
    return kind == eIsomVideo ? kVisualStream : kind == eIsomAudio ? kAudioStream : kTextStream;
}

void WriteStreamDescriptor(ByteWriter& out, const TIsomTrack& track)
{
    constexpr uint32_t kDecodingBufferSize = 81920;
    constexpr uint32_t kNominalBitRate = 160000;
    constexpr uint8_t kMp4SyncLayer = 2;

    const Box esds{out, "esds", 0};
    const Descriptor stream{out, Descriptor::Tag::ElementaryStream};
    out.U16BE(static_cast<uint16_t>(track.id));
    out.U8(0);
    {
        // Closed before the sync layer is written, so that the two are siblings within the stream
        // descriptor.
        const Descriptor configuration{out, Descriptor::Tag::DecoderConfiguration};
        out.U8(track.setup.objectType);
        out.U8(StreamTypeOf(track.setup.kind));
        out.U24BE(kDecodingBufferSize);
        out.U32BE(kNominalBitRate); // maximum
        out.U32BE(kNominalBitRate); // average
        // Players reject the whole file over an empty one.
        if (!track.setup.decoderSpecific.empty()) {
            const Descriptor specific{out, Descriptor::Tag::DecoderSpecific};
            out.Bytes(track.setup.decoderSpecific);
        }
    }
    const Descriptor syncLayer{out, Descriptor::Tag::SyncLayer};
    out.U8(kMp4SyncLayer);
}

void WriteVisualFields(ByteWriter& out, const TrackSetup& setup)
{
    constexpr uint32_t kDotsPerInch = 72 * kFixedOne;
    // With the length byte in front, the name takes 32 bytes whatever its length: 1 + 12 + 19
    // here. A name of more than 31 letters would make the count of zeros wrap.
    constexpr size_t kNameField = 31;
    out.Zeros(16);
    out.U16BE(static_cast<uint16_t>(setup.width));
    out.U16BE(static_cast<uint16_t>(setup.height));
    out.U32BE(kDotsPerInch);
    out.U32BE(kDotsPerInch);
    out.Zeros(4);
    out.U16BE(1); // frames per sample
    out.U8(kCompressorName.size());
    out.Text(kCompressorName);
    out.Zeros(kNameField - kCompressorName.size());
    out.U16BE(24); // depth
    out.U16BE(0xFFFF);
}

void WriteAudioFields(ByteWriter& out, const TrackSetup& setup)
{
    out.Zeros(8);
    out.U16BE(static_cast<uint16_t>(setup.channels));
    out.U16BE(setup.sampleBits);
    out.Zeros(4);
    // The rate is 16.16, so its whole part has 16 bits: 8000 becomes 0x1F400000. The media header
    // carries the full timescale.
    out.U32BE((setup.timescale & 0xFFFF) << 16);
}

void WriteTextFields(ByteWriter& out, const TextStyle& style)
{
    constexpr std::string_view kFont = "Serif";
    out.Zeros(4); // display flags
    out.U8(style.horizontalJustification);
    out.U8(style.verticalJustification);
    out.U32BE(style.background);
    out.Zeros(8 + 4); // text box, first and last character
    out.U16BE(1);     // font
    out.U8(0);        // face
    out.U8(style.fontSize);
    out.U32BE(style.color);

    // A child of the sample entry, whose box WriteSampleDescription still holds open.
    const Box fonts{out, "ftab"};
    out.U16BE(1); // count
    out.U16BE(0); // font
    out.U8(kFont.size());
    out.Text(kFont);
}

void WriteSampleDescription(ByteWriter& out, const TIsomTrack& track)
{
    const TrackSetup& setup = track.setup;
    const Box stsd{out, "stsd", 0};
    WriteCount(out, 1);
    if (setup.kind == eIsomPrivate)
        return;
    const Box entry{out, setup.entryType};
    // For a property track these bytes are the whole body of the entry, so the fields common to
    // the other kinds must not precede them.
    if (setup.kind == eIsomProperty)
        return out.Bytes(setup.decoderSpecific);

    out.Zeros(6);
    // Counted from 1, this is the single entry that WriteDataReference writes.
    out.U16BE(1); // data reference
    if (setup.kind == eIsomVideo)
        WriteVisualFields(out, setup);
    else if (setup.kind == eIsomAudio)
        WriteAudioFields(out, setup);
    else
        WriteTextFields(out, setup.text);

    // An esds wraps the decoder-specific bytes in descriptors. Another codec box holds them bare,
    // and 0 means that the entry has none.
    if (setup.codecBox == FourCC("esds")) {
        WriteStreamDescriptor(out, track);
    } else if (setup.codecBox != 0) {
        const Box codec{out, setup.codecBox};
        out.Bytes(setup.decoderSpecific);
    }
}

void WriteTimeToSample(ByteWriter& out, const std::vector<TimeRun>& runs)
{
    const Box stts{out, "stts", 0};
    WriteCount(out, runs.size());
    for (const TimeRun& run : runs) {
        out.U32BE(run.count);
        out.U32BE(run.delta);
    }
}

// Writes a row just where the number of samples per chunk changes; it holds until the next row.
// Chunks of 5, 5, 3 and 5 samples give the rows (1, 5), (3, 3) and (4, 5), with chunks counted
// from 1. The number of rows is known last, so its field is reserved first and filled at the end.
void WriteSampleToChunk(ByteWriter& out, const std::vector<ChunkPlace>& places)
{
    const Box stsc{out, "stsc", 0};
    ByteWriter countField{out.Reserve(4)};
    size_t count = 0;
    for (size_t index = 0; index < places.size(); ++index) {
        if (index > 0 && places[index].samples == places[index - 1].samples)
            continue;
        WriteCount(out, index + 1);
        out.U32BE(places[index].samples);
        out.U32BE(1); // sample description
        ++count;
    }
    WriteCount(countField, count);
}

// Samples of one size need no table: 160, 160, 160 is written as size 160 and count 3, while 160,
// 170 gives size 0, count 2 and both sizes. There must be at least one size, as front() is read
// when no two neighbours differ.
void WriteSampleSizes(ByteWriter& out, const std::vector<uint32_t>& sizes)
{
    const bool allEqual = std::ranges::adjacent_find(sizes, std::not_equal_to{}) == sizes.end();
    const Box stsz{out, "stsz", 0};
    out.U32BE(allEqual ? sizes.front() : 0);
    WriteCount(out, sizes.size());
    if (allEqual)
        return;
    for (const uint32_t size : sizes)
        out.U32BE(size);
}

// Writes a table of 32-bit values, one for each row. The field may be a pointer to a member, which
// picks one column of a struct; by default the row is itself the value.
template <typename Rows, typename Field = std::identity>
void WriteColumn(ByteWriter& out, const char (&type)[5], const Rows& rows, Field field = {})
{
    const Box box{out, type, 0};
    WriteCount(out, rows.size());
    for (const auto& row : rows)
        out.U32BE(std::invoke(field, row));
}

void WriteSampleTable(ByteWriter& out, const TimedTrack& timed, bool mergeChunks)
{
    const SampleIndex& index = timed.track->index;
    // The sample-to-chunk table and the offsets must both come from this one list, since the first
    // refers to chunks by their position in the second.
    const std::vector<ChunkPlace> places = index.Places(mergeChunks);
    const Box stbl{out, "stbl"};
    WriteSampleDescription(out, *timed.track);
    WriteTimeToSample(out, timed.runs);
    WriteSampleToChunk(out, places);
    WriteSampleSizes(out, index.Sizes());
    WriteColumn(out, "stco", places, &ChunkPlace::offset);
    // Without this table a player takes every sample for a sync sample, so it is left out until a
    // sample that is no key frame has been taken.
    if (timed.track->hasDependentSamples)
        WriteColumn(out, "stss", index.SyncSamples());
}

void WriteHandler(ByteWriter& out, EIsomTrackKind kind)
{
    const Box hdlr{out, "hdlr", 0};
    out.Zeros(4);
    switch (kind) {
    case eIsomVideo: out.Text("vide"); break;
    case eIsomAudio: out.Text("soun"); break;
    case eIsomText: out.Text("text"); break;
    case eIsomPrivate: out.Text("quen"); break;
    case eIsomProperty: out.Text("prop"); break;
    }
    out.Zeros(12);
    out.Text(kMaker);
    out.U8(0);
}

void WriteKindHeader(ByteWriter& out, EIsomTrackKind kind)
{
    const bool video = kind == eIsomVideo;
    // All three names are arrays of five characters, so the choice between them still binds to the
    // constructor's array reference.
    const Box header{out, video ? "vmhd" : kind == eIsomAudio ? "smhd" : "nmhd", video ? 1u : 0u};
    out.Zeros(video ? 8 : 4);
}

void WriteDataReference(ByteWriter& out)
{
    // This flag says that the samples are in this very file, so the url box ends after its flags
    // and names no location.
    constexpr uint32_t kSameFile = 1;
    const Box dinf{out, "dinf"};
    const Box dref{out, "dref", 0};
    WriteCount(out, 1);
    const Box url{out, "url ", kSameFile};
}

void WriteMedia(ByteWriter& out, const TimedTrack& timed, const MovieInfo& movie)
{
    const TrackSetup& setup = timed.track->setup;
    const Box mdia{out, "mdia"};
    {
        // Its duration counts in the track's own timescale, whereas the track header and the edits
        // count in the movie's.
        const Box mdhd{out, "mdhd", 0};
        WriteCreatedAndModified(out, movie.createdAt);
        out.U32BE(setup.timescale);
        WriteDuration(out, timed.mediaUnits);
        out.U16BE(movie.language);
        out.Zeros(2);
    }
    WriteHandler(out, setup.kind);
    const Box minf{out, "minf"};
    WriteKindHeader(out, setup.kind);
    WriteDataReference(out);
    WriteSampleTable(out, timed, movie.mergeChunks);
}

void WriteTrackHeader(ByteWriter& out, const TimedTrack& timed, uint32_t timescale)
{
    constexpr uint32_t kEnabledInMovieAndPreview = 7;
    // As a signed 16-bit number this is -1; lower layers lie nearer to the viewer, so text is
    // drawn over the video's layer 0.
    constexpr uint16_t kFrontLayer = 0xFFFF;
    const TrackSetup& setup = timed.track->setup;
    const Box tkhd{out, "tkhd", kEnabledInMovieAndPreview};
    WriteCreatedAndModified(out, timed.track->index.Start() / kSecond);
    out.U32BE(timed.track->id);
    out.Zeros(4);
    WriteDuration(out, timed.EndIn(timescale));
    out.Zeros(8);
    out.U16BE(setup.kind == eIsomText ? kFrontLayer : 0);
    out.Zeros(2); // alternate group
    out.U16BE(setup.kind == eIsomAudio ? kFullVolume : 0);
    out.Zeros(2);
    WriteMatrix(out, setup.text.x, setup.text.y);
    out.U32BE((setup.width & 0xFFFF) << 16);
    out.U32BE((setup.height & 0xFFFF) << 16);
}

// An empty edit until the track starts, even one of no length, and then all its media.
void WriteEdits(ByteWriter& out, const TimedTrack& timed, uint32_t timescale)
{
    const Box edts{out, "edts"};
    const Box elst{out, "elst", 0};
    WriteCount(out, 2);
    // No unit is added here, unlike in WriteDuration, as that would move the track's start. With a
    // delay of 500000 and a movie timescale of 1000 the first edit lasts 500.
    out.U32BE(Saturate32(timed.DelayIn(timescale)));
    out.U32BE(kEmptyEdit);
    out.U32BE(kFixedOne);
    WriteDuration(out, timed.MediaIn(timescale));
    out.U32BE(0);
    out.U32BE(kFixedOne);
}

void WriteMovieHeader(ByteWriter& out, const Timeline& timeline, size_t slots)
{
    const Box mvhd{out, "mvhd", 0};
    WriteCreatedAndModified(out, timeline.start / kSecond);
    out.U32BE(timeline.timescale);
    WriteDuration(out, timeline.duration);
    out.U32BE(kFixedOne); // rate
    out.U16BE(kFullVolume);
    out.Zeros(10);
    WriteMatrix(out, 0, 0);
    out.Zeros(24);
    // Identifiers are positions in the list of tracks plus 1, and tracks without samples use them
    // up too. With three slots this is 4, even if just two tracks are written.
    WriteCount(out, slots + 1); // the next track's identifier
}

void WriteMovie(ByteWriter& out, const Timeline& timeline, size_t slots, const MovieInfo& movie)
{
    const Box moov{out, "moov"};
    WriteMovieHeader(out, timeline, slots);
    for (const TimedTrack& timed : timeline.tracks) {
        const Box trak{out, "trak"};
        WriteTrackHeader(out, timed, timeline.timescale);
        WriteEdits(out, timed, timeline.timescale);
        WriteMedia(out, timed, movie);
    }
}

// The writer's version, and the start of the recording by the server's clock and by the recorder's.
void WriteSkipBoxes(ByteWriter& out, Micros start, uint32_t clockOffset)
{
    {
        const Box skip{out, "skip"};
        out.Text("ver.");
        // The one little-endian field among these boxes.
        out.U32LE(kIsomVersion);
    }
    const Box skip{out, "skip"};
    out.Text("MERLIXex");
    for (const auto& [type, offset] : {std::pair{FourCC("srvt"), 0u}, {FourCC("rect"), clockOffset}}) {
        const Box clock{out, type};
        out.U32BE(Since1904(start / kSecond + offset));
        out.U32BE(start % kSecond);
    }
}

} // namespace

// Packs three letters into five bits each, so lower-case "eng" gives 5, 14 and 7, or 0x15C7.
// Further letters are ignored.
uint16_t PackLanguage(std::string_view letters)
{
    ByteReader in{AsBytes(letters)};
    unsigned packed = 0;
    for (int letter = 0; letter < 3; ++letter)
        packed = packed << 5 | (in.U8() & 0x1F);
    return static_cast<uint16_t>(packed);
}

std::array<uint8_t, kFileHeaderSize> ComposeFileHeader(bool is3gp)
{
    std::array<uint8_t, kFileHeaderSize> header{};
    ByteWriter out{header};
    {
        // Both variants have the same length, 8 + 4 + 4 + 12 = 28 bytes, so the mdat begins at
        // kMediaBoxOffset either way and the array is filled exactly.
        const Box ftyp{out, "ftyp"};
        out.Text(is3gp ? "3gp5" : "mp42");
        out.U32BE(is3gp ? 0x00000100 : 0x00010000);
        out.Text(is3gp ? "3gp53gp4isom" : "mp423gp5isom");
    }
    out.U32BE(0);
    out.Text("mdat");
    return header;
}

std::vector<uint8_t> ComposeTrailer(const Tracks& tracks, const MovieInfo& movie)
{
    const Timeline timeline = LayOut(tracks);
    // An upper bound, cut to the length really written at the end.
    std::vector<uint8_t> trailer(static_cast<size_t>(MaxTrailerSize(tracks)));
    ByteWriter out{trailer};
    WriteSkipBoxes(out, timeline.start, movie.clockOffset);
    WriteMovie(out, timeline, tracks.size(), movie);
    trailer.resize(out.Position());
    return trailer;
}

uint64_t MaxTrailerSize(const Tracks& tracks)
{
    // Exactly 16 + 48 for the skip boxes, 8 for moov and 108 for mvhd.
    constexpr uint64_t kMovieBoxes = 180;    // both skip boxes, moov and mvhd
    // A video track with an esds comes to 535 bytes, the widest case. A new box or a longer
    // handler name has to be added here.
    constexpr uint64_t kMaxTrackBoxes = 540; // with empty tables and no decoder-specific bytes
    uint64_t size = kMovieBoxes;
    for (const TIsomTrack& track : tracks) {
        // The sizes list complete samples only, so the 2 leaves room for one whose pieces are
        // still coming and for one more.
        size += kMaxTrackBoxes + track.setup.decoderSpecific.size() +
                track.index.TableBytesWith(track.Current().sizes.size() + 2);
    }
    return size;
}

} // namespace korvane::isom
