/*
 * Checks the packet format in both directions, through the record calls and through the typed
 * MediaFrame functions. Record supplies the field values, Compose turns them into a whole packet,
 * and Parsed reads one back, while WithRecords builds packets with extension records by hand.
 * Expected headers are spelt in hex so that a change of layout shows, and cut or altered packets
 * must be refused. The record calls fill a buffer that the caller owns and points to through
 * info.packet.
 */
#include "foundation/packet/data_packet.h"
#include "foundation/packet/media_frame.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TDataPacketInfo Record(CodecId codec, uint32_t frameCount = 1)
{
    TDataPacketInfo info;
    info.codec = codec;
    info.frameCount = frameCount;
    info.seconds = 0x11223344;
    info.milliseconds = 999;
    info.localTime = true;
    return info;
}

// A whole packet whose payload is zeros.
Bytes Compose(TDataPacketInfo info, const std::vector<uint32_t>& sizes)
{
    // The filler makes any header byte that the composer leaves unwritten show up in the exact
    // comparisons.
    Bytes packet(kDataPacketMaxHeaderSize, 0xEE);
    info.packet = packet.data();
    EXPECT_EQ(DataPacket_ComposeHeader(&info, packet.size()), kOk);
    // The header must exist before the sizes can be set in it, and payloadLength is read only
    // after they all are.
    for (uint32_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(DataPacket_SetFrameSize(&info, i, sizes[i]), kOk);
    if (IsVideoCodec(info.codec)) {
        EXPECT_EQ(kOk, DataPacket_ComposeMotionWindows(&info));
    }
    // Cutting to the header first matters: growing from there adds zeros, whereas a single resize
    // could leave filler bytes in the payload.
    packet.resize(info.headerLength);
    packet.resize(info.headerLength + info.payloadLength);
    // Growing may have moved the buffer, so the pointer is renewed before the check byte is
    // written into it.
    info.packet = packet.data();
    EXPECT_EQ(kOk, DataPacket_SetCheckByte(&info));
    return packet;
}

Bytes Head(const Bytes& packet, size_t size)
{
    return {packet.begin(), packet.begin() + size};
}

// The returned record points into the packet, so the packet must outlive it and must not be
// resized while it is in use.
TDataPacketInfoEx Parsed(Bytes& packet)
{
    TDataPacketInfoEx info;
    info.packet = packet.data();
    EXPECT_EQ(DataPacket_ParseWithPacketZone(&info, packet.size()), kOk);
    return info;
}

// A JPEG packet from UTC+8 with no payload, and with these extension records.
Bytes WithRecords(std::string_view hex)
{
    Bytes packet = FromHex("00000000 6A706567 00 00 20 1508 11223344 0000 00  0000");
    const Bytes records = FromHex(hex);
    // The fixed part is 22 bytes long, and the padding brings the total to a multiple of four with
    // the records at the very end. Fourteen bytes of records need none (36 in all), and no records
    // need two (24).
    packet.insert(packet.end(), (6 - records.size() % 4) % 4, 0);
    packet.insert(packet.end(), records.begin(), records.end());
    // The length leaves out its own four bytes, and the count below is in words after the first 20
    // bytes. Only the low byte of the length is written, so the packet must stay below 260 bytes.
    packet[3] = static_cast<uint8_t>(packet.size() - 4);
    packet[19] = static_cast<uint8_t>((packet.size() - 20) / 4);
    packet.shrink_to_fit();
    return packet;
}

TEST(DataPacket, AudioHeadersAreByteExact)
{
    TDataPacketInfo speech = Record(CodecId::G729A, 10);
    // Equal sizes are written once: ten frames of 10 bytes take a single word, and the length is
    // 20 + 100 = 120, or 0x78.
    speech.equalFrameSizes = true;
    EXPECT_EQ(Head(Compose(speech, std::vector<uint32_t>(10, 10)), 24),
              FromHex("00000078 37323941 00 E7 20 0000 11223344 03E7 01  80 0A 000A"));

    TDataPacketInfo aac = Record(CodecId::Aac, 3);
    aac.sampleRate = 16000;
    aac.channels = 1;
    // Differing sizes are listed one by one, followed by the rate (0x3E80 is 16000) and the
    // channels: 2 + 6 + 3 + 1 bytes make three words.
    Bytes packet = Compose(aac, {200, 210, 190});
    EXPECT_EQ(Head(packet, 32),
              FromHex("00000274 61616320 00 E7 20 0000 11223344 03E7 03  40 03 00C8 00D2 00BE 003E80 01"));

    const TDataPacketInfoEx info = Parsed(packet);
    EXPECT_EQ(info.Payload().size(), 600u);
    EXPECT_EQ(info.sampleRate, 16000u);
    std::array<uint32_t, 3> sizes{};
    EXPECT_EQ(DataPacket_GetAudioFrameSizes(packet, sizes), kOk);
    EXPECT_EQ(sizes, (std::array<uint32_t, 3>{200, 210, 190}));
    // Room for two sizes is too little for three frames, and the call fails.
    EXPECT_EQ(DataPacket_GetAudioFrameSizes(packet, std::span{sizes}.first(2)), kFailed);
}

TEST(DataPacket, VideoHeadersCarryMotionAndEveryDigitalLine)
{
    TDataPacketInfo video = Record(CodecId::Jpeg);
    EXPECT_EQ(Compose(video, {0}), FromHex("00000014 6A706567 00 E6 20 0000 11223344 03E7 01  00000000"));

    video.frameType = 1;
    video.digitalInputs = 0x1F5;
    video.digitalOutputs = 0xD;
    video.digitalIoValid = video.trailingFlag = true;
    // 200 and 5000 are more than their fields hold. They are limited to 127 and 1023, not cut to
    // their low bits, which would give 72 and 904.
    video.motion[0] = {true, true, 200, 1, 2, 3, 5000};
    Bytes packet = Compose(video, {16});
    EXPECT_EQ(Head(packet, 28), FromHex("00000028 6A706567 15 E7 7F E000 11223344 03E7 02  FF802010 07FF9000"));

    const TDataPacketInfoEx info = Parsed(packet);
    EXPECT_EQ(info.frameType, 1u);
    // 0x1F5 went in; the bit 0x80 does not come back.
    EXPECT_EQ(info.digitalInputs, 0x175u);
    EXPECT_EQ(info.digitalOutputs, 0xDu);
    EXPECT_EQ(info.motion, (MotionWindows{{{true, true, 127, 1, 2, 3, 1023}}}));
    EXPECT_TRUE(info.trailingFlag);
}

TEST(DataPacket, EachCodecIsWrittenWithATagThatReadsBack)
{
    const struct {
        CodecId codec;
        const char* tag;
        uint32_t sampleRate;
    } cases[] = {
        {CodecId::Jpeg, "jpeg", 0},          {CodecId::H263, "h263", 0},       {CodecId::Mpeg4, "mp4v", 0},
        {CodecId::H264, "h264", 0},          {CodecId::DummyVideo, "DMYV", 0}, {CodecId::G7221, "7221", 16000},
        {CodecId::G729A, "729A", 8000},      {CodecId::Aac, "aac ", 0},        {CodecId::Gamr, "GAMR", 8000},
        {CodecId::Samr, "SAMR", 8000},       {CodecId::G711U, "G711", 8000},   {CodecId::G711A, "PCMA", 8000},
        {CodecId::DummyAudio, "DMYA", 8000},
    };
    // For AAC composed without a rate nothing is assumed, so rate and channels read as 0. The
    // other audio codecs get their usual rate and one channel.
    for (const auto& c : cases) {
        Bytes packet = Compose(Record(c.codec), {4});
        EXPECT_EQ(AsText({packet.data() + 4, 4}), c.tag);
        const TDataPacketInfoEx info = Parsed(packet);
        EXPECT_EQ(info.codec, c.codec) << c.tag;
        EXPECT_EQ(info.sampleRate, c.sampleRate) << c.tag;
        EXPECT_EQ(info.channels, c.sampleRate != 0 ? 1 : 0) << c.tag;
    }
    Bytes packet = Compose(Record(CodecId::G711U), {4});
    // G711U is written as G711, but the tag PCMU must be read as the same codec.
    std::copy_n("PCMU", 4, packet.begin() + 4);
    EXPECT_EQ(Parsed(packet).codec, CodecId::G711U);
}

TEST(DataPacket, TheComposerRefusesWhatItCannotWrite)
{
    uint8_t buffer[kDataPacketMaxHeaderSize];
    const auto compose = [&](TDataPacketInfo& info, size_t capacity = kDataPacketMaxHeaderSize) {
        info.packet = buffer;
        return DataPacket_ComposeHeader(&info, capacity);
    };
    // A rate without channels is refused, as are the frame counts 0 and 256 below; the count has
    // only one byte in the header.
    TDataPacketInfo rateAlone = Record(CodecId::Aac);
    rateAlone.sampleRate = 8000;
    for (TDataPacketInfo info : {Record(CodecId::None), Record(CodecId::Aac, 0), Record(CodecId::Aac, 256), rateAlone})
        EXPECT_EQ(compose(info), kFailed);

    TDataPacketInfo info = Record(CodecId::G711U, 2);
    // Two listed sizes need 20 + 2 + 2 * 2 = 26 bytes, which rounds up to 28, so 27 is one too
    // few.
    EXPECT_EQ(compose(info, 27), kFailed);
    ASSERT_EQ(compose(info, 28), kOk);
    EXPECT_EQ(AsText({buffer + 4, 4}), "G711");
    // A size is written in 16 bits, so 65535 is the most it can hold. Index 2 is past the last of
    // the two frames.
    EXPECT_EQ(DataPacket_SetFrameSize(&info, 0, 65536), kFailed);
    EXPECT_EQ(DataPacket_SetFrameSize(&info, 2, 1), kFailed);
}

TEST(DataPacket, CutAndLyingPacketsAreRefused)
{
    const Bytes good = FromHex("00000016 50434D55 00 00 20 0000 00000000 0000 01  80 02 0001  AA BB");
    TDataPacketInfo info;
    // Takes the packet by value, so nothing done to it reaches the caller's bytes. The copy is
    // gone on return, and only fields held in info itself may be read afterwards.
    const auto parse = [&](Bytes packet, PacketExtent extent = PacketExtent::Whole) {
        info.packet = packet.data();
        return DataPacket_Parse(&info, packet.size(), extent);
    };
    ASSERT_EQ(parse(good), kOk);
    EXPECT_EQ(info.codec, CodecId::G711U);
    for (size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(parse(Head(good, size)), kFailed) << size;
        // The header ends at byte 24, so the two payload bytes may be missing when only the header
        // is asked for.
        EXPECT_EQ(parse(Head(good, size), PacketExtent::HeaderOnly), size < 24 ? kFailed : kOk) << size;
    }

    // Each case changes one byte of the good packet, which holds two frames of 1 byte. Clearing
    // byte 20, for instance, calls for two separate sizes, 2 + 4 bytes where the word has 4, and
    // three frames would need 3 payload bytes where there are 2.
    const struct {
        const char* lie;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"no length", 3, 0},          {"a huge length", 0, 0xFF},           {"an unknown tag", 4, 'x'},
        {"no audio list", 19, 0},     {"words beyond the end", 19, 2},      {"sizes beyond the words", 20, 0x00},
        {"a missing rate", 20, 0xC0}, {"frames beyond the payload", 21, 3},
    };
    for (const auto& [lie, offset, value] : cases) {
        Bytes packet = good;
        packet[offset] = value;
        EXPECT_EQ(parse(packet), kFailed) << lie;
    }
    EXPECT_EQ(parse(FromHex("00000014 6A706567 00 00 20 0000 00000000 0000 01  80000000")), kFailed) << "motion bits";
}

