#include "foundation/bits/bit_string.h"
#include "foundation/bits/gb_engine.h"
#include "foundation/bits/pb_engine.h"
#include "foundation/os/os.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace korvane::test {
namespace {

using enum BitEngineMode;

struct Reader {
    explicit Reader(const TGBEngineOptions& options) { EXPECT_EQ(GBEngine_Initial(&handle, &options), kOk); }
    Reader(BitEngineMode mode, const Bytes& bytes) : Reader({.mode = mode})
    {
        data = bytes;
        EXPECT_EQ(GBEngine_SetBuffer(handle, data.data(), data.size()), kOk);
        EXPECT_EQ(GBEngine_Start(handle), kOk);
    }
    ~Reader() { IgnoreResult(GBEngine_Release(&handle)); }
    operator HGBEngine() const { return handle; }
    GBEngine* operator->() const { return handle; }

    HGBEngine handle = nullptr;
    Bytes data;
};

struct Writer {
    explicit Writer(const TPBEngineOptions& options) { EXPECT_EQ(PBEngine_Initial(&handle, &options), kOk); }
    Writer(BitEngineMode mode, size_t size) : Writer({.mode = mode})
    {
        buffer.resize(size);
        EXPECT_EQ(PBEngine_SetBuffer(handle, buffer.data(), size), kOk);
    }
    ~Writer() { IgnoreResult(PBEngine_Release(&handle)); }
    operator HPBEngine() const { return handle; }
    Bytes Written() const { return {buffer.begin(), buffer.begin() + GBEngine_GetByteCount(handle)}; }

