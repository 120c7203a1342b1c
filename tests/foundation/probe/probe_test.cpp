/*
 * Checks picture-size probing and MPEG-4 header parsing against two references: clips made by
 * ffmpeg, with ffprobe's reading of the same file as the answer, and hand-built headers with odd
 * or broken fields. Encode leaves its output in a file named clip in the working directory and
 * Ffprobe reads that file, so an Ffprobe call describes the latest Encode. The parser tests put
 * their bytes in a Headers object, which owns the bit reader, and call Parse first where sequence
 * and layer headers stand before the pictures. The probe tests also cut good input short, to see
 * that a part gives the right answer or none.
 */
#include "foundation/probe/frame_probe.h"
#include "foundation/probe/h263_header.h"
#include "foundation/probe/headers.h"
#include "foundation/probe/mp4v_syntax.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using enum FrameProbeType;

// "WIDTHxHEIGHT"; empty on failure.
std::string Probe(FrameProbeType type, const Bytes& frame)
{
    // An absent size becomes the empty string, so one string comparison covers both a wrong size
    // and a refusal.
    const auto size = ProbePictureSize(type, frame);
    return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "";
}

Bytes Encode(const std::string& size, const std::string& arguments)
{
    // The name clip has no extension to tell ffmpeg the format, so arguments has to carry a -f
    // option. Without -y a second call would not overwrite the file of the first.
    Output("ffmpeg -v error -y -f lavfi -i testsrc2,scale=" + size + " " + arguments + " clip");
    return ReadBytes("clip");
}

std::string Ffprobe(const std::string& arguments)
{
    // With p=0 and s=x a row holds bare values joined by x, as in 641x481. Deleting the line ends
    // joins the rows too, so the picture types of ten frames come back as one string such as
    // IPPPIPPPIP.
    return Output("ffprobe -v error -of csv=p=0:s=x " + arguments + " clip | tr -d '\\n'");
}

struct Headers {
    // The bytes are copied into data before reader gets their address, so a caller may pass a
    // temporary.
    explicit Headers(const Bytes& bytes) : data(bytes)
    {
        const TGBEngineOptions options;
        // EXPECT and not ASSERT, since ASSERT returns from the function it stands in, which does
        // not compile in a constructor.
        EXPECT_EQ(kOk, GBEngine_Initial(&reader, &options));
        EXPECT_EQ(kOk, GBEngine_SetBuffer(reader, data.data(), data.size()));
        EXPECT_EQ(kOk, GBEngine_Start(reader));
    }
    ~Headers() { IgnoreResult(GBEngine_Release(&reader)); }

    Result Parse()
    {
        // The layer header follows the sequence header in the stream, so the calls can't be
        // swapped. When the first fails, its result is passed on and layer keeps its initial
        // values.
        const Result result = Mp4VHeader_ParseVOS(reader, &sequence);
        return Failed(result) ? result : Mp4VHeader_ParseVOL(reader, &layer);
    }

    Bytes data;
    HGBEngine reader = nullptr;
    TMp4VObjectSequence sequence;
    TMp4VObjectLayer layer;
};

