// The MP4 writer by itself. Real streams of every codec are in the recorder's tests.
#include "isom/test_writer.h"

#include "support/file_faults.h"
#include "support/process.h"
#include "support/recording/judge.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Words = std::vector<uint32_t>;

const Bytes kSample{1, 2, 3, 4};

// The whole of the nth box of that type behind the media; empty when there is none.
Bytes BoxOf(const std::string& path, std::string_view type, int nth = 0)
{
    const Bytes file = ReadBytes(path);
    // The media box stands behind the 28 bytes of ftyp and begins with its own length. With a
    // length of 110 the search starts at 138, so sample bytes that happen to spell a type are not
    // found.
    size_t at = 28 + ByteReader{ByteView{file}.subspan(28)}.U32BE();
    // A plain text search, which finds nested boxes as well, in file order. The nth box of a type
    // is therefore mostly that of the nth track that has one.
    for (int i = 0; i <= nth && at != std::string::npos; ++i)
        at = AsText(file).find(type, at + 1);
    if (at == std::string::npos)
        return {};
    // The length of a box stands in the four bytes before its type.
    const ByteView rest = ByteView{file}.subspan(at - 4);
    const ByteView box = ByteReader{rest}.Bytes(ByteReader{rest}.U32BE());
    return {box.begin(), box.end()};
}

// What follows the header of a full box.
Words WordsOf(const std::string& path, std::string_view type, int nth = 0)
{
    const Bytes box = BoxOf(path, type, nth);
    ByteReader in{box};
    // Length, type, and version with flags, four bytes each. A rest of fewer than four bytes at
    // the end is dropped.
    in.Skip(12);
    Words words;
    while (in.Remaining() >= 4)
        words.push_back(in.U32BE());
    return words;
}

// MPEG-4 at ten pictures a second with a key frame every four seconds, and AAC frames of 64 ms.
struct Film {
    // The huge scene change threshold keeps the encoder from adding key frames of its own, so
    // picture 0 is the one that Play may mark as key.
    const std::vector<Bytes> pictures =
        EncodeFrames("-f lavfi -i testsrc2=s=96x64:r=10 -c:v mpeg4 -g 40 -sc_threshold 1000000000", 40);
    const std::vector<Bytes> sound = AacTone(440, 16000, 1, 2);

    void AddTracks(TestWriter& writer) const
    {
        // What precedes the first group header describes the stream, and the track gets it as its
        // parameters.
        const size_t headers = AsText(pictures[0]).find(std::string_view{"\0\0\1\xB3", 4});
        ASSERT_EQ(writer.Add(kIsomMpeg4, {96, 64, 0}, ByteView{pictures[0]}.first(headers)), kOk);
        ASSERT_EQ(writer.Add(kIsomAac, {1, 16000, 0}, FromHex("14 08")), kOk);
    }

    // Stops at the first failure.
    Result Play(TestWriter& writer, uint32_t fromMs, uint32_t untilMs) const
    {
        Result result = kOk;
        // Steps of 4 ms meet both rhythms exactly, since 4 divides 100 and 64. At 4000 ms the
        // picture index is 40 % 40 = 0, the key frame again, so the pictures can repeat without
        // end. A later call can go on at the time where an earlier one ended.
        for (uint32_t ms = fromMs; ms < untilMs && result == kOk; ms += 4) {
            if (ms % 100 == 0)
                result = writer.Write(kIsomMpeg4, ms, pictures[ms / 100 % 40], ms % 4000 == 0);
            if (ms % 64 == 0 && result == kOk)
                result = writer.Write(kIsomAac, ms, sound[ms / 64 % sound.size()]);
        }
        return result;
    }
};

