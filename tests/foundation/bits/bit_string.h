// Builds bit streams for tests, one bit at a time and without the product's writer.
#pragma once

#include "support/files.h"

namespace korvane::test {

class BitString {
public:
    BitString() = default;
    explicit BitString(ByteView bytes, size_t firstBit = 0)
    {
        for (size_t i = firstBit; i < 8 * bytes.size(); ++i)
            Put(1, bytes[i / 8] >> (7 - i % 8));
    }

    BitString& Put(unsigned count, uint64_t value)
    {
        while (count-- > 0) {
            if (size_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>((value >> count & 1) << (7 - size_++ % 8));
        }
        return *this;
    }

    BitString& Put(const BitString& other)
    {
        for (size_t i = 0; i < other.size_; ++i)
            Put(1, other.bytes_[i / 8] >> (7 - i % 8));
        return *this;
    }

    BitString& Text(std::string_view text) { return Put(BitString{AsBytes(text)}); }
    // MPEG-4's way to a byte boundary: a zero, then ones.
    BitString& Stuff()
    {
        Put(1, 0);
        return Put((8 - size_ % 8) % 8, 0xFF);
    }

    // Padded with zeros. The vector has no spare room, so ASan sees a read past its end.
    Bytes Data() const { return bytes_; }

private:
    Bytes bytes_;
    size_t size_ = 0;
};

} // namespace korvane::test