TEST(Probe, AgreesWithFfprobeAndNeverGuessesFromACutHeader)
{
    // Sizes such as 641x481, 175x121 and 718x484 are not whole macroblocks, so a probe that
    // reported the coded size would be caught. 1920x1080 is likewise coded as 1088 rows and
    // cropped.
    const struct {
        FrameProbeType type;
        const char *size, *format, *arguments;
    } cases[] = {
        {Jpeg, "641x481", "mjpeg", ""},
        {H263, "128x96", "h263", ""},
        {H263, "704x576", "h263", ""},
        {Mpeg4, "175x121", "m4v", "-aspect 7:3"},
        {Mpeg4, "720x480", "m4v", "-flags +ildct -r 30000/1001"},
        {H264, "704x576", "h264", "-profile:v baseline"},
        {H264, "1920x1080", "h264", "-profile:v high -x264-params cqm=jvt"},
        {H264, "718x484", "h264", "-profile:v main -flags +ildct"},
    };
    for (const auto& c : cases) {
        const Bytes frame = Encode(c.size, std::string{c.arguments} + " -frames:v 1 -f " + c.format);
        const std::string expected = Ffprobe(std::string{"-show_entries stream=width,height -f "} + c.format);
        // Makes sure the clip really has the requested size before the probe is judged by it.
        ASSERT_EQ(expected, c.size);
        EXPECT_EQ(Probe(c.type, frame), expected);
        // A cut may fall before the size is complete, giving an empty string, or after it, giving
        // the full answer; a third result would be a guess. The frame needs at least 399 bytes for
        // these iterators to stay inside it.
        for (int length = 0; length < 400; ++length) {
            const std::string cut = Probe(c.type, {frame.begin(), frame.begin() + length});
            EXPECT_TRUE(cut.empty() || cut == expected) << c.size << " cut to " << length << " gave " << cut;
        }
    }
}

TEST(Probe, OnlyAJpegThatRunsToItsEndMarkerIsWhole)
{
    const Bytes picture = Encode("64x48", "-frames:v 1 -f mjpeg");
    ASSERT_TRUE(IsWholeJpeg(picture));
    // Two bytes after the end marker are tolerated, while the loop below shows that losing even
    // the last byte of the picture is not.
    Bytes padded = picture;
    padded.insert(padded.end(), {'\r', '\n'});
    EXPECT_TRUE(IsWholeJpeg(padded));
    for (size_t length = 0; length < picture.size(); ++length)
        EXPECT_FALSE(IsWholeJpeg({picture.begin(), picture.begin() + length})) << "cut to " << length;
    // Start and end markers with no scan between them are not a picture, and a scan without an end
    // marker is not whole. The third string has a stuffed FF00, a restart marker FFD0 and a fill
    // byte before FFD9 in its scan data, none of which may be taken for the end or for damage.
    EXPECT_FALSE(IsWholeJpeg(FromHex("FFD8 FFD9")));
    EXPECT_FALSE(IsWholeJpeg(FromHex("FFD8 FFDA 0008 01 01 00 00 3F 00 12 34")));
    EXPECT_TRUE(IsWholeJpeg(FromHex("FFD8 FFDA 0008 01 01 00 00 3F 00 12 FF00 FFD0 34 FFFF FFD9")));
}

// Exponential Golomb code: value + 1 in binary, after one zero fewer than it has digits. For 4
// that is 5, or 101, with two zeros in front: 00101.
BitString Golomb(uint64_t value)
{
    return BitString{}.Put(std::bit_width(value + 1) - 1, 0).Put(std::bit_width(value + 1), value + 1);
}