TEST(Isom, DescribesEachCodec)
{
    // An entry's size is given as a sum: the fixed part, 86 bytes for a picture and 36 for most
    // kinds of sound, and then what the codec adds. The end of the entry is compared byte by byte.
    const struct {
        uint32_t codec;
        const char* parameters;
        const char* entry;
        size_t entrySize;
        const char* entryEnd;
    } cases[] = {
        {kIsomJpeg, "40000000 30000000 00000000 01000000 01000000 03000000", "mp4v", 86 + 56,
         "00000038 65736473 00000000 03 80808027 0001 00 04 80808019 6C 11 014000 00027100 00027100"
         "05 80808007 00000001000103 06 80808001 02"},
        {kIsomMpeg4, "40000000 30000000 00000000", "mp4v", 86 + 44,
         "04 8080800D 20 11 014000 00027100 00027100 06 80808001 02"},
        {kIsomH263, "B0000000 90000000 0A000000 03000000", "s263", 86 + 15, "0000000F 64323633 00000000 00 0A 03"},
        {kIsomH264, "40000000 30000000 42C01E00 0002 6801 0004 6742C01E", "avc1", 86 + 25,
         "00000019 61766343 01 42C01E FF E1 0004 6742C01E 01 0002 6801"},
        {kIsomAmr, "401F0000 00000000 0000 FF81 00 04", "samr", 36 + 17,
         "0001 0010 00000000 1F400000 00000011 64616D72 00000000 00 81FF 00 04"},
        {kIsomG711, "554C4157 02000000", "ulaw", 36, "0002 0008 00000000 1F400000"},
        {kIsomG711, "00000000 01000000", "alaw", 36, "0001 0008 00000000 1F400000"},
        {kIsomG722, "C05D0000 01000000", "g722", 36 + 12, "0008 00000000 3E800000 0000000C 64373232 00005DC0"},
        {kIsomG729, "37323941 401F0000 01000000", "g729", 36 + 16, "00000010 37323961 37323941 00001F40"},
        {kIsomG729, "37323942 401F0000 01000000", "g729", 36 + 16, "00000010 37323962 37323942 00001F40"},
        {kIsomAac, "02000000 007D0000 00000000 1290", "mp4a", 36 + 51,
         "40 15 014000 00027100 00027100 05 80808002 1290 06 80808001 02"},
        {kIsomText, "00000000 00000000 40000000 10000000 01020304 05060708 FF 01 0C", "tx3g", 108,
         "01 FF 01020304 0000000000000000 00000000 0001 00 0C 05060708 00000012 66746162 0001 0000 05 5365726966"
         "0000002C 65736473 00000000 03 8080801B 0001 00 04 8080800D FE FD 014000 00027100 00027100 06 80808001 02"},
        {kIsomProperty, "ABCDEF", "prop", 11, "70726F70 ABCDEF"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.entryEnd);
        {
            // The file is read only after this block, when the writer is gone and has completed
            // it.
            TestWriter writer{"a.mp4"};
            ASSERT_EQ(writer.Add(test.codec, {}, FromHex(test.parameters)), kOk);
            ASSERT_EQ(writer.Write(test.codec, 0, kSample), kOk);
        }
        const Bytes stsd = BoxOf("a.mp4", "stsd");
        // The 16 bytes are the 12 of a full box's header and the count of entries. The first entry
        // starts there with its length, so its type is at 20.
        ASSERT_EQ(stsd.size(), 16 + test.entrySize);
        EXPECT_EQ(AsText(stsd).substr(20, 4), test.entry);
        EXPECT_TRUE(AsText(stsd).ends_with(AsText(FromHex(test.entryEnd))));
    }
}

