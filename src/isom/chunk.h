// Samples, the chunks that they gather in, and their time.
#pragma once

#include "foundation/base/bytes.h"

#include <vector>

namespace korvane::isom {

// Since 1970, or a length of time.
using Micros = uint64_t;
inline constexpr uint32_t kSecond = 1000000;

// Rounds down, without overflowing in between.
constexpr uint64_t Rescale(uint64_t value, uint32_t fromRate, uint32_t toRate)
{
    return value / fromRate * toRate + value % fromRate * toRate / fromRate;
}

constexpr uint32_t Saturate32(uint64_t value)
{
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// Makes sure that the next push_back cannot fail.
template <typename Value>
void ReserveOneMore(std::vector<Value>& values)
{
    if (values.size() == values.capacity())
        values.reserve(2 * values.size() + 16);
}

// Or a piece of one.
struct Sample {
    Micros time = 0;
    bool keyFrame = false;
    bool complete = true;
    ByteView data;
};

// Samples of one track that lie back to back in the file. Times never decrease within a track.
struct Chunk {
    Micros first = 0;
    Micros last = 0;
    bool startsWithKeyFrame = false;
    bool gapFollows = false;
    std::vector<uint8_t> data;
    std::vector<uint32_t> sizes; // of the complete samples
    uint32_t openBytes = 0;      // of the sample whose last piece has not come

    bool Empty() const { return data.empty(); }
    bool EndsWithWholeSample() const { return !Empty() && openBytes == 0; }
    uint64_t FirstSecond() const { return first / kSecond; }
    uint64_t LastSecond() const { return last / kSecond; }

    void Append(const Sample& sample)
    {
        const bool wasEmpty = Empty();
        ReserveOneMore(sizes);
        data.insert(data.end(), sample.data.begin(), sample.data.end());
        if (wasEmpty) {
            first = sample.time;
            startsWithKeyFrame = sample.keyFrame;
        }
        last = sample.time;
        openBytes += static_cast<uint32_t>(sample.data.size());
        if (sample.complete) {
            sizes.push_back(openBytes);
            openBytes = 0;
        }
    }

    // Drops the pieces of a sample whose last piece has not come.
    void DropOpenSample()
    {
        data.erase(data.end() - openBytes, data.end());
        openBytes = 0;
    }

    // Keeps the memory.
    void Clear()
    {
        data.clear();
        sizes.clear();
        openBytes = 0;
        gapFollows = false;
    }
};

} // namespace korvane::isom