// 120 x 68 macroblocks. The long order offset needs emulation prevention.
Bytes ParameterSet(uint32_t profile, uint32_t chromaFormat, uint64_t cropBottom, const char* next = "")
{
    // The fields follow the order of an H.264 sequence parameter set, so one Put too many or too
    // few shifts all that come after it.
    BitString bits;
    constexpr uint32_t kChroma444 = 3; // which adds a flag for separate planes and four scaling lists
    bits.Put(8, profile).Put(16, 40).Put(Golomb(0)).Put(Golomb(chromaFormat));
    if (chromaFormat == kChroma444)
        bits.Put(1, 0);
    // Two Golomb zeros for the bit depths and a clear flag, then the flag that says scaling lists
    // follow.
    bits.Put(3, 0b110).Put(1, 1);
    // Eight presence flags in all. Golomb(16) is the signed value -8, which takes the starting
    // scale of 8 to 0 and so ends the first list. Six lists are absent, and the last is followed
    // by 64 one-bit zero deltas.
    bits.Put(1, 1).Put(Golomb(16)).Put(6, 0).Put(1, 1); // a scaling list that stops at once, and a whole one
    bits.Put(64, ~uint64_t{0});
    if (chromaFormat == kChroma444)
        bits.Put(4, 0);
    // Picture order count type 1 brings a cycle of offsets. The one offset here is coded as 2^30 -
    // 1, so its code has 30 leading zeros and 30 more after the one bit, enough for runs of zero
    // bytes.
    bits.Put(Golomb(0)).Put(Golomb(1)).Put(3, 0b011).Put(Golomb(1)).Put(Golomb((1 << 30) - 1));
    // Width and height are stored less one: 119 gives 120 * 16 = 1920 and 67 gives 68 * 16 = 1088.
    // The last two bits are a clear flag and the stop bit.
    bits.Put(Golomb(1)).Put(1, 0).Put(Golomb(119)).Put(Golomb(67)).Put(6, 0b111111).Put(Golomb(cropBottom)).Put(2, 1);
    Bytes unit = FromHex("00 00 00 01 67");
    // A byte of 0 to 3 after two zero bytes would look like a start code or an escape, so a 3 goes
    // in between. The five bytes already in unit make the look two bytes back valid from the first
    // pass.
    for (const uint8_t byte : bits.Data()) {
        if (byte <= 3 && unit.back() == 0 && unit[unit.size() - 2] == 0)
            unit.push_back(3);
        unit.push_back(byte);
    }
    // Appended without escaping, so that next can hold a start code of its own.
    for (const uint8_t byte : FromHex(next))
        unit.push_back(byte);
    return unit;
}