TEST(Isom, LaysOutTheFileAndItsTime)
{
    // MP4 counts seconds from 1904, which is 2082844800 s before the Unix epoch.
    constexpr uint32_t kStart = kStreamSeconds + 2082844800;
    TestWriter writer{"a.mp4"};
    IgnoreResult(writer.Add(kIsomMpeg4, {64, 48, 0}));
    ASSERT_EQ(writer.Add(kIsomPrivate, {0, 0, 64, 48}), kOk);
    IgnoreResult(writer.Add(kIsomAac, {1, 44100, 0}, FromHex("12 08")));
    for (const uint32_t ms : {250, 350, 450, 550}) {
        IgnoreResult(writer.Write(kIsomMpeg4, ms, kSample, ms == 250 || ms == 550));
    }
    IgnoreResult(writer.Write(kIsomPrivate, 550, kSample));
    for (const uint32_t ms : {1750, 1850, 2300, 2400}) {
        // The sizes follow from the stamps, 17, 18, 23 and 24 bytes, so that each frame can be
        // told apart in the tables below.
        IgnoreResult(writer.Write(kIsomAac, ms, Bytes(ms / 100, 7)));
    }
    ASSERT_EQ(writer.Finish(), kOk);

    EXPECT_TRUE(ReadText("a.mp4").starts_with(
        AsText(FromHex("0000001C 66747970 6D703432 00010000 6D703432 33677035 69736F6D 0000006E 6D646174"))));
    EXPECT_EQ(BoxOf("a.mp4", "skip"), FromHex("00000010 736B6970 7665722E 03060000"));
    // The first sample came at 250 ms, which appears here as 250000 microseconds beside the
    // seconds.
    const Words clocks = WordsOf("a.mp4", "skip", 1);
    EXPECT_THAT(clocks, ElementsAre(FourCC("IXex"), 16, FourCC("srvt"), kStart, 250000, 16, FourCC("rect"),
                                    testing::Gt(kStart), 250000));
    const Words movie = WordsOf("a.mp4", "mvhd");
    // At 300 units a second, the sound's delay of 1500 ms is 450. Its 750 ms are 225, counting 100
    // ms for the last frame, and one unit is added on top.
    EXPECT_THAT(std::span(movie).first(4), ElementsAre(kStart, kStart, 300, 450 + 225 + 1));
    // The last word is the next free track number, after three tracks.
    EXPECT_EQ(movie.back(), 4u);

    EXPECT_THAT(WordsOf("a.mp4", "elst", 0), ElementsAre(2, 0, ~0u, 0x10000, 121, 0, 0x10000));
    // All samples have the same size, so the table is just that size and the count.
    EXPECT_THAT(WordsOf("a.mp4", "stsz", 0), ElementsAre(4, 4));
    // Two key frames, the samples 1 and 4, which were written at 250 and 550 ms.
    EXPECT_THAT(WordsOf("a.mp4", "stss", 0), ElementsAre(2, 1, 4));
    // The private track has no entry: the box ends after its count.
    EXPECT_EQ(BoxOf("a.mp4", "stsd", 1).size(), 16u);

    // The sound starts 1.5 s late, and the sample before its pause lasts until the next.
    EXPECT_THAT(WordsOf("a.mp4", "elst", 2), ElementsAre(2, 450, ~0u, 0x10000, 226, 0, 0x10000));
    // Three runs of count and duration at 44100 units a second: 100 ms are 4410, the 450 ms up to
    // the frame at 2300 are 19845, and the last two frames share a run.
    EXPECT_THAT(WordsOf("a.mp4", "stts", 2), ElementsAre(3, 1, 4410, 1, 19845, 2, 4410));
    EXPECT_THAT(std::span<const uint32_t>(WordsOf("a.mp4", "mdhd", 2)).last(3), ElementsAre(44100, 33076, 0x15C70000));
    // A leading 0 says that the sizes differ and are listed one by one.
    EXPECT_THAT(WordsOf("a.mp4", "stsz", 2), ElementsAre(0, 4, 17, 18, 23, 24));
    // The media starts at 36. Three samples of 4 bytes put the first sound chunk at 48. Its frames
    // of 17 and 18 bytes end at 83, and the other two small samples take 8, which leaves the
    // second chunk at 91.
    EXPECT_THAT(WordsOf("a.mp4", "stco", 2), ElementsAre(2, 48, 91));
    EXPECT_THAT(WordsOf("a.mp4", "stsc", 2), ElementsAre(1, 1, 2, 1));
    // Only the picture track lists key frames, so there is no second table.
    EXPECT_THAT(BoxOf("a.mp4", "stss", 1), IsEmpty());
}

TEST(Isom, TimeOnlyRunsForward)
{
    // The expected runs are their count, then pairs of samples and duration at 300 units a second.
    // A lone picture gets 100 ms, which is 30 units. Equal stamps are spread by one unit each,
    // since time may not stand still. In the third case 5500 lies behind 5800 and is placed an
    // eighth of 800 ms later, at 5900, from where 6000 is another 30 units.
    const struct {
        Words ms;
        Words runs;
    } cases[] = {
        {{5000}, {1, 1, 30}},
        {{5000, 5000, 5000}, {3, 1, 1, 1, 1, 1, 1}},
        {{5000, 5800, 5500, 6000}, {4, 1, 240, 1, 30, 1, 30, 1, 30}}, // an eighth of the last interval
        {{5000, 5800, 0}, {3, 1, 240, 1, 30, 1, 30}},
        {{0, 5000000, 5000100}, {3, 1, 1500000, 1, 30, 1, 30}},        // more microseconds than 32 bits hold
        {{5000, 5100, 5200, 9000}, {4, 1, 30, 1, 30, 1, 1140, 1, 30}}, // the last, after a pause, at the pace before it
    };
    for (const auto& test : cases) {
        {
            TestWriter writer{"a.mp4"};
            IgnoreResult(writer.Add(kIsomJpeg, {64, 48, 0, 1, 1, 3}));
            for (const uint32_t ms : test.ms)
                ASSERT_EQ(writer.Write(kIsomJpeg, ms, kSample), kOk);
        }
        EXPECT_EQ(WordsOf("a.mp4", "stts"), test.runs);
        // However the stamps jump, the samples of this single track stay in one chunk, right
        // behind the 28 bytes of ftyp and the 8 of the media box's header.
        EXPECT_THAT(WordsOf("a.mp4", "stco"), ElementsAre(1, 36));
    }
}

