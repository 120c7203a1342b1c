/*
 * Decodes the entropy-coded data of a scan into the component planes, one restart interval after
 * another. Decode walks the MCUs, Unstuff keeps a buffer of plain bits filled ahead of them, and
 * DecodeMcu turns those bits into blocks. Unstuff takes the byte reader no further than the marker
 * that ends the interval, and FindRestart goes on from there. Bad blocks are not drawn and a stuck
 * interval is given up, but a missing restart marker ends the scan.
 */
#include "codecs/video/jpeg/scan.h"

#include <cstdio>

#include "foundation/probe/jpeg_markers.h"

namespace korvane::jpeg {

using video::DivideUp;
using video::kBlockSize;

namespace {

constexpr uint32_t kRestartMarkers = kRst7 - kRst0 + 1;

// The number, 0 to 7, of the picture's next restart marker.
std::optional<uint32_t> FindRestart(ByteReader& in)
{
    // Bytes left over from an abandoned interval are passed over too, because NextMarker ignores a
    // stuffed 0xFF 0x00.
    for (auto marker = NextMarker(in); marker && marker != kEoi; marker = NextMarker(in)) {
        if (*marker >= kRst0 && *marker <= kRst7)
            return *marker - kRst0;
    }
    std::fputs("can not find RST marker!\n", stdout);
    return std::nullopt;
}

} // namespace

std::optional<uint8_t> NextMarker(ByteReader& in)
{
    while (!in.AtEnd()) {
        if (in.U8() == kMarkerPrefix && in.Peek() != 0 && in.Peek() != kMarkerPrefix)
            return in.U8();
    }
    return std::nullopt;
}

void ScanDecoder::StartInterval(std::span<ScanComponent> components)
{
    bits_ = {};
    intervalUnstuffed_ = false;
    for (ScanComponent& component : components)
        component.coding.predictor = 0;
}

void ScanDecoder::Unstuff(ByteReader& in)
{
    // The unread tail moves to the front and the new reader resumes inside its first byte: at bit
    // 19, two whole bytes are dropped and reading goes on at bit 3.
    const ByteView unread = bits_.Bytes().subspan(bits_.BitPosition() / 8);
    size_t length = unread.size();
    std::ranges::copy(unread, stretch_.begin());
    while (length < stretch_.size()) {
        const ByteView raw = in.Rest();
        const size_t copied =
            kernels_.copyToMarker(&stretch_[length], raw.data(), std::min(raw.size(), stretch_.size() - length));
        in.Skip(copied);
        length += copied;
        if (length == stretch_.size())
            break;
        // A zero behind the 0xFF means a data byte 0xFF, stored below without the zero. Otherwise
        // a marker or the end of the data closes the interval, and `in` stays in front of it.
        if (raw.size() - copied < 2 || raw[copied + 1] != 0) {
            intervalUnstuffed_ = true;
            break;
        }
        in.Skip(2);
        stretch_[length++] = kMarkerPrefix;
    }
    bits_ = BitReader{{stretch_.data(), length}, bits_.BitPosition() % 8};
}

void ScanDecoder::DecodeMcu(std::span<ScanComponent> components, int column, int row)
{
    // The transforms come last: vector loads of coefficients that were stored just now would stall.
    struct Placement {
        uint8_t* destination;
        ptrdiff_t stride;
    } placements[kMostBlocks];
    size_t count = 0;
    for (ScanComponent& component : components) {
        const video::Plane& plane = component.plane;
        uint8_t* corner = plane.At(column * component.horizontal * kBlockSize, row * component.vertical * kBlockSize);
        for (int y = 0; y < component.vertical; ++y) {
            for (int x = 0; x < component.horizontal; ++x) {
                // A failed block is cleared, since DecodeBlock expects zeroes, and its slot is
                // used again.
                if (DecodeBlock(bits_, component.coding, blocks_[count]) && bits_.Ok())
                    placements[count++] = {corner + (y * plane.stride + x) * kBlockSize, plane.stride};
                else
                    blocks_[count] = {};
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        kernels_.idctPut(blocks_[i], placements[i].destination, placements[i].stride);
}

bool ScanDecoder::Decode(ByteReader& in, std::span<ScanComponent> components, uint32_t restartInterval)
{
    // A scan of one component has MCUs of a single block, whatever the sampling factors.
    if (components.size() == 1)
        components[0].horizontal = components[0].vertical = 1;
    const ScanComponent& first = components[0];
    const int columns = DivideUp(first.plane.width, first.horizontal * kBlockSize);
    const int total = columns * DivideUp(first.plane.height, first.vertical * kBlockSize);
    const int interval = restartInterval != 0 ? static_cast<int>(restartInterval) : total;

    for (int start = 0; start < total;) {
        StartInterval(components);
        const int end = std::min(start + interval, total);
        for (int mcu = start, column = start % columns, row = start / columns; mcu < end; ++mcu) {
            // DecodeMcu cannot ask for more bytes, so the longest MCU must be there beforehand: 12
            // blocks of 64 codes of 4 bytes, 3072 in all.
            if (!intervalUnstuffed_ && bits_.BitsLeft() < 8 * kLongestMcu)
                Unstuff(in);
            if (bits_.AtEnd())
                break;
            const uint32_t position = bits_.BitPosition();
            DecodeMcu(components, column, row);
            if (bits_.BitPosition() == position)
                break; // stuck at an invalid code, as the rest of the interval would be
            if (++column == columns) {
                column = 0;
                ++row;
            }
        }
        if (end == total)
            break;
        // The marker's number tells which interval follows, so that lost ones do not shift the rest of the picture.
        const auto number = FindRestart(in);
        if (!number)
            return false;
        // After interval 1 the marker RST1 is due and gives (1 + 1 - 1) % 8 = 1 interval forward;
        // RST3 gives 3 and so passes over two lost ones. The unsigned difference may wrap, which
        // the remainder by 8 survives.
        const auto done = static_cast<uint32_t>(start / interval);
        const uint32_t advance = done == 0 ? *number + 1 : (*number + 1 - done) % kRestartMarkers;
        start += static_cast<int>(advance) * interval;
    }
    return true;
}

} // namespace korvane::jpeg