TEST(DataPacket, ThePacketsZoneGivesUtc)
{
    Bytes packet = WithRecords("");
    EXPECT_EQ(Parsed(packet).zoneOffset, 28800);
    // Sets the daylight bit, which takes a further hour off on the way to UTC.
    packet[11] |= 0x08;
    EXPECT_EQ(Parsed(packet).utcSeconds, 0x11223344u - 28800 - 3600);
}

TEST(DataPacket, EveryFormOfExtensionRecordIsWalked)
{
    using Seen = std::vector<std::tuple<uint32_t, uint32_t, Bytes>>;
    Seen seen;
    // The records differ in how they hold tag, length and value. 05 02 AABB is the plain form, 82
    // 0100 81 01 CC spells out a two-byte tag, and C2 75 gives A8 with shift 3, the low byte of
    // 0x75 << 3. The last one claims five bytes where one is left, so it is not passed on, yet the
    // walk still succeeds.
    const Bytes records = FromHex("E3  D0 7F  C2 75  05 02 AABB  82 0100 81 01 CC  06 E9 01 DD  07 C6 EEFF  08 05 00");
    EXPECT_EQ(kOk, DataPacket_ForEachExtRecord(
                       records,
                       [](void* context, const TDataPacketExtRecord& record) {
                           // The value is copied into Bytes so that the list does not depend on
                           // the record after the call.
                           static_cast<Seen*>(context)->emplace_back(record.tag, record.shift,
                                                                     Bytes{record.value.begin(), record.value.end()});
                           return 0;
                       },
                       &seen));
    EXPECT_EQ(seen, (Seen{{1, 7, {0x80}},
                          {0, 0, {0x7F}},
                          {2, 3, {0xA8}},
                          {5, 0, {0xAA, 0xBB}},
                          {0x100, 0, {0xCC}},
                          {6, 2, {0xDD}},
                          {7, 1, {0xEE, 0xFF}}}));
}