// However long a chunk lasts, what the writer holds back stays small.
TEST(Isom, AClockThatStandsStillDoesNotGrowAChunk)
{
    const Bytes kilobyte(1000, 7);
    for (const uint32_t codec : {kIsomAac, kIsomMpeg4}) {
        uint64_t mostHeldBack = 0;
        {
            TestWriter writer{"a.mp4"};
            ASSERT_EQ(codec == kIsomAac ? writer.Add(kIsomAac, {1, 16000, 0}, FromHex("14 08"))
                                        : writer.Add(kIsomMpeg4, {96, 64, 0}),
                      kOk);
            // All 4000 samples carry the same stamp, so a chunk can't be ended by its duration.
            // Together they are 4 MB, far above the bound below, which holds only if data is
            // written out on the way.
            for (int i = 0; i < 4000; ++i) {
                ASSERT_EQ(writer.Write(codec, 1000, kilobyte, i == 0), kOk);
                uint64_t heldBack = 0;
                IgnoreResult(Isom_GetUnwrittenSize(writer.handle, &heldBack));
                // Asked after each write, because the amount falls again whenever a chunk goes
                // out.
                mostHeldBack = std::max(mostHeldBack, heldBack);
            }
            ASSERT_EQ(writer.Finish(), kOk);
        }
        EXPECT_LT(mostHeldBack, 1200000u);
        EXPECT_EQ(Output("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 a.mp4"),
                  "4000\n");
    }
}

TEST(Isom, RefusesBadInputAndGoesOn)
{
    const Film film;
    TestWriter writer{"a.mp4"};
    EXPECT_EQ(writer.Add(kIsomPrivate, {0, 0, 1, 1}), kFailed);
    EXPECT_EQ(writer.Add(IsomTag("WHAT"), {1, 2, 3}), kFailed);
    EXPECT_EQ(writer.Add(kIsomAac, {1, 0, 0}), kFailed);
    EXPECT_EQ(writer.Add(kIsomJpeg, {64, 48}), kFailed);
    EXPECT_EQ(writer.Add(kIsomH264, {64, 48, 0}, FromHex("0001 65")), kFailed);
    // The parameter sets have their length in front: this one announces nine bytes and brings one.
    EXPECT_EQ(writer.Add(kIsomH264, {64, 48, 0}, FromHex("0009 67")), kFailed);
    film.AddTracks(writer);
    // The track's first sample has to be a key frame, for nothing before it could be decoded
    // against.
    EXPECT_EQ(writer.Write(kIsomMpeg4, 0, kSample, false), kIsomErrNeedKeyFrame);
    EXPECT_EQ(writer.Name(""), kFailed);
    ASSERT_EQ(film.Play(writer, 0, 1000), kOk);

    // The same call is refused now because the file already holds samples.
    EXPECT_EQ(writer.Name("b.mp4"), kFailed);
    EXPECT_EQ(writer.Write(kIsomMpeg4, 1000, {}), kIsomErrEmptySample);
    EXPECT_EQ(writer.Write(kIsomJpeg, 1000, kSample), kIsomErrNoTrack);
    EXPECT_EQ(Isom_AddTrack(writer.handle, writer.packet), kFailed);
    // These headers are put into the packet by hand and passed straight to Isom_WriteSample, so
    // the lengths reach it as they stand. An extra length of ~0u would wrap around if it were
    // simply added.
    for (const auto& [total, extra] : {std::pair{49u, 0u}, {43u, 0u}, {48u, 5u}, {48u, ~0u}}) {
        TIsomSampleHeader header = TestWriter::Header(kIsomMpeg4, 1000);
        header.totalLength = total;
        header.extraLength = extra;
        WriteIsomHeader(writer.packet, header);
        EXPECT_EQ(Isom_WriteSample(writer.handle, writer.packet), kErrBadArgument);
    }
    // At 16000 units a second, 31 bits last 37 hours, and the last sample would double these 20.
    EXPECT_EQ(writer.Write(kIsomAac, 20 * 3600000, kSample), kIsomErrFileFull);
    // The stretch from 1000 to 1004 ms holds one picture and no sound, and the limit turns it
    // away. Once the limit may grow, the same picture is written again from 1000 on.
    const uint32_t limit = 1000;
    EXPECT_EQ(kOk, Isom_SetOption(writer.handle, IsomOption::SizeLimit, &limit));
    EXPECT_EQ(film.Play(writer, 1000, 1004), kIsomErrFileFull);
    EXPECT_EQ(kOk, Isom_SetOption(writer.handle, IsomOption::GrowSizeLimit, nullptr));

    ASSERT_EQ(film.Play(writer, 1000, 2000), kOk);
    ASSERT_EQ(writer.Finish(), kOk);
    EXPECT_EQ(Complaints("a.mp4"), "");
    // Ten pictures from before the refusals and ten from after: nothing that was refused left a
    // sample behind.
    EXPECT_EQ(VideoFacts("a.mp4").packets, 20);
}

