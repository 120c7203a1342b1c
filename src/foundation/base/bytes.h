// The bounded byte reader and writer that every parser and composer goes through. Neither owns its buffer.
//
// A read or write that does not fit does nothing (a read gives zero or an empty view) and makes Ok() false for good, so
// a parser reads all its fields and checks once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

using ByteView = std::span<const uint8_t>;
using ByteSpan = std::span<uint8_t>;

inline ByteView AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteView bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Four characters as the number that U32BE() reads from them.
constexpr uint32_t FourCC(const char (&tag)[5])
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(tag[i]);
    return value;
}

class ByteReader {
public:
    explicit ByteReader(ByteView data) : data_{data} {}

    bool Ok() const { return ok_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return data_.size() - position_; }
    bool AtEnd() const { return Remaining() == 0; }
    // What has not been read yet; nothing is consumed.
    ByteView Rest() const { return data_.subspan(position_); }
    // The next byte without consuming it; 0 at the end.
    uint8_t Peek() const { return AtEnd() ? 0 : data_[position_]; }

    uint8_t U8() { return static_cast<uint8_t>(BigEndian(1)); }
    uint16_t U16BE() { return static_cast<uint16_t>(BigEndian(2)); }
    uint32_t U24BE() { return BigEndian(3); }
    uint32_t U32BE() { return BigEndian(4); }
    uint64_t U64BE()
    {
        const uint64_t high = U32BE();
        return high << 32 | U32BE();
    }
    uint16_t U16LE() { return static_cast<uint16_t>(LittleEndian(2)); }
    uint32_t U32LE() { return LittleEndian(4); }
    uint64_t U64LE()
    {
        const uint64_t low = U32LE();
        return low | uint64_t{U32LE()} << 32;
    }

    // A number of up to four bytes.
    uint32_t BigEndian(size_t size)
    {
        uint32_t value = 0;
        for (const uint8_t byte : Bytes(size))
            value = value << 8 | byte;
        return value;
    }

    ByteView Bytes(size_t count)
    {
        if (count > Remaining()) {
            Fail();
            return {};
        }
        position_ += count;
        return data_.subspan(position_ - count, count);
    }
    std::string_view Text(size_t count) { return AsText(Bytes(count)); }
    void Skip(size_t count) { Bytes(count); }

    void Fail()
    {
        ok_ = false;
        position_ = data_.size();
    }

private:
    uint32_t LittleEndian(size_t size)
    {
        uint32_t value = 0;
        int shift = 0;
        for (const uint8_t byte : Bytes(size)) {
            value |= uint32_t{byte} << shift;
            shift += 8;
        }
        return value;
    }

    ByteView data_;
    size_t position_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    explicit ByteWriter(ByteSpan buffer) : buffer_{buffer} {}

    bool Ok() const { return ok_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return buffer_.size() - position_; }
    ByteSpan Written() const { return buffer_.first(position_); }

    void U8(uint8_t value) { BigEndian(value, 1); }
    void U16BE(uint16_t value) { BigEndian(value, 2); }
    void U24BE(uint32_t value) { BigEndian(value, 3); }
    void U32BE(uint32_t value) { BigEndian(value, 4); }
    void U64BE(uint64_t value) { BigEndian(value, 8); }
    void U16LE(uint16_t value) { LittleEndian(value, 2); }
    void U32LE(uint32_t value) { LittleEndian(value, 4); }
    void U64LE(uint64_t value) { LittleEndian(value, 8); }

    void Bytes(ByteView bytes)
    {
        const ByteSpan room = Reserve(bytes.size());
        std::copy_n(bytes.begin(), room.size(), room.begin());
    }
    void Text(std::string_view text) { Bytes(AsBytes(text)); }
    void Zeros(size_t count)
    {
        const ByteSpan room = Reserve(count);
        std::fill(room.begin(), room.end(), uint8_t{0});
    }

    // Passes over room that the caller fills later, such as a length field.
    ByteSpan Reserve(size_t count)
    {
        if (!ok_ || count > Remaining()) {
            ok_ = false;
            return {};
        }
        position_ += count;
        return buffer_.subspan(position_ - count, count);
    }

private:
    void BigEndian(uint64_t value, size_t size)
    {
        for (uint8_t& byte : Reserve(size))
            byte = static_cast<uint8_t>(value >> 8 * --size);
    }

    void LittleEndian(uint64_t value, size_t size)
    {
        for (uint8_t& byte : Reserve(size)) {
            byte = static_cast<uint8_t>(value);
            value >>= 8;
        }
    }

    ByteSpan buffer_;
    size_t position_ = 0;
    bool ok_ = true;
};

} // namespace korvane
