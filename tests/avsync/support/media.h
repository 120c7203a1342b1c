// Streams made by ffmpeg, packets to carry them, and pictures to compare against.
#pragma once

#include "avsync/picture/rect.h"
#include "foundation/packet/data_packet.h"
#include "support/files.h"

#include <ostream>

namespace korvane::test {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool Near(Rgb other) const;
};
std::ostream& operator<<(std::ostream& out, Rgb color);

inline constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kMagenta{255, 0, 255};

// Top left, top right, bottom left, bottom right.
using Quadrants = std::array<Rgb, 4>;
inline constexpr Quadrants kTestCard{kRed, kGreen, kBlue, kYellow};
constexpr Quadrants Plain(Rgb color)
{
    return {color, color, color, color};
}

struct Image {
    Size size;
    std::string rgb;

    Rgb At(int x, int y) const;
    // Looks near the corners and the centre of each quadrant.
    bool Shows(const Quadrants& colors, const Rect& area) const;
    bool Shows(const Quadrants& colors) const { return Shows(colors, Rect::Of(size)); }
};

// What ffmpeg reads with these input arguments.
Image ReadImage(const std::string& input, Size size);
// ffmpeg's input arguments for an endless picture.
std::string CardSource(Size size, const Quadrants& colors = kTestCard);

struct Packet {
    Packet() = default;
    Packet(const Packet& other) : bytes{other.bytes}, info{other.info} { info.packet = bytes.data(); }

    Bytes bytes;
    TDataPacketInfoEx info;
};

inline constexpr uint32_t kStreamSeconds = 1700000000;

// `ms` counts from kStreamSeconds.
Packet VideoPacket(CodecId codec, const Bytes& frame, bool keyFrame = true, uint32_t ms = 0);
Packet AudioPacket(CodecId codec, uint32_t sampleRate, const std::vector<Bytes>& frames, uint32_t ms = 0);

// The frames that ffmpeg makes with these input and encoder arguments.
std::vector<Bytes> EncodeFrames(const std::string& arguments, int count);

Packet JpegCard(Size size, const Quadrants& colors = kTestCard, const std::string& sampling = "420");
// A key frame and what depends on it.
std::vector<Packet> Mpeg4Cards(Size size, int count, const Quadrants& colors = kTestCard);

// Raw AAC frames of the sound of an ffmpeg filter graph, and of a sine wave.
std::vector<Bytes> AacFrames(const std::string& graph, uint32_t channels);
std::vector<Bytes> AacTone(int hertz, uint32_t sampleRate, uint32_t channels, int seconds);
// The amplitude, from 0 to 1, of one frequency in 16-bit mono sound: the largest that any 50 ms of it has.
double ToneLevel(ByteView pcm, int hertz, uint32_t sampleRate);

} // namespace korvane::test
