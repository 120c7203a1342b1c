#include "foundation/packet/data_packet.h"

namespace korvane {
namespace {

constexpr bool IsCompact(uint8_t first)
{
    return first >= 0xC0;
}

// A byte below 0x80 is the number; 10cccccc announces c bytes that hold it. More data must follow a number.
uint32_t ReadNumber(ByteReader& in)
{
    uint32_t number = in.U8();
    if (number >= 0x80) {
        const size_t size = number & 0x3F;
        if (size > sizeof number)
            in.Fail();
        number = in.BigEndian(size);
    }
    if (in.AtEnd())
        in.Fail();
    return number;
}

// The forms that pack tag and value into one or two bytes. Returns the value's byte.
uint8_t ReadCompactRecord(ByteReader& in, TDataPacketExtRecord& record)
{
    const uint8_t first = in.U8();
    if (first >= 0xE0) { // 111ttttv
        record.tag = first >> 1 & 0x0F;
        record.shift = 7;
        return static_cast<uint8_t>(first << 7);
    }
    record.tag = first & 0x0F;
    const uint8_t second = in.U8();
    if (first >= 0xD0) // 1101tttt vvvvvvvv
        return second;
    record.shift = second >> 5; // 1100tttt sssvvvvv
    return static_cast<uint8_t>(second << 3);
}

void ReadLongRecord(ByteReader& in, TDataPacketExtRecord& record)
{
    record.tag = ReadNumber(in);
    if (!IsCompact(in.Peek())) {
        record.value = in.Bytes(ReadNumber(in));
        return;
    }
    const uint8_t form = in.U8(); // 111sssnn: nn bytes of length; 110sssnn: nn bytes of value
    const size_t count = form & 3;
    record.shift = form >> 2 & 7;
    record.value = in.Bytes(form >= 0xE0 ? in.BigEndian(count) : count);
}

void ApplyMotionWindows(ByteReader in, MotionWindows& windows)
{
    MotionWindows updated = windows;
    updated[0].present = false;
    for (int count = in.U8(); count > 0; --count) {
        const size_t number = in.U8();
        const uint8_t state = in.U8(); // the alert flag doubles as the level's top bit
        const MotionWindow window{true,       state >= 0x80, static_cast<uint8_t>(state >> 1), in.U16BE(), in.U16BE(),
                                  in.U16BE(), in.U16BE()};
        if (number >= 1 && number <= updated.size())
            updated[number - 1] = window;
    }
    if (in.Ok())
        windows = updated;
}

// A record that is too short for its fields changes nothing.
int ApplyRecord(void* context, const TDataPacketExtRecord& record)
{
    auto& info = *static_cast<TDataPacketInfoEx*>(context);
    if (record.value.empty())
        return 0;
    ByteReader in{record.value};
    switch (record.tag) {
    case kExtTagSmallValue: info.smallValue = kExtValuePresent | in.U8() >> record.shift; break;
    case kExtTagFlag: info.flagValue = kExtValuePresent | in.U8() >> 7; break;
    case kExtTagMotionWindows: ApplyMotionWindows(in, info.motion); break;
    case kExtTagCropWindow:
        if (const CropWindow crop{in.U16BE(), in.U16BE(), in.U16BE(), in.U16BE(), in.U16BE(), in.U16BE()}; in.Ok())
            info.crop = crop;
        break;
    default: break;
    }
    return 0;
}

} // namespace

Result DataPacket_ForEachExtRecord(ByteView records, DataPacketExtHandler handler, void* context)
{
    for (ByteReader in{records}; handler && !in.AtEnd();) {
        const size_t start = in.Position();
        TDataPacketExtRecord record;
        uint8_t inlineValue = 0;
        if (IsCompact(in.Peek())) {
            inlineValue = ReadCompactRecord(in, record);
            record.value = {&inlineValue, 1};
        } else {
            ReadLongRecord(in, record);
        }
        record.totalSize = static_cast<uint32_t>(in.Position() - start);
        if (!in.Ok() || handler(context, record) != 0)
            break;
    }
    return kOk;
}

Result DataPacket_ParseExtensions(ByteView records, TDataPacketInfoEx* info)
{
    return info ? DataPacket_ForEachExtRecord(records, ApplyRecord, info) : kFailed;
}

} // namespace korvane
