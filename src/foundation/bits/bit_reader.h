// BitReader: a most-significant-bit-first cursor over bytes that somebody else owns.
//
// It never reads outside its span: past the end it supplies zeros and Ok() turns false, so a parser reads a run of
// fields and checks once. It is a small value; an inner loop may copy it into a local and assign it back.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace korvane {

inline uint32_t LoadBigEndian32(const uint8_t* bytes)
{
    static_assert(std::endian::native == std::endian::little);
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap32(word);
}

class BitReader {
public:
    // Longer input is cut, which keeps bit positions far from overflow.
    static constexpr size_t kMaxBytes = size_t{1} << 28;
    static constexpr unsigned kQuickWindowBits = 25;

    BitReader() = default;
    explicit BitReader(std::span<const uint8_t> bytes, uint32_t bitPosition = 0)
        : data_(bytes.data()), size_(static_cast<uint32_t>(std::min(bytes.size(), kMaxBytes))), position_(bitPosition)
    {}

    // The next 32 bits, left-aligned.
    uint32_t Window() const
    {
        const uint32_t index = position_ / 8, used = position_ % 8;
        return WordAt(index) << used | ByteAt(index + 4) >> (8 - used);
    }

    // A cheaper window of which only the top kQuickWindowBits are certain.
    uint32_t QuickWindow() const { return WordAt(position_ / 8) << position_ % 8; }

    // Whether `count` more bytes lie ahead, so that a loop that reads no further may use UncheckedWindow.
    bool HasBytesAhead(uint32_t count) const { return position_ / 8 + count <= size_; }
    // QuickWindow for a reader that has 4 bytes ahead.
    uint32_t UncheckedWindow() const { return LoadBigEndian32(data_ + position_ / 8) << position_ % 8; }

    // The 32 bits from the next byte boundary on. At a boundary, a whole MPEG-4 stuffing byte is looked past.
    uint32_t AlignedWindow() const
    {
        const uint32_t index = position_ / 8;
        return WordAt(index + (!Aligned() || ByteAt(index) == kStuffingByte));
    }

    // The rest of the current byte followed by ones.
    uint32_t RestOfByte() const { return QuickWindow() | 0x7FFFFFFFu >> (7 - position_ % 8); }

    // Whether a zero and then only ones lead up to the next byte boundary.
    bool AtStuffing() const { return RestOfByte() == 0x7FFFFFFFu; }

    // `count` is 0 to 32.
    uint32_t Peek(unsigned count) const
    {
        if (count == 0)
            return 0;
        return (count <= kQuickWindowBits ? QuickWindow() : Window()) >> (32 - count);
    }

    uint32_t Read(unsigned count)
    {
        const uint32_t value = Peek(count);
        position_ += count;
        return value;
    }

    bool Flag() { return Read(1) != 0; }
    void Skip(uint32_t count) { position_ += count; }
    void Align() { position_ = (position_ + 7) & ~7u; }

    // Passes the next `count` bits if they hold `value`.
    bool Accept(unsigned count, uint32_t value)
    {
        if (Peek(count) != value)
            return false;
        position_ += count;
        return true;
    }

    bool Ok() const { return position_ <= size_ * 8; }
    bool AtEnd() const { return position_ >= size_ * 8; }
    bool Aligned() const { return position_ % 8 == 0; }
    uint32_t BitPosition() const { return position_; }
    uint32_t BitsLeft() const { return AtEnd() ? 0 : size_ * 8 - position_; }
    std::span<const uint8_t> Bytes() const { return {data_, size_}; }

private:
    static constexpr uint32_t kStuffingByte = 0x7F;

    uint32_t ByteAt(uint32_t index) const { return index < size_ ? data_[index] : 0; }

    uint32_t WordAt(uint32_t index) const
    {
        if (index + 4 <= size_) [[likely]]
            return LoadBigEndian32(data_ + index);
        return LastWord(data_, size_, index);
    }

    // Static, so that a reader held in registers need not be stored for the call.
    [[gnu::noinline, gnu::cold, gnu::pure]] static uint32_t LastWord(const uint8_t* data, uint32_t size, uint32_t index)
    {
        uint32_t word = 0;
        for (uint32_t i = index; i < index + 4; ++i)
            word = word << 8 | (i < size ? data[i] : 0u);
        return word;
    }

    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};

} // namespace korvane