TEST(Isom, ChecksWhatItIsCreatedWith)
{
    const std::string longName(260, 'd');
    const struct {
        TIsomCreateParam param;
        Result result;
    } cases[] = {
        {{.version = 0x703, .directory = ".", .prefix = "a"}, kErrBadVersion},
        {{.version = 0x604, .directory = ".", .prefix = "a"}, kErrBadVersion},
        {{.mode = 1, .directory = ".", .prefix = "a"}, kIsomErrMode},
        {{.prefix = "a"}, kErrNullArgument},
        {{.directory = "missing", .prefix = "a"}, kIsomErrOpen},
        {{.directory = longName.c_str(), .prefix = "a"}, kIsomErrOpen},
        {{.directory = ".", .prefix = "a", .fileName = longName.c_str()}, kIsomErrOpen},
    };
    for (auto test : cases) {
        // The handle starts as something other than null, so the check below proves that a failed
        // Create clears it.
        HIsom handle = reinterpret_cast<HIsom>(&test);
        EXPECT_EQ(Isom_Create(&handle, &test.param), test.result);
        EXPECT_EQ(handle, nullptr);
    }
    // No failed creation may leave a file behind.
    EXPECT_THAT(FilesIn("."), IsEmpty());

    // A writer that is given its first name opens no other file.
    TestWriter writer{"named.mp4"};
    EXPECT_THAT(FilesIn("."), ElementsAre("./named.mp4"));
}

TEST(Isom, TracksOutlastFilesAndEmptyFilesVanish)
{
    {
        TestWriter writer{"empty.mp4"};
        // One slot stays free for the sound track added next. A retired track keeps its slot, so
        // the sound after that finds none.
        for (size_t slot = 1; slot < kIsomMaxTracks; ++slot)
            ASSERT_EQ(writer.Add(kIsomJpeg, {64, 48, 0, 1, 1, 3}), kOk); // each retires the one before
        IgnoreResult(writer.Add(kIsomG711, {kIsomTagALaw, 1}));
        EXPECT_EQ(writer.Add(kIsomG711, {kIsomTagALaw, 1}), kFailed);
        // A finish without samples is an error, and its file is gone from the listing below. The
        // tracks remain, so the next write needs no new Add.
        EXPECT_EQ(writer.Finish(), kIsomErrNoSamples);

        IgnoreResult(writer.Write(kIsomJpeg, 0, kSample));
        EXPECT_EQ(writer.Finish("first.mp4"), kOk);
        ASSERT_EQ(writer.Name("second.mp4"), kOk);
        IgnoreResult(writer.Write(kIsomJpeg, 100, kSample));
        IgnoreResult(writer.Write(kIsomG711, 100, kSample));
        // The name is taken by the first file, which must not be overwritten. The recording stays
        // under the name it had, second.mp4.
        EXPECT_EQ(writer.Finish("first.mp4"), kIsomErrWrite);

        // After a name that cannot be opened there is no current file, and the write below is told
        // so.
        EXPECT_EQ(writer.Name(std::string(260, 'n')), kIsomErrOpen);
        EXPECT_EQ(writer.Write(kIsomJpeg, 200, kSample), kIsomErrNoFile);
    }
    EXPECT_THAT(FilesIn("."), ElementsAre("./first.mp4", "./second.mp4"));
    // The third word is the track's number. Only the track that received a sample is in the file,
    // and it keeps the number of its slot.
    EXPECT_EQ(WordsOf("first.mp4", "tkhd")[2], 7u);
    EXPECT_THAT(BoxOf("first.mp4", "tkhd", 1), IsEmpty());
    // One sample of 4 bytes at 36, so the sound follows at 40.
    EXPECT_THAT(WordsOf("second.mp4", "stco", 0), ElementsAre(1, 36));
    EXPECT_THAT(WordsOf("second.mp4", "stco", 1), ElementsAre(1, 40));
}

TEST(Isom, PiecesMakeOneSample)
{
    for (const uint32_t join : {0, 1}) {
        {
            TestWriter writer{"a.mp4", {.joinPieces = join}};
            IgnoreResult(writer.Add(kIsomJpeg, {64, 48, 0, 1, 1, 3}));
            // Sample 1 never gets its end: joining drops it, and otherwise it counts into the next.
            for (const auto& [number, complete] : {std::pair{0u, 0u}, {0, 0}, {0, 1}, {1, 0}, {2, 1}}) {
                TIsomSampleHeader header = TestWriter::Header(kIsomJpeg, 100 * number);
                header.sampleNumber = number;
                header.complete = complete;
                ASSERT_EQ(writer.Write(header, kSample), kOk);
            }
        }
        // The sizes differ, hence the 0, and two samples remain. The last has its own 4 bytes when
        // joining, or 8 with the unfinished piece before it.
        EXPECT_THAT(WordsOf("a.mp4", "stsz"), ElementsAre(0, 2, 12, join ? 4 : 8));
    }
}