TEST(DataPacket, KnownRecordsApplyAndShortOnesArePassedOver)
{
    // The short crop and motion records follow the full ones, so applying them would spoil the
    // values checked below.
    Bytes packet = WithRecords("10 0C 0280 01E0 0001 0002 0003 0004   11 0B 01 02 C8 000A 0014 001E 0028   "
                               "10 02 FFFF   11 02 01 01   12 00   12 01 80   E1");
    const TDataPacketInfoEx info = Parsed(packet);
    EXPECT_EQ(info.crop, (CropWindow{640, 480, 1, 2, 3, 4}));
    EXPECT_EQ(info.motion, (MotionWindows{{{}, {true, true, 100, 10, 20, 30, 40}, {}}}));
    EXPECT_EQ(info.flagValue, kExtValuePresent | 1);
    EXPECT_EQ(info.smallValue, kExtValuePresent | 1);

    // A plain reference to an extended record still leads to its extras, but a plain copy has lost
    // them and Extended gives null.
    const TDataPacketInfo& plainView = info;
    EXPECT_EQ(TDataPacketInfoEx{plainView}.crop, info.crop);
    EXPECT_EQ(TDataPacketInfo{plainView}.Extended(), nullptr);
}

// The typed face writes the bytes that the record's calls write, and reads back what it wrote.
TEST(MediaFrame, ComposesAsTheRecordDoesAndParsesBack)
{
    TDataPacketInfo video = Record(CodecId::H263);
    video.frameType = 2;
    video.digitalInputs = 0x105;
    video.digitalIoValid = video.trailingFlag = true;
    video.motion[2] = {true, false, 9, 4, 3, 2, 1};
    TDataPacketInfo speech = Record(CodecId::Aac, 3);
    speech.sampleRate = 16000;
    speech.channels = 2;
    const struct {
        TDataPacketInfo record;
        std::vector<uint32_t> sizes;
    } cases[] = {{video, {24}}, {speech, {7, 300, 9}}};
    for (const auto& [record, sizes] : cases) {
        const Bytes expected = Compose(record, sizes);
        const FrameHeader header = FrameHeaderOf(record);
        Bytes packet(kDataPacketMaxHeaderSize, 0xEE);
        const std::optional<uint32_t> length = ComposeFrameHeader(header, sizes, packet);
        ASSERT_TRUE(length) << WireValue(record.codec);
        packet.resize(*length);
        packet.resize(expected.size());
        // This first parse supplies the header that SetFrameCheckByte needs. The packet can match
        // the expected bytes only after that call.
        const std::optional<MediaFrame> plain = ParseMediaFrame(ByteView{packet});
        ASSERT_TRUE(plain) << WireValue(record.codec);
        SetFrameCheckByte(packet, plain->header);
        EXPECT_EQ(packet, expected) << WireValue(record.codec);

        const std::optional<MediaFrame> parsed = ParseMediaFrame(ByteSpan{packet}, PacketZone::Any);
        ASSERT_TRUE(parsed) << WireValue(record.codec);
        const FrameHeader& read = parsed->header;
        EXPECT_EQ(std::tuple(read.codec, read.type, read.frameCount, read.seconds, read.milliseconds),
                  std::tuple(header.codec, header.type, header.frameCount, header.seconds, header.milliseconds));
        EXPECT_EQ(
            std::tuple(read.sampleRate, read.channels, read.digitalInputs, read.trailingFlag, read.motion),
            std::tuple(header.sampleRate, header.channels, header.digitalInputs, header.trailingFlag, header.motion));
        EXPECT_TRUE(read.zonePresent);
        EXPECT_EQ(parsed->bytes.size(), expected.size());
        EXPECT_EQ(parsed->Payload().size(), read.payloadLength);
    }
    // Thirty bytes hold the header but not all of the payload, so there is no frame.
    EXPECT_EQ(ParseMediaFrame(ByteView{Compose(video, {24})}.first(30)), std::nullopt);
    FrameHeader unknown;
    Bytes room(kDataPacketMaxHeaderSize);
    EXPECT_EQ(ComposeFrameHeader(unknown, std::vector<uint32_t>{1}, room), std::nullopt);
}

// What the stream manager learnt of a frame travels with it when the frame comes in a record.
TEST(MediaFrame, TakesTheExtrasOfAnExtendedRecord)
{
    Bytes packet = WithRecords("10 0C 0280 01E0 0001 0002 0003 0004");
    TDataPacketInfoEx info = Parsed(packet);
    // The test sets the size by hand, as values that travel in the record and not in the packet's
    // bytes.
    info.width = 640;
    info.height = 480;
    const TDataPacketInfo& plainView = info;
    const MediaFrame frame = MediaFrameOf(plainView);
    EXPECT_EQ(std::tuple(frame.header.width, frame.header.height, frame.header.crop, frame.header.zoneOffset),
              std::tuple(640u, 480u, (CropWindow{640, 480, 1, 2, 3, 4}), 28800));
    // The frame refers to the packet's own bytes and holds no copy, so the packet must outlive it.
    EXPECT_EQ(frame.bytes.data(), packet.data());
    EXPECT_EQ(MediaFrameOf(TDataPacketInfo{plainView}).header.width, 0u);
}

} // namespace
} // namespace korvane::test
