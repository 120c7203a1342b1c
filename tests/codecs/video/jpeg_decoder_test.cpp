/*
 * Edits the bytes of small JPEGs made by cjpeg and checks what the decoder skips, refuses,
 * conceals and reports. Most tests find a marker, then overwrite, insert or remove bytes there and
 * compare with the decode of the untouched file. The offsets in the patches count from the first
 * byte of the marker, so its segment starts at 4, behind marker and length.
 */
#include "codecs/video/clips.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// 4 x 3 MCUs in 4:2:0.
constexpr PictureSize kSize{64, 48};

Bytes Cjpeg(const std::string& arguments = {}, const std::string& pattern = "testsrc2")
{
    return ReadBytes(Generated("cjpeg", "ffmpeg -v error -f lavfi -i " + pattern +
                                            "=s=64x48 -frames:v 1 -f image2pipe -c:v ppm - | cjpeg " + arguments +
                                            " >$OUT"));
}

// Overwrites as many bytes as `hex` spells, so the length of the picture and the segment lengths
// stay right.
Bytes Patched(const Bytes& picture, const char* marker, size_t offset, const char* hex)
{
    return Spliced(picture, Find(picture, marker) + offset, FromHex(hex).size(), FromHex(hex));
}

Bytes Inserted(const Bytes& picture, const char* marker, const char* hex)
{
    return Spliced(picture, Find(picture, marker), 0, FromHex(hex));
}

TEST(JpegDecoder, PassesOverWhatValidFilesMayHold)
{
    const Bytes plain = Cjpeg("-restart 2B");
    // Bytes before the start marker; segments whose contents look like markers and must be skipped
    // by their length; fill bytes of FF before markers, and a stray RST5 before the end; no
    // application segment at all. Two MCUs an interval make six intervals, so RST0 to RST4 are the
    // markers in use.
    const Bytes cases[] = {
        Inserted(plain, "FFD8", "00 FF 12"),
        Inserted(plain, "FFDB", "FFFE 0006 FF00 FFD9  FFE5 0006 FF00 FFDA"),
        Inserted(Inserted(Inserted(plain, "FFC0", "FFFF"), "FFD1", "FF"), "FFD9", "0000 FFD5 FF"),
        Spliced(plain, 2, Find(plain, "FFDB") - 2, {}),
    };
    const auto expected = DecodeAll(Codec::Jpeg, plain);
    for (const Bytes& picture : cases) {
        AnyDecoder decoder{Codec::Jpeg, kSize};
        ASSERT_EQ(decoder.Decode(picture), kOk) << "case " << &picture - cases;
        // Leading and trailing extras count as consumed, so that a following picture would start
        // at the right byte.
        EXPECT_EQ(decoder.BytesConsumed(), picture.size());
        EXPECT_TRUE(decoder.Packed() == expected[0]) << "case " << &picture - cases;
    }
}

TEST(JpegDecoder, RefusesWhatItCannotDecode)
{
    const Bytes plain = Cjpeg(), restarts = Cjpeg("-restart 6B");
    // In FFC0, 4 is the precision, 5 the height, and from 10 on come three bytes for each
    // component: number, factors, quantiser table. In FFC4, 5 counts the codes of one bit, of
    // which there can be two and not three. The last case blanks the one restart marker and
    // appends a whole picture, whose own RST0 must not stand in for it.
    const std::pair<const char*, Bytes> cases[] = {
        {"progressive", Cjpeg("-progressive")},
        {"arithmetic", Cjpeg("-arithmetic")},
        {"4:4:0", Cjpeg("-sample 1x2")},
        {"4:1:1", Cjpeg("-sample 4x1")},
        {"factors of 4", Patched(plain, "FFC0", 10, "01 44 00 02 22 01 03 22 01")},
        {"factor of 0", Patched(plain, "FFC0", 14, "01")},
        {"12 bits", Patched(plain, "FFC0", 4, "0C")},
        {"no height", Patched(plain, "FFC0", 5, "0000")},
        {"quantiser table 4", Patched(plain, "FFC0", 12, "04")},
        {"16-bit quantisers", Patched(plain, "FFDB", 4, "10")},
        {"no Huffman tables", Spliced(plain, Find(plain, "FFC4"), Find(plain, "FFDA") - Find(plain, "FFC4"), {})},
        {"too many codes", Patched(plain, "FFC4", 5, "03 01 02")},
        {"Huffman table 2", Patched(plain, "FFDA", 6, "20")},
        {"empty scan", Patched(plain, "FFDA", 4, "00")},
        {"unknown component", Patched(plain, "FFDA", 5, "09")},
        {"no end", Bytes(plain.begin(), plain.end() - 2)},
        {"next picture in place of the end", Spliced(plain, plain.size() - 2, 2, plain)},
        {"no restart marker", Spliced(Patched(restarts, "FFD0", 0, "0000"), restarts.size(), 0, restarts)},
    };
    AnyDecoder decoder{Codec::Jpeg, kSize};
    for (const auto& [name, picture] : cases) {
        // A good picture before each bad one also shows that the last refusal did no lasting harm.
        ASSERT_EQ(decoder.Decode(plain), kOk);
        EXPECT_EQ(decoder.Decode(picture), kFailed) << name;
    }
}