// A sender that never marks a piece complete: its sample stops growing at the bound, and the next one is written.
TEST(Isom, ASampleThatNeverEndsIsBounded)
{
    const Bytes megabyte(1 << 20, 7);
    for (const uint32_t join : {0, 1}) {
        SCOPED_TRACE(join);
        uint64_t mostHeldBack = 0;
        {
            TestWriter writer{"a.mp4", {.joinPieces = join}};
            IgnoreResult(writer.Add(kIsomJpeg, {64, 48, 0, 1, 1, 3}));
            ASSERT_EQ(writer.Write(kIsomJpeg, 0, kSample), kOk);
            TIsomSampleHeader piece = TestWriter::Header(kIsomJpeg, 100);
            piece.sampleNumber = 1;
            piece.complete = 0;
            int refused = 0;
            // Of 34 pieces of a megabyte two are refused, so the unfinished sample stops at 32 MB.
            for (int i = 0; i < 34; ++i) {
                const Result result = writer.Write(piece, megabyte);
                ASSERT_THAT(result, testing::AnyOf(kOk, kErrBadArgument));
                refused += result == kErrBadArgument;
                uint64_t heldBack = 0;
                IgnoreResult(Isom_GetUnwrittenSize(writer.handle, &heldBack));
                mostHeldBack = std::max(mostHeldBack, heldBack);
            }
            EXPECT_EQ(refused, 2);
            TIsomSampleHeader next = TestWriter::Header(kIsomJpeg, 200);
            // A new sample number ends the unfinished sample, and writing works again.
            next.sampleNumber = 2;
            ASSERT_EQ(writer.Write(next, kSample), kOk);
            ASSERT_EQ(writer.Finish(), kOk);
        }
        // The margin of 64 KB is for what is held back beside the sample.
        EXPECT_LE(mostHeldBack, kIsomMaxSampleBytes + 65536);
        // The oversized sample is dropped whether pieces are joined or not. Without joining, a
        // short unfinished piece would have counted into its successor.
        EXPECT_THAT(WordsOf("a.mp4", "stsz"), ElementsAre(4, 2)); // two samples of four bytes
    }
}

TEST(Isom, Writes3gp)
{
    const std::vector<Bytes> pictures = EncodeFrames("-f lavfi -i testsrc2=s=176x144:r=10 -c:v h263 -g 100", 20);
    Bytes speech(32);
    speech[0] = 0x3C;
    TestWriter writer{"a.3gp", {.is3gp = 1}};
    IgnoreResult(writer.Add(kIsomH263, {176, 144, 10, 0}));
    IgnoreResult(writer.Add(kIsomAmr, {8000, 0}, FromHex("0000 FF81 00 01")));
    // Over two seconds a speech frame every 20 ms makes 100, and a picture every 100 ms makes 20,
    // which are the counts checked at the end.
    for (uint32_t ms = 0; ms < 2000; ms += 20) {
        if (ms % 100 == 0) {
            IgnoreResult(writer.Write(kIsomH263, ms, pictures[ms / 100], ms == 0));
        }
        IgnoreResult(writer.Write(kIsomAmr, ms, speech));
    }
    ASSERT_EQ(writer.Finish(), kOk);
    // The brands start behind the box's length and type. The literal is split because \0 followed
    // by the digit 3 would be read as one octal escape, and its length is given because it
    // contains zero bytes.
    EXPECT_EQ(ReadText("a.3gp").substr(8, 20), std::string("3gp5\0\0\1\0"
                                                           "3gp53gp4isom",
                                                           20));
    EXPECT_EQ(Complaints("a.3gp"), "");
    EXPECT_EQ(VideoFacts("a.3gp").packets, 20);
    EXPECT_EQ(AudioFacts("a.3gp").packets, 100);
}

