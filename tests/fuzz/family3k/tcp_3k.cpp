// 3K media over TCP: packets behind their length, cut from reads of any size. The cutter must give the packets that a
// reader of the whole stream finds, in order, and stop for good at the first length out of range.
#include "streaming/family3k/brevant_wire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace korvane;

namespace {

struct Cut {
    std::vector<ByteView> packets;
    std::optional<size_t> badLength;
};

Cut ReadWhole(ByteView stream, size_t shortest, size_t longest)
{
    Cut cut;
    for (ByteReader in{stream};;) {
        const size_t length = in.U16BE();
        if (!in.Ok())
            return cut;
        if (length < kBrevantLengthFieldSize + shortest || length > kBrevantLengthFieldSize + longest) {
            cut.badLength = length;
            return cut;
        }
        const ByteView packet = in.Bytes(length - kBrevantLengthFieldSize);
        if (!in.Ok())
            return cut;
        cut.packets.push_back(packet);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t shortest = data[0] % 16;
    const size_t longest = shortest + data[1] * 5;
    const size_t piece = 1 + data[2] % 64 * (data[2] & 0x80 ? 97 : 1);
    const ByteView stream{data + 3, size - 3};
    const Cut expected = ReadWhole(stream, shortest, longest);

    BrevantPacketCutter cutter;
    if (!cutter.Reserve(size % 2 ? kBrevantLengthFieldSize + longest + 1 : 64 * 1024))
        return 0;
    size_t given = 0, next = 0;
    while (given < stream.size()) {
        const ByteSpan room = cutter.Room();
        if (room.empty())
            std::abort(); // a whole packet always fits
        const size_t count = std::min({room.size(), piece, stream.size() - given});
        std::memcpy(room.data(), stream.data() + given, count);
        cutter.Add(count);
        given += count;
        while (const auto packet = cutter.Next(shortest, longest)) {
            if (next >= expected.packets.size() || packet->size() != expected.packets[next].size() ||
                !std::equal(packet->begin(), packet->end(), expected.packets[next].begin()))
                std::abort();
            ++next;
        }
        if (cutter.BadLength())
            break;
    }
    if (next != expected.packets.size() || cutter.BadLength() != expected.badLength)
        std::abort();
    return 0;
}