TEST(Probe, ReadsOddHeadersAndRefusesLyingOnes)
{
    // The JPEG rows try a fill byte, a size that comes after the scan header, a missing FF and a
    // segment length of 0, which is less than the length field itself. In the H.264 rows a crop of
    // 4 counts pairs of rows at chroma format 1, so 1088 - 8 = 1080, and single rows at 2 and 3,
    // so 1084. A crop of 544 pairs leaves no rows, and 2^33 does not fit in 32 bits.
    const struct {
        FrameProbeType type;
        Bytes frame;
        const char* expected;
    } cases[] = {
        {Jpeg, FromHex("FFD8 FFFF FFE0 0004 FF00 FFC0 0011 08 01E0 0280"), "640x480"},
        {Jpeg, FromHex("FFD8 FFC2 0007 08 01E0 0280 FFDA 0002 FFC0 0011 08 01E0 0280"), ""},
        {Jpeg, FromHex("FFD8 00E0 0002 FFC0 0011 08 01E0 0280"), ""},
        {Jpeg, FromHex("FFD8 FFE0 0000 FFC0 0011 08 01E0 0280"), ""},
        {H263, FromHex("55 00 00 80 02 08 05"), "176x144"},
        {H263, FromHex("00 00 80 00 08 05"), ""},
        {H263, FromHex("00 00 80 02 18 05"), ""},
        {H263Custom, CustomH263Header(1, -1).Data(), "176x120"},
        {H263Custom, CustomH263Header(6, 2).Data(), "320x240"},
        {H263Custom, CustomH263Header(7, 5).Data(), "640x240"},
        {H263Custom, CustomH263Header(7, 6).Data(), ""},
        {H263Custom, CustomH263Header(7, -1).Data(), ""},
        {H263Custom, CustomH263Header(0, 0).Data(), ""},
        {Mpeg4, BitString{}.Put(8, 0x7F).Put(LayerHeader({{"vbv", 1}, {"fixedRate", 1}, {"resolution", 1}})).Data(),
         "176x144"},
        {Mpeg4, LayerHeader({{"aspect", 0}}).Data(), ""},
        {Mpeg4, LayerHeader({{"widthMarker", 0}}).Data(), ""},
        {H264, ParameterSet(100, 1, 4), "1920x1080"},
        {H264, ParameterSet(100, 2, 4), "1920x1084"},
        {H264, ParameterSet(100, 3, 4), "1920x1084"},
        {H264, ParameterSet(110, 1, 4), ""},
        {H264, ParameterSet(100, 4, 4), ""},
        {H264, ParameterSet(100, 1, 544), ""},
        {H264, ParameterSet(100, 1, uint64_t{1} << 33), ""},
        {H264, ParameterSet(100, 1, 4, "00 00 01 26"), ""},
        {FrameProbeType{6}, FromHex("FFD8"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe(c.type, c.frame), c.expected) << "case " << &c - cases;
}

// A layer that says 0, as 8192 reads in its 13-bit fields, has no size at all; one that cannot be read may be damaged.
TEST(Probe, TellsAPictureOfNoSizeFromAnUnreadableHeader)
{
    for (const char* field : {"width", "height"}) {
        const Bytes layer = LayerHeader({{field, 0}}).Data();
        EXPECT_EQ(Probe(Mpeg4, layer), "") << field;
        EXPECT_TRUE(HasEmptyPictureSize(Mpeg4, layer)) << field;
        // Without its last 8 bytes the same layer is unreadable, which must not be reported as an
        // empty picture.
        EXPECT_FALSE(HasEmptyPictureSize(Mpeg4, {layer.begin(), layer.end() - 8})) << field;
        EXPECT_FALSE(HasEmptyPictureSize(H263, layer)) << field;
    }
    EXPECT_FALSE(HasEmptyPictureSize(Mpeg4, LayerHeader().Data()));
    // A zero width in front of a broken marker counts as damage, not as a picture of no size.
    EXPECT_FALSE(HasEmptyPictureSize(Mpeg4, LayerHeader({{"width", 0}, {"widthMarker", 0}}).Data()));
}

TEST(Mp4VHeader, GivesFfprobesSizeAndFrameTypes)
{
    for (const char* arguments : {"-r 30000/1001", "-r 1 -ps 200 -data_partitioning 1"}) {
        Headers in{Encode("200x120", std::string{arguments} + " -g 4 -frames:v 10 -f m4v")};
        EXPECT_TRUE(Mp4VHeader_IsVOS(in.reader));
        ASSERT_EQ(in.Parse(), kOk);
        EXPECT_EQ(std::pair(in.layer.width, in.layer.height), std::pair(200u, 120u));
        // A rate of 30000/1001 counts time in 30000ths, and 29999 needs 15 bits. At one frame a
        // second there is a single tick and nothing to store. Data partitioning tells the two runs
        // apart here.
        EXPECT_EQ(in.layer.timeIncrementBits, in.layer.dataPartitioned ? 0u : 15u);

        std::string types;
        // Plane headers can't be read without these two values from the layer, so the caller fills
        // them in before parsing.
        TMp4VObjectPlane plane{.timeIncrementBits = in.layer.timeIncrementBits,
                               .quantPrecision = in.layer.quantPrecision};
        // ParseGOV returns kOk with or without a group header and has to write group on each pass;
        // a true left over from an intra frame would fail the check on the next predicted one. A
        // plane header can end inside a byte, hence the alignment before the next search.
        for (bool group = false; Mp4VHeader_FindGOVOrVOP(in.reader) == kOk;
             IgnoreResult(GBEngine_ByteAlign(in.reader))) {
            ASSERT_EQ(Mp4VHeader_ParseGOV(in.reader, &group), kOk);
            ASSERT_EQ(Mp4VHeader_ParseVOP(in.reader, &plane), kOk);
            EXPECT_TRUE(plane.present && plane.coded);
            EXPECT_EQ(group, plane.codingType == VopType::Intra);
            // Relies on Intra, Predicted and Bidirectional having the values 0, 1 and 2.
            types += "IPB"[static_cast<int>(plane.codingType)];
        }
        EXPECT_EQ(types, Ffprobe("-show_entries frame=pict_type -f m4v"));
    }
}

TEST(Mp4VHeader, ReadsShortHeaderPictures)
{
    Headers in{Encode("176x144", "-g 3 -frames:v 7 -f h263")};
    ASSERT_EQ(in.Parse(), kOk);
    EXPECT_TRUE(in.layer.shortHeader);
    std::string types;
    do {
        TMp4VShortHeader header;
        // The start code is 22 bits long, so the 32 bits shown lose their lower 10. The check
        // comes before the first skip, so a picture at the current position is not missed.
        if (GBEngine_ShowBits(in.reader) >> 10 == kH263PictureStartCode) {
            ASSERT_EQ(Mp4VHeader_ParseShortHeader(in.reader, &header), kOk);
            EXPECT_EQ(header.sourceFormat, 2u);
            types += "IP"[static_cast<int>(header.codingType)];
            EXPECT_EQ(kOk, GBEngine_ByteAlign(in.reader));
        }
    } while (GBEngine_SkipBytes(in.reader, 1) == kOk);
    EXPECT_EQ(types, Ffprobe("-show_entries frame=pict_type -f h263"));
}

TEST(Mp4VHeader, AcceptsOnlyTheSimpleProfile)
{
    // Refusals come in three kinds: a missing marker, an empty picture and the general failure.
    // Give each row at least one override, because the failure message reads the first one.
    const std::pair<Overrides, Result> cases[] = {
        {{{"verid", 2}, {"quarterSample", 1}, {"aspect", 15}, {"vbv", 1}, {"fixedRate", 1}}, kOk},
        {{{"widthMarker", 0}}, kErrMissingMarker},
        {{{"verid", 3}}, kFailed},
        {{{"aspect", 6}}, kFailed},
        {{{"chroma", 2}}, kFailed},
        {{{"shape", 1}}, kFailed},
        {{{"resolution", 0}}, kFailed},
        {{{"fixedRate", 1}, {"fixedIncrement", 0}}, kFailed},
        {{{"height", 0}}, kErrEmptyPicture},
        {{{"interlaced", 1}}, kFailed},
        {{{"obmcDisable", 0}}, kFailed},
        {{{"sprite", 1}}, kFailed},
        {{{"not8Bit", 1}}, kFailed},
        {{{"quantType", 1}}, kFailed},
        {{{"complexityDisable", 0}}, kFailed},
        {{{"verid", 2}, {"newpred", 1}}, kFailed},
        {{{"verid", 2}, {"reducedResolution", 1}}, kFailed},
        {{{"scalability", 1}}, kFailed},
    };
    for (const auto& [overrides, expected] : cases)
        EXPECT_EQ(Headers{SequenceHeader().Put(LayerHeader(overrides)).Data()}.Parse(), expected)
            << overrides.begin()->first;
}

TEST(Mp4VHeader, ACutHeaderFailsButUserDataMayEndAConfiguration)
{
    const Bytes whole = SequenceHeader("text").Put(LayerHeader()).Data();
    // Starts with an empty buffer, which the Headers constructor also expects the reader to
    // accept, and ends two bytes short of the whole. The extra parentheses keep the comma inside
    // the braces from splitting the macro's arguments.
    for (auto end = whole.begin(); end < whole.end() - 1; ++end)
        EXPECT_EQ((Headers{{whole.begin(), end}}.Parse()), kFailed) << end - whole.begin();
    EXPECT_EQ(Headers{BitString{whole}.Put(32, 0x1B2).Text("camera").Data()}.Parse(), kOk);

    // Two user data sections of 5 and 6 bytes, then a plane. Reading has to stop in front of the
    // plane's start code, at byte 11.
    const Bytes sections = FromHex("000001B2 41 000001B2 42 43 000001B6 5F FF");
    BitReader in{sections};
    TVideoDecUserData discarded;
    EXPECT_TRUE(mp4v::ReadUserData(in, discarded));
    EXPECT_EQ(in.BitPosition(), 11u * 8);
}

TEST(Mp4VHeader, GroupAndPlaneHeadersGiveEachResult)
{
    const auto group = [](uint32_t marker) {
        return BitString{}.Put(32, 0x1B3).Put(5, 1).Put(6, 2).Put(1, marker).Put(6, 3).Put(2, 0).Stuff();
    };
    const struct {
        BitString bits;
        Result result;
        bool present;
    } groups[] = {{group(1), kOk, true}, {group(0), kErrMissingMarker, true}, {BitString{}.Put(32, 0x1B6), kOk, false}};
    for (const auto& [bits, result, present] : groups) {
        Headers in{bits.Data()};
        // Starts as the opposite of the expected value, so the check fails if the parser leaves it
        // unwritten. A group with a broken marker still counts as found.
        bool found = !present;
        EXPECT_EQ(Mp4VHeader_ParseGOV(in.reader, &found), result);
        EXPECT_EQ(found, present);
    }

    // One second and an increment of 9 in 4 bits; at a resolution of 1, one zero bit or none.
    const auto plane = [](uint32_t type, uint32_t firstMarker, uint32_t secondMarker, uint32_t coded,
                          int increment = 4) {
        BitString bits;
        // The bits 10 stand for one elapsed second: a one for the second, then the zero that ends
        // the count.
        bits.Put(32, 0x1B6).Put(2, type).Put(2, 0b10).Put(1, firstMarker);
        if (increment > 0)
            bits.Put(increment, increment == 1 ? 0 : 9);
        return bits.Put(1, secondMarker).Put(1, coded).Put(1 + 3 + 5 + 3, 0);
    };
    using enum VopType;
    // A plane that is not coded comes back as Predicted even if its type bits say intra. On a
    // failure the type already read stays visible and coded is false. With 0 increment bits, a
    // zero where the second marker should be is passed over, so both of the last two rows succeed.
    const struct {
        BitString bits;
        uint32_t incrementBits;
        Result result;
        VopType type;
        bool coded;
    } planes[] = {
        {plane(0, 1, 1, 1), 4, kOk, Intra, true},
        {plane(1, 1, 1, 1), 4, kOk, Predicted, true},
        {plane(2, 1, 1, 1), 4, kOk, Bidirectional, true},
        {plane(0, 1, 1, 0), 4, kOk, Predicted, false},
        {plane(3, 1, 1, 1), 4, kFailed, Sprite, false},
        {plane(0, 0, 1, 1), 4, kErrMissingMarker, Intra, false},
        {plane(0, 1, 0, 1), 4, kErrMissingMarker, Intra, false},
        {plane(0, 1, 1, 1, 1), 0, kOk, Intra, true},
        {plane(0, 1, 1, 1, 0), 0, kOk, Intra, true},
    };
    for (const auto& c : planes) {
        Headers in{c.bits.Data()};
        TMp4VObjectPlane parsed{.timeIncrementBits = c.incrementBits, .quantPrecision = 5};
        EXPECT_EQ(Mp4VHeader_ParseVOP(in.reader, &parsed), c.result) << &c - planes;
        EXPECT_TRUE(parsed.present);
        EXPECT_EQ(parsed.codingType, c.type) << &c - planes;
        EXPECT_EQ(parsed.coded, c.coded) << &c - planes;
    }

    // The header has 55 bits in 7 bytes. Five bytes keep 40 bits, and the increment takes bits 37
    // to 40 counted from 0, so the cut falls before its last bit.
    const Bytes whole = plane(1, 1, 1, 1).Data();
    TMp4VObjectPlane parsed{.timeIncrementBits = 4, .quantPrecision = 5};
    EXPECT_EQ(Mp4VHeader_ParseVOP(Headers{{whole.begin(), whole.end() - 2}}.reader, &parsed), kFailed);
    // The same parsed object is used again, so present has to be cleared by this call, which finds
    // a group header instead of a plane and still succeeds.
    EXPECT_EQ(Mp4VHeader_ParseVOP(Headers{FromHex("000001B3")}.reader, &parsed), kOk);
    EXPECT_FALSE(parsed.present);
}

} // namespace
} // namespace korvane::test