TEST(Isom, MemoryModesKeepTheLatestStretch)
{
    const Film film;
    // The ring starts at a key frame, and those are 4 s apart, so it can hold more than its limit
    // of 10 s. After 23 s the key frame at 12 s is old enough to start from, which leaves 11 s or
    // 110 pictures.
    const struct {
        EIsomFileKind kind;
        uint32_t playedMs;
        IsomClip clip;
        int pictures;
    } cases[] = {
        {eIsomMemorySpan, 21000, {}, 130}, // from the key frame at 8 s, since the one at 12 s is too young
        {eIsomMemoryClip, 23000, {}, 110},     {eIsomMemorySpan, 23000, {4, 7}, 40},
        {eIsomMemoryClip, 5000, {0, 5}, 6}, // the window's first half lies before the ring
        {eIsomMemoryClip, 5000, {0, 0, 1}, 6},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        TestWriter writer{"a.mp4", {.kind = test.kind, .timeLimit = 10}};
        film.AddTracks(writer);
        ASSERT_EQ(Isom_SetOption(writer.handle, IsomOption::Clip, &test.clip), kOk);
        ASSERT_EQ(film.Play(writer, 0, test.playedMs), kOk);
        ASSERT_EQ(writer.Finish(), kOk);
        EXPECT_EQ(Complaints("a.mp4"), "");
        const StreamFacts video = VideoFacts("a.mp4");
        EXPECT_EQ(video.packets, test.pictures);
        // Ten pictures a second, so the count also gives the duration.
        EXPECT_NEAR(video.seconds, test.pictures / 10.0, 0.05);
        EXPECT_NEAR(AudioFacts("a.mp4").seconds, video.seconds, 1.6); // sound is pruned by whole seconds
    }
}

TEST(Isom, ARingWithoutAByteLimitStaysBounded)
{
    // Stamps that stand still: time alone never prunes. The bound is 4 MB a second of the time limit.
    {
        const Bytes picture(10000, 7);
        TestWriter writer{"a.mp4", {.kind = eIsomMemorySpan, .timeLimit = 1}};
        IgnoreResult(writer.Add(kIsomJpeg, {64, 48, 0, 1, 1, 3}));
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(writer.Write(kIsomJpeg, 0, picture), kOk);
        ASSERT_EQ(writer.Finish(), kOk);
    }
    // Ten megabytes were written against a bound of four; the margin is for the tables.
    EXPECT_LT(ReadBytes("a.mp4").size(), (4u << 20) + 65536);

    // Pictures that stop: the sound of the last ten seconds is kept, not all since the last picture.
    const Film film;
    TestWriter writer{"a.mp4", {.kind = eIsomMemoryClip, .timeLimit = 10}};
    film.AddTracks(writer);
    ASSERT_EQ(film.Play(writer, 0, 5000), kOk);
    // 5056 is 79 * 64, the frame right after the last that Play wrote, so the sound goes on
    // without a gap.
    for (uint32_t ms = 5056; ms < 65000; ms += 64)
        ASSERT_EQ(writer.Write(kIsomAac, ms, film.sound[ms / 64 % film.sound.size()]), kOk);
    ASSERT_EQ(writer.Finish(), kOk);
    EXPECT_EQ(Complaints("a.mp4"), "");
    // The pictures ended at 5 s and the recording at about 65, so none is left in the ring and
    // their track is not in the file.
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 a.mp4"), "audio\n");
    EXPECT_NEAR(AudioFacts("a.mp4").seconds, 10, 1.1);
}

TEST(Isom, TheRingOutlastsAFinishAndKeepsItsSizeLimit)
{
    const Film film;
    TestWriter writer{"a.mp4", {.kind = eIsomMemoryClip, .sizeLimit = 100000, .timeLimit = 600}};
    film.AddTracks(writer);
    // The ring is still empty, so there is nothing to finish.
    EXPECT_EQ(writer.Finish(), kFailed);
    // The first clip reaches past the limit of 600 s and is refused when it is set. The second is
    // accepted there, and only Finish fails on it.
    const IsomClip tooLong{0, 601}, backwards{5, 1}, everything;
    EXPECT_EQ(Isom_SetOption(writer.handle, IsomOption::Clip, &tooLong), kFailed);
    IgnoreResult(film.Play(writer, 0, 59000));
    EXPECT_EQ(kOk, Isom_SetOption(writer.handle, IsomOption::Clip, &backwards));
    EXPECT_EQ(writer.Finish(), kFailed);

    EXPECT_EQ(kOk, Isom_SetOption(writer.handle, IsomOption::Clip, &everything));
    ASSERT_EQ(writer.Finish("a.mp4"), kOk);
    // The ring is not emptied by a finish, so the second file must have as many pictures as the
    // first.
    ASSERT_EQ(writer.Finish("b.mp4"), kOk);
    EXPECT_EQ(Complaints("b.mp4"), "");
    EXPECT_THAT(VideoFacts("b.mp4").packets, testing::AllOf(testing::Ge(30), VideoFacts("a.mp4").packets));
    // The size limit covers the samples in the ring; the 20000 bytes above it leave room for the
    // tables.
    EXPECT_LT(ReadBytes("b.mp4").size(), 120000u);
}