TEST(JpegDecoder, LostIntervalsKeepThePreviousPictureAndShiftNothing)
{
    // One MCU an interval: RST3 is followed by the first MCU of the second row, RST7 by that of the third.
    const Bytes previous = Cjpeg("", "smptebars"), whole = Cjpeg("-restart 1B");
    // Removing RST3 up to RST7 takes out MCUs 4 to 7, the whole second row. The decoder expects
    // RST3, meets RST7 and has to resume at MCU 8.
    const size_t from = Find(whole, "FFD3"), to = Find(whole, "FFD7");
    AnyDecoder decoder{Codec::Jpeg, kSize};
    ASSERT_EQ(decoder.Decode(previous), kOk);
    const Bytes before = decoder.Packed();
    ASSERT_EQ(decoder.Decode(Spliced(whole, from, to - from, {})), kOk);

    constexpr size_t kRow = 16 * 64;
    // The middle 16 lines come from the earlier picture, whose different pattern makes a mix-up
    // visible. Only luma, 3 * 1024 samples, is compared.
    Bytes expected = Spliced(DecodeAll(Codec::Jpeg, whole)[0], kRow, kRow, ByteView{before}.subspan(kRow, kRow));
    Bytes luma = decoder.Packed();
    luma.resize(3 * kRow);
    expected.resize(3 * kRow);
    EXPECT_TRUE(luma == expected);

    // A marker that points beyond the picture ends the scan.
    EXPECT_EQ(decoder.Decode(Spliced(whole, to, 2, FromHex("FFD5"))), kOk);
}

TEST(JpegDecoder, TakesTheCaptureModeFromTheFirstApplicationSegment)
{
    const Bytes plain = Cjpeg();
    const auto tagged = [&](const std::string& text, size_t at) {
        // The length of 4 is given because the string holds a zero byte. 0x0C is 12: two bytes for
        // the length field and ten for the text.
        return Spliced(plain, at, 0, AsBytes(std::string{"\xFF\xE2\0\x0C", 4} + text));
    };
    const struct {
        Bytes picture;
        uint32_t capacity, stacked, interlaced;
    } cases[] = {{tagged("FL_PG Mode", 2), 12, 1, 0},
                 {tagged("FM_IL Mode", 2), 10, 0, 1},
                 {tagged("Field Mode", 2), 10, 1, 1},
                 {tagged("FL_IL Mode", 2), 9, 0, 0},
                 {tagged("FL_IL Mode", Find(plain, "FFDB")), 20, 0, 0}};
    // User data has the size of the capacity, whether the text is shorter or longer. A capacity of
    // 9 cuts the text of 10, and in the last case another application segment comes first; both
    // leave the flags at 0.
    for (const auto& c : cases) {
        AnyDecoder decoder{Codec::Jpeg, kSize, {.userDataCapacity = c.capacity}};
        ASSERT_EQ(decoder.Decode(c.picture), kOk);
        EXPECT_EQ(decoder.UserData().size(), c.capacity);
        EXPECT_EQ(std::pair(decoder.jpegInfo.stackedFields, decoder.jpegInfo.interlaced),
                  std::pair(c.stacked, c.interlaced));
    }

    AnyDecoder weaver{Codec::Jpeg, kSize, {.fieldInterleave = true, .userDataCapacity = 10}};
    ASSERT_EQ(weaver.Decode(cases[0].picture), kOk);
    // Once woven, the fields are no longer stacked, and the info has to say so.
    EXPECT_EQ(weaver.jpegInfo.stackedFields, 0u);
    const Bytes woven = weaver.Packed(), stacked = DecodeAll(Codec::Jpeg, plain)[0];
    for (const auto& [start, width, height] : {std::tuple{0, 64, 48}, {64 * 48, 32, 24}, {64 * 60, 32, 24}}) {
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(
                std::memcmp(&woven[start + y * width], &stacked[start + (y / 2 + y % 2 * height / 2) * width], width),
                0);
    }
}

} // namespace
} // namespace korvane::test