    HPBEngine handle = nullptr;
    Bytes buffer;
};

TEST(BitEngines, CheckTheirOptionsAndFitCallerMemory)
{
    const struct {
        uint32_t version, size, mode;
        bool reader, writer;
    } cases[] = {{0xAB000005, 0, 3, true, true}, {5, 4096, 4, true, true},      {0x0305, 0, 1, false, true},
                 {0x0405, 0, 3, false, false},   {0x10005, 0, 3, false, false}, {5, 3, 3, false, false},
                 {5, 16, 6, false, true},        {5, 0, 0, false, false},       {5, 0, 7, false, false}};
    for (const auto& c : cases) {
        TGBEngineOptions read{.version = c.version, .ringSize = c.size, .mode = BitEngineMode{c.mode}};
        TPBEngineOptions write{.version = c.version, .bufferSize = c.size, .mode = BitEngineMode{c.mode}};
        Bytes readMemory(GBEngine_GetMemorySize(&read) + 1), writeMemory(PBEngine_GetMemorySize(&write) + 1);
        read.callerMemory = &readMemory[1];
        write.callerMemory = &writeMemory[1];
        HGBEngine reader = nullptr;
        HPBEngine writer = nullptr;
        EXPECT_EQ(GBEngine_Initial(&reader, &read), c.reader ? kOk : kFailed) << &c - cases;
        EXPECT_EQ(PBEngine_Initial(&writer, &write), c.writer ? kOk : kFailed) << &c - cases;
        EXPECT_EQ(GBEngine_Release(&reader), kOk);
        EXPECT_EQ(PBEngine_Release(&writer), kOk);
    }
}

TEST(BitReader, ShowsFullWindowsAndStopsAtTheLastByte)
{
    const Reader in{Linear, FromHex("12 34 56 78 9A BC DE")};
    EXPECT_EQ(in->SkipBits(4), kOk);
    EXPECT_EQ(GBEngine_ShowBits(in), 0x23456789u);
    EXPECT_EQ(in->ShowAlignedBits(), 0x3456789Au);
    uint32_t window = 0;
    EXPECT_EQ(in->GetBits(12, window), kOk);
    EXPECT_EQ(window, 0x23456789u);
    EXPECT_EQ(GBEngine_ShowBits(in), 0x56789ABCu);
    EXPECT_EQ(GBEngine_GetByteCount(in), 2u);

    EXPECT_EQ(GBEngine_CommitRead(in), kOk);
    EXPECT_EQ(GBEngine_GetBytesLeft(in), 5u);
    EXPECT_EQ(in->SkipBits(48), kFailed);
    EXPECT_EQ(GBEngine_SkipBytes(in, 0xFFFFFFFF), kFailed);
    EXPECT_EQ(in->SkipBits(36), kOk);
    EXPECT_EQ(GBEngine_ShowBits(in), 0xE0000000u);
    EXPECT_EQ(in->ByteAlign(), kOk);
    EXPECT_EQ(GBEngine_GetBytesLeft(in), 0u);
}

TEST(BitReader, RecognisesMpeg4Stuffing)
{
    const Reader in{Linear, FromHex("7F 12 34 56")};
    EXPECT_EQ(in->ShowAlignedBits(), 0x12345600u);
    EXPECT_EQ(PBEngine_Flush(in.handle), 0x7FFFFFFF);
    EXPECT_EQ(kOk, in->SkipBits(13));
    EXPECT_EQ(PBEngine_Flush(in.handle), 0x5FFFFFFF);
}

TEST(BitReader, JpegModeUnstuffsBitsButNotBytes)
{
    const Reader in{LinearJpeg, FromHex("FF 00 9A FF 00 FF 00 BC")};
    EXPECT_EQ(GBEngine_ShowBits(in), 0xFF9Au);
    EXPECT_EQ(in->ShowAlignedBits(), 0xFF00u);
    EXPECT_EQ(in->SkipBits(12), kOk);
    EXPECT_EQ(GBEngine_GetByteCount(in), 2u);
    EXPECT_EQ(GBEngine_ShowBits(in), 0xAFFFu);

    Bytes raw(2);
    EXPECT_EQ(PBEngine_PutBuffer(in.handle, raw.data(), 2), kFailed);
    EXPECT_EQ(in->ByteAlign(), kOk);
    EXPECT_EQ(PBEngine_PutBuffer(in.handle, raw.data(), 2), kOk);
    EXPECT_EQ(raw, FromHex("FF 00"));
    EXPECT_EQ(GBEngine_ShowBits(in), 0xFFBCu);
    uint32_t window = 0;
    EXPECT_EQ(in->GetBits(1, window), kFailed);
}

TEST(BitWriter, AppliesEachModesByteRuleAndPadding)
{
    const struct {
        BitEngineMode mode;
        unsigned count;
        uint32_t value;
        const char* expected;
    } cases[] = {
        {Linear, 10, 0xFFFF'FEFF, "BF DF"}, {Linear, 7, 0x7F, "FE"},         {Linear, 8, 0xFF, "FF 7F"},
        {LinearJpeg, 8, 0xFF, "FF 00"},     {LinearJpeg, 4, 0xF, "FF 00"},   {LinearJpeg, 2, 0, "3F"},
        {LinearH264, 24, 1, "00 00 03 01"}, {LinearH264, 24, 4, "00 00 04"}, {LinearH264, 32, 0, "00 00 03 00 00"},
    };
    for (const auto& c : cases) {
        const Writer out{c.mode, 8};
        EXPECT_EQ(PBEngine_PutBits(out, c.count, c.value), kOk);
        EXPECT_EQ(PBEngine_Flush(out.handle), c.mode == LinearH264 ? kFailed : kOk);
        EXPECT_EQ(out.Written(), FromHex(c.expected));
    }
}

TEST(BitWriter, RawBytesEndAZeroRunAndNeedABoundaryAndRoom)
{
    const Writer out{LinearH264, 7};
    EXPECT_EQ(kOk, PBEngine_PutBits(out, 16, 0));
    EXPECT_EQ(PBEngine_PutBytes(out, 3, 0x000001), kOk);
    EXPECT_EQ(kOk, PBEngine_PutBits(out, 11, 0x00F));
    EXPECT_EQ(PBEngine_PutBytes(out, 1, 0), kFailed);
    EXPECT_EQ(PBEngine_ByteAlign(out), kOk);
    EXPECT_EQ(out.Written(), FromHex("00 00 00 00 01 01 E0"));
    EXPECT_EQ(PBEngine_PutBits(out, 8, 0x55), kFailed);
    EXPECT_EQ(PBEngine_PutBuffer(out.handle, "x", 1), kFailed);
}

struct Field {
    uint32_t count, value;
};

// Rich in 0x00 and 0xFF bytes.
std::vector<Field> RandomFields(unsigned widest)
{
    std::mt19937 random{1};
    std::vector<Field> fields(2000);
    for (Field& field : fields) {
        const uint32_t values[] = {0, 0xFFFFFFFF, static_cast<uint32_t>(random())};
        field.count = 1 + random() % widest;
        field.value = values[random() % 3] >> (32 - field.count);
    }
    return fields;
}

// Through a 32-byte ring when the mode has one.
Bytes WriteFields(BitEngineMode mode, const std::vector<Field>& fields)
{
    struct Drain {
        HPBEngine writer;
        Bytes bytes;
    } drain{};
    const auto flush = [](void* context) -> int32_t {
        auto& [writer, bytes] = *static_cast<Drain*>(context);
        EXPECT_EQ(kOk, PBEngine_CommitWrite(writer));
        const uint32_t used = PBEngine_GetUsedBytes(writer);
        bytes.resize(bytes.size() + used);
        return writer->TakeBytes(&bytes.back() + 1 - used, used);
    };
    const Writer out =
        IsRingMode(mode)
            ? Writer{{.bufferSize = 32, .retryCount = 2, .flushContext = &drain, .mode = mode, .flush = flush}}
            : Writer{mode, 20000};
    drain.writer = out;
    for (const Field& field : fields)
        EXPECT_EQ(PBEngine_PutBits(out, field.count, field.value), kOk);
    EXPECT_EQ(PBEngine_ByteAlign(out), kOk);
    if (!IsRingMode(mode))
        return out.Written();
    EXPECT_EQ(kOk, flush(&drain));
    return drain.bytes;
}

void ExpectFields(HGBEngine in, bool jpeg, const std::vector<Field>& fields)
{
    ASSERT_EQ(GBEngine_Start(in), kOk);
    for (const Field& field : fields) {
        ASSERT_EQ(GBEngine_ShowBits(in) >> ((jpeg ? 16 : 32) - field.count), field.value) << &field - fields.data();
        ASSERT_EQ(in->SkipBits(field.count), kOk);
        ASSERT_EQ(GBEngine_CommitRead(in), kOk);
    }
}

TEST(BitEngines, AgreeInEveryMode)
{
    for (const auto& [linear, ring] : {std::pair{LinearJpeg, RingJpeg}, {Linear, Ring}, {LinearH264, RingH264}}) {
        const auto fields = RandomFields(linear == LinearJpeg ? 16 : 32);
        BitString plain;
        for (const Field& field : fields)
            plain.Put(field.count, field.value);
        Bytes expected;
        for (const uint8_t byte : plain.Data()) {
            if (linear == LinearH264 && byte <= 3 && AsText(expected).ends_with(std::string_view{"\0\0", 2}))
                expected.push_back(3);
            expected.push_back(byte);
            if (linear == LinearJpeg && byte == 0xFF)
                expected.push_back(0);
        }
        ASSERT_EQ(WriteFields(linear, fields), expected);
        ASSERT_EQ(WriteFields(ring, fields), expected);
        if (linear == LinearH264)
            continue;
        ExpectFields(Reader{linear, expected}, linear == LinearJpeg, fields);

        // A producer on another thread dribbles the bytes in, and then the four that a ring looks ahead.
        CritSec lock;
        const Reader in{{.ringSize = 32,
                         .retryCount = 0xFFFFFFFF,
                         .lockContext = &lock,
                         .mode = ring,
                         .refill = [](void*) { return std::this_thread::yield(), 0; },
                         .lock = [](void* context) { static_cast<CritSec*>(context)->lock(); },
                         .unlock = [](void* context) { static_cast<CritSec*>(context)->unlock(); }}};
        expected.resize(expected.size() / 3 * 3 + 9);
        std::jthread producer{[&](std::stop_token stop) {
            for (size_t i = 0; i < expected.size() && !stop.stop_requested(); std::this_thread::yield())
                i += Failed(in->WriteRing(&expected[i], 3)) ? 0 : 3;
        }};
        ExpectFields(in, linear == LinearJpeg, fields);
    }
}

TEST(BitReader, RingGivesUpAfterItsRetriesAndAtOnceWithoutAny)
{
    int refills = 0;
    const Reader in{
        {.ringSize = 8, .retryCount = 3, .refillContext = &refills, .mode = Ring, .refill = [](void* count) {
             return ++*static_cast<int*>(count), 0;
         }}};
    EXPECT_EQ(GBEngine_Start(in), kFailed);
    EXPECT_EQ(refills, 3);
    EXPECT_EQ(GBEngine_SetBuffer(in, "abcd", 4), kFailed);
    EXPECT_EQ(in->WriteRing("abcdef", 6), kOk);
    EXPECT_EQ(in->WriteRing("ghi", 3), kFailed);
    EXPECT_EQ(kOk, GBEngine_DisableWait(in.handle));
    EXPECT_EQ(GBEngine_Start(in), kFailed);
    EXPECT_EQ(kOk, GBEngine_EnableWait(in.handle));
    EXPECT_EQ(GBEngine_Start(in), kOk);
}

TEST(BitEngines, AResetForgetsTheDataAndRestoresTheWait)
{
    const Reader ring{{.ringSize = 8, .retryCount = 1, .mode = Ring}};
    EXPECT_EQ(ring->WriteRing("abcdef", 6), kOk);
    EXPECT_EQ(kOk, GBEngine_DisableWait(ring.handle));
    EXPECT_EQ(GBEngine_Start(ring), kFailed);
    EXPECT_EQ(GBEngine_Reset(ring), kOk);
    EXPECT_EQ(GBEngine_GetBytesLeft(ring), 0u);
    EXPECT_EQ(ring->WriteRing("ABCDEFGH", 8), kOk) << "the whole ring is free again";
    EXPECT_EQ(GBEngine_Start(ring), kOk);
    EXPECT_EQ(GBEngine_ShowBits(ring), 0x41424344u);

    const Reader linear{Linear, FromHex("12 34 56 78")};
    EXPECT_EQ(GBEngine_Reset(linear), kOk);
    EXPECT_EQ(GBEngine_GetBytesLeft(linear), 0u);
    EXPECT_EQ(GBEngine_SkipBytes(linear, 1), kFailed);

    // Neither a reset nor a new buffer lets a run of zeros before it bring in an emulation-prevention byte.
    const auto attach = [](HPBEngine writer, Bytes& buffer) {
        return PBEngine_SetBuffer(writer, buffer.data(), static_cast<uint32_t>(buffer.size()));
    };
    for (const bool reset : {true, false}) {
        Writer out{LinearH264, 8};
        EXPECT_EQ(PBEngine_PutBits(out, 16, 0), kOk);
        EXPECT_EQ(reset ? PBEngine_Reset(out) : attach(out, out.buffer), kOk);
        EXPECT_EQ(GBEngine_GetByteCount(out.handle), 0u);
        EXPECT_EQ(PBEngine_PutBits(out, 8, 1), kOk);
        EXPECT_EQ(out.Written(), FromHex("01")) << reset;
    }

    const Writer drained{{.bufferSize = 8, .retryCount = 1, .mode = Ring}};
    EXPECT_EQ(kOk, GBEngine_DisableWait(drained.handle));
    EXPECT_EQ(PBEngine_PutBits(drained, 8, 0x55), kFailed);
    EXPECT_EQ(PBEngine_Reset(drained), kOk);
    EXPECT_EQ(PBEngine_PutBits(drained, 8, 0x55), kOk);
    EXPECT_EQ(PBEngine_CommitWrite(drained), kOk);
    EXPECT_EQ(PBEngine_GetUsedBytes(drained), 1u);
}

} // namespace
} // namespace korvane::test
