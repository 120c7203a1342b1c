#include "avsync/support/media.h"

#include "support/process.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <numbers>
#include <stdexcept>

namespace korvane::test {
namespace {

std::string Spelled(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

Packet Compose(TDataPacketInfo info, const std::vector<Bytes>& frames, uint32_t ms)
{
    Packet packet;
    packet.bytes.resize(kDataPacketMaxHeaderSize);
    info.packet = packet.bytes.data();
    info.frameCount = static_cast<uint32_t>(frames.size());
    info.seconds = kStreamSeconds + ms / 1000;
    info.milliseconds = ms % 1000;
    if (DataPacket_ComposeHeader(&info, packet.bytes.size()) != kOk)
        throw std::runtime_error{"the header was refused"};
    for (uint32_t i = 0; i < frames.size(); ++i)
        if (DataPacket_SetFrameSize(&info, i, static_cast<uint32_t>(frames[i].size())) != kOk)
            throw std::runtime_error{"a frame size was refused"};
    packet.bytes.resize(info.headerLength);
    for (const Bytes& frame : frames)
        packet.bytes.insert(packet.bytes.end(), frame.begin(), frame.end());
    packet.info = TDataPacketInfoEx{info};
    packet.info.packet = packet.bytes.data();
    if (DataPacket_SetCheckByte(&packet.info) != kOk)
        throw std::runtime_error{"the check byte was refused"};
    return packet;
}

} // namespace

bool Rgb::Near(Rgb other) const
{
    return std::max({std::abs(red - other.red), std::abs(green - other.green), std::abs(blue - other.blue)}) <= 40;
}

std::ostream& operator<<(std::ostream& out, Rgb color)
{
    return out << "(" << color.red << ", " << color.green << ", " << color.blue << ")";
}

Rgb Image::At(int x, int y) const
{
    const auto channel = [&](int index) { return static_cast<uint8_t>(rgb.at(3 * (y * size.width + x) + index)); };
    return {channel(0), channel(1), channel(2)};
}

bool Image::Shows(const Quadrants& colors, const Rect& area) const
{
    for (const int down : {1, 8, 13, 19, 24, 31}) {
        for (const int across : {1, 8, 13, 19, 24, 31}) {
            const Rgb seen = At(area.left + area.Width() * across / 32, area.top + area.Height() * down / 32);
            if (!seen.Near(colors[down / 16 * 2 + across / 16]))
                return false;
        }
    }
    return true;
}

Image ReadImage(const std::string& input, Size size)
{
    Image image{size, Output("ffmpeg -v error " + input + " -frames:v 1 -pix_fmt rgb24 -f rawvideo -")};
    if (image.rgb.size() != size_t{3} * size.width * size.height)
        throw std::runtime_error{"not a picture of " + Spelled(size) + ": " + input};
    return image;
}

std::string CardSource(Size size, const Quadrants& colors)
{
    std::string graph = "color=s=" + Spelled(size) + ":r=25";
    for (int i = 0; i < 4; ++i) {
        char box[96];
        std::snprintf(box, sizeof box, ",drawbox=x=%d*iw/2:y=%d*ih/2:w=iw/2:h=ih/2:t=fill:c=0x%02X%02X%02X", i % 2,
                      i / 2, colors[i].red, colors[i].green, colors[i].blue);
        graph += box;
    }
    return "-f lavfi -i " + Quoted(graph);
}

Packet VideoPacket(CodecId codec, const Bytes& frame, bool keyFrame, uint32_t ms)
{
    TDataPacketInfo info;
    info.codec = codec;
    info.frameType = keyFrame ? kKeyFrame : 1;
    return Compose(info, {frame}, ms);
}

Packet AudioPacket(CodecId codec, uint32_t sampleRate, const std::vector<Bytes>& frames, uint32_t ms)
{
    TDataPacketInfo info;
    info.codec = codec;
    info.sampleRate = sampleRate;
    info.channels = sampleRate != 0;
    return Compose(info, frames, ms);
}

std::vector<Bytes> EncodeFrames(const std::string& arguments, int count)
{
    static std::map<std::string, std::vector<Bytes>> made;
    const std::string command = "ffmpeg -v error -y " + arguments + " -frames:v " + std::to_string(count) +
                                " -f image2 -start_number 0 frame%d.bin";
    std::vector<Bytes>& frames = made[command];
    if (frames.empty()) {
        Output(command);
        for (int i = 0; i < count; ++i)
            frames.push_back(ReadBytes("frame" + std::to_string(i) + ".bin"));
    }
    return frames;
}

Packet JpegCard(Size size, const Quadrants& colors, const std::string& sampling)
{
    // Studio range, as the servers code their pictures.
    const std::string encoder = " -c:v mjpeg -strict unofficial -q:v 2 -pix_fmt yuv" + sampling + "p";
    return VideoPacket(CodecId::Jpeg, EncodeFrames(CardSource(size, colors) + encoder, 1)[0]);
}

std::vector<Packet> Mpeg4Cards(Size size, int count, const Quadrants& colors)
{
    std::vector<Packet> packets;
    for (const Bytes& frame : EncodeFrames(CardSource(size, colors) + " -c:v mpeg4 -q:v 2 -g 600", count))
        packets.push_back(
            VideoPacket(CodecId::Mpeg4, frame, packets.empty(), 40 * static_cast<uint32_t>(packets.size())));
    return packets;
}

std::vector<Bytes> AacTone(int hertz, uint32_t sampleRate, uint32_t channels, int seconds)
{
    return AacFrames("sine=f=" + std::to_string(hertz) + ":r=" + std::to_string(sampleRate) +
                         ":d=" + std::to_string(seconds) + ",volume=4",
                     channels);
}

std::vector<Bytes> AacFrames(const std::string& graph, uint32_t channels)
{
    const std::string adts = Output("ffmpeg -v error -f lavfi -i " + Quoted(graph) + " -ac " +
                                    std::to_string(channels) + " -c:a aac -aac_pns 0 -f adts -");
    constexpr size_t kHeaderBytes = 7;
    std::vector<Bytes> frames;
    for (ByteView rest = AsBytes(adts); !rest.empty();) {
        const size_t length = (rest[3] & 3) << 11 | rest[4] << 3 | rest[5] >> 5;
        frames.emplace_back(rest.begin() + kHeaderBytes, rest.begin() + length);
        rest = rest.subspan(length);
    }
    return frames;
}

double ToneLevel(ByteView pcm, int hertz, uint32_t sampleRate)
{
    const size_t window = sampleRate / 20;
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * hertz / sampleRate);
    double level = 0;
    for (; pcm.size() >= 2 * window; pcm = pcm.subspan(2 * window)) {
        std::complex<double> sum;
        for (size_t i = 0; i < window; ++i)
            sum = sum * turn + static_cast<double>(static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
        level = std::max(level, 2 * std::abs(sum) / window / 32768);
    }
    return level;
}

} // namespace korvane::test