// The first failure of recording three seconds under the hook.
Result RecordUnder(const Film& film, EIsomFileKind kind, ScopedFileHook::Verdict verdict)
{
    TestWriter writer{"a.mp4", {.kind = kind}};
    film.AddTracks(writer);
    // Set after the tracks are added, so that only writes from then on are judged. It is also
    // destroyed before the writer, whose own clean-up therefore runs without it.
    const ScopedFileHook hook{[&](const FileCall& call) {
        const bool ours = call.operation == FileOperation::Write && call.path.Wide() == L"a.mp4";
        return ours ? verdict(call) : FileStatus::Ok;
    }};
    const Result played = film.Play(writer, 0, 3000);
    return played != kOk ? played : writer.Finish();
}

TEST(Isom, WhateverWriteFailsTheRecordingStaysPlayable)
{
    const Film film;
    for (const auto& [kind, diskStaysFull] :
         {std::pair{eIsomFile, false}, {eIsomFile, true}, {eIsomMemorySpan, true}}) {
        int picturesBefore = 0;
        // Each round records the same film anew and lets the next write fail, first number 0, then
        // 1, until a round has fewer writes than that.
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(testing::Message() << kind << diskStaysFull << " write " << failing);
            int writes = 0;
            // The end of what the disk already holds. On a disk that stays full, a write within
            // that range still succeeds, so lengths written earlier can be corrected, while one
            // that reaches beyond it fails.
            uint64_t stored = 36;
            const Result result = RecordUnder(film, kind, [&](const FileCall& call) {
                const int number = writes++;
                const uint64_t end = call.offset + call.size;
                if (number == failing || (diskStaysFull && number > failing && end > stored))
                    return FileStatus::DiskFull;
                stored = std::max(stored, end);
                return FileStatus::Ok;
            });
            // The write that was to fail never came, so every write has had its turn.
            if (writes <= failing)
                break;
            ASSERT_EQ(result, kIsomErrWrite);
            // If the very first write fails, nothing is worth keeping and no file remains.
            ASSERT_EQ(Exists("a.mp4"), failing > 0);
            if (failing == 0)
                continue;
            EXPECT_EQ(Complaints("a.mp4"), "");
            const int pictures = VideoFacts("a.mp4").packets;
            // A later failure may not cost more pictures than an earlier one.
            EXPECT_GE(pictures, picturesBefore);
            picturesBefore = pictures;
        }
        // Three seconds hold 30 pictures, so a failure at the last write loses none.
        EXPECT_EQ(picturesBefore, 30);
    }
}

TEST(Isom, ADeadDiskDoesNotEatTheRecording)
{
    uint64_t stored = 0;
    const auto dieAfter20k = [&](const FileCall& call) {
        // Once more than 20000 bytes are stored every write fails, even one over bytes already
        // there, so the file can't be completed. What was stored must remain, except for 2000
        // bytes at most.
        if (stored > 20000)
            return FileStatus::Failed;
        stored = call.offset + call.size;
        return FileStatus::Ok;
    };
    EXPECT_EQ(RecordUnder(Film{}, eIsomFile, dieAfter20k), kIsomErrWrite);
    EXPECT_GT(ReadBytes("a.mp4").size(), stored - 2000);
}

TEST(Isom, EndsBefore4GB)
{
    const Bytes large(8 << 20, 1), small(70000, 1);
    TestWriter writer{"a.mp4"};
    IgnoreResult(writer.Add(kIsomJpeg, {64, 48, 0, 1, 1, 3}));
    uint32_t count = 0;
    {
        const HollowWrites hollow{65536};
        // The large samples bring the file near the limit in about 500 steps, and the small ones
        // then fill what is left. The count runs on through both, so the stamps do too.
        for (const Bytes* sample : {&large, &small}) {
            Result result = kOk;
            while (count < 1000 && (result = writer.Write(kIsomJpeg, 100 * count, *sample)) == kOk)
                ++count;
            ASSERT_EQ(result, kIsomErrFileFull);
        }
        ASSERT_EQ(writer.Finish(), kOk);
    }
    // Asked of the file system, since reading the file would take 4 GB of memory.
    const uint64_t length = std::stoull(Output("stat -c %s a.mp4"));
    EXPECT_LE(length, UINT32_MAX);
    // The writer may not give up early: less than two small samples, 140000 bytes, may be left
    // unused.
    EXPECT_GT(length, UINT32_MAX - 2 * small.size());
    EXPECT_EQ(Output("ffprobe -v quiet -nofind_stream_info -show_entries stream=nb_frames -of csv=p=0 a.mp4; rm a.mp4"),
              std::to_string(count) + "\n");
}

} // namespace
} // namespace korvane::test
