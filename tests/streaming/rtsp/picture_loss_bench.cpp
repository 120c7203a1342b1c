// What a lost RTP packet costs the pictures of an MPEG-4 stream that ffmpeg made, through the 7K video parser and our
// decoder: each picture shown, compared with the same picture of the undamaged stream.
//
// Two ways to treat a picture that lost a packet are set side by side on the same losses: the parser's (as built), and
// dropping the picture, so that what was shown before stays and the pictures that follow are predicted from it. The
// stream has groups of 25 pictures, about what cameras send, and is cut into packets of at most 1400 bytes without
// regard to its structure. Optional arguments: the loss in percent (1), the number of runs (40).
#include "codecs/video/clips.h"
#include "foundation/base/text.h"
#include "foundation/packet/data_packet.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtp_packet.h"
#include "support/bench.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace korvane::test {
namespace {

constexpr size_t kPacketBytes = 1400;
constexpr uint32_t kTicksPerPicture = 3600;
constexpr double kIdenticalDb = 99; // stands for an infinite ratio in the means

struct Packet {
    uint32_t picture;
    ReceivedRtp rtp;
};

struct Delivered final : MediaParserOwner {
    Delivered()
    {
        SC_7K_RegisterParsers();
        IgnoreResult(host.SetType(ParserType::RtpVideo));
    }

    void OnFrame(FrameBuffer& frame, uint32_t) override
    {
        TDataPacketInfo info;
        info.packet = frame.Bytes().data();
        if (DataPacket_Parse(&info, frame.Size()) == kOk)
            pictures[info.seconds] = Bytes{info.Payload().begin(), info.Payload().end()};
    }

    MediaDataParser host{*this};
    std::map<uint32_t, Bytes> pictures; // by the number of the picture
};

std::vector<Packet> Packetize(const std::vector<Bytes>& pictures)
{
    std::vector<Packet> packets;
    uint16_t sequence = 0;
    for (uint32_t picture = 0; picture < pictures.size(); ++picture) {
        const ByteView bytes = pictures[picture];
        for (size_t at = 0; at < bytes.size(); at += kPacketBytes) {
            const ByteView payload = bytes.subspan(at, std::min(kPacketBytes, bytes.size() - at));
            const bool last = at + payload.size() == bytes.size();
            const RtpHeader header{.marker = last, .sequence = sequence++, .timestamp = picture * kTicksPerPicture};
            packets.push_back({picture, {.header = header, .capture = {picture, 0}, .payload = payload}});
        }
    }
    return packets;
}

double LumaPsnr(ByteView shown, ByteView reference, size_t lumaBytes)
{
    if (shown.size() != reference.size())
        return 0;
    double error = 0;
    for (size_t i = 0; i < lumaBytes; ++i)
        error += (shown[i] - reference[i]) * (shown[i] - reference[i]);
    return error == 0 ? kIdenticalDb : 10 * std::log10(255.0 * 255.0 * static_cast<double>(lumaBytes) / error);
}

// The luma PSNR of every picture as the engine would show it: a frame that does not decode leaves the last picture.
std::vector<double> Shown(const std::map<uint32_t, Bytes>& frames, const std::vector<Bytes>& reference,
                          PictureSize size)
{
    AnyDecoder decoder{Codec::Mpeg4, size};
    Bytes shown(reference.front().size(), 128);
    std::vector<double> psnr;
    for (uint32_t picture = 0; picture < reference.size(); ++picture) {
        if (const auto frame = frames.find(picture); frame != frames.end() && decoder.Decode(frame->second) == kOk)
            shown = decoder.Packed();
        psnr.push_back(LumaPsnr(shown, reference[picture], size_t{size.width} * size.height));
    }
    return psnr;
}

struct Tally {
    std::vector<double> all;
    size_t damaged = 0; // pictures that differ from the undamaged decode
    size_t below30 = 0; // pictures that are plainly spoilt
    size_t below15 = 0; // little is left to recognise
    size_t better = 0;  // than the other way, picture by picture
    double worst = kIdenticalDb;

    void Add(double psnr, double other)
    {
        all.push_back(psnr);
        damaged += psnr < kIdenticalDb;
        below30 += psnr < 30;
        below15 += psnr < 15;
        better += psnr > other;
        worst = std::min(worst, psnr);
    }
    double Mean() const
    {
        double sum = 0;
        for (const double each : all)
            sum += each;
        return all.empty() ? 0 : sum / static_cast<double>(all.size());
    }
    double MeanOfDamaged() const
    {
        double sum = 0;
        for (const double each : all)
            sum += each < kIdenticalDb ? each : 0;
        return damaged == 0 ? kIdenticalDb : sum / static_cast<double>(damaged);
    }
};

void Measure(const char* kind, const std::string& options, double lossPercent, int runs)
{
    constexpr PictureSize kSize{640, 480};
    const Bytes stream = ReadBytes(Generated(
        Format("loss-clip%zu.m4v", options.size()),
        "ffmpeg -v error -f lavfi -i testsrc2=s=640x480:r=25,noise=alls=3:allf=t -threads 1 -c:v mpeg4 -g 25 -q:v 5 " +
            options + " -frames:v 250 -f m4v $OUT"));
    const std::vector<Bytes> pictures = SplitFrames(Codec::Mpeg4, stream);
    const std::vector<Bytes> reference = DecodeAll(Codec::Mpeg4, stream);
    const std::vector<Packet> packets = Packetize(pictures);
    std::printf("%s: %zu pictures in %zu packets, %.1f %% lost, %d runs\n", kind, pictures.size(), packets.size(),
                lossPercent, runs);

    Tally parser, dropping;
    size_t lost = 0;
    std::mt19937 random{2026};
    std::bernoulli_distribution losing{lossPercent / 100};
    for (int run = 0; run < runs; ++run) {
        Delivered delivered;
        std::vector<bool> spoilt(pictures.size());
        for (const Packet& packet : packets) {
            if (losing(random)) {
                spoilt[packet.picture] = true;
                ++lost;
                continue;
            }
            IgnoreResult(delivered.host.Parse({packet.rtp.payload, &packet.rtp}));
        }
        std::map<uint32_t, Bytes> whole;
        for (const auto& [picture, frame] : delivered.pictures) {
            if (!spoilt[picture])
                whole.emplace(picture, frame);
        }
        const std::vector<double> asBuilt = Shown(delivered.pictures, reference, kSize);
        const std::vector<double> dropped = Shown(whole, reference, kSize);
        for (size_t i = 0; i < asBuilt.size(); ++i) {
            parser.Add(asBuilt[i], dropped[i]);
            dropping.Add(dropped[i], asBuilt[i]);
        }
    }
    std::printf("%zu packets lost\n", lost);
    for (const auto& [name, tally] : {std::pair{"parser as built", &parser}, {"dropping", &dropping}}) {
        std::printf("%-16s mean %.2f dB (identical pictures as %.0f dB), damaged pictures %zu with mean %.2f dB, "
                    "below 30 dB %zu, below 15 dB %zu, worst %.2f dB, better picture by picture %zu\n",
                    name, tally->Mean(), kIdenticalDb, tally->damaged, tally->MeanOfDamaged(), tally->below30,
                    tally->below15, tally->worst, tally->better);
    }
    ReportFigure(Format("%s: mean PSNR of damaged pictures", kind), "dB", parser.MeanOfDamaged(), "dropping",
                 dropping.MeanOfDamaged());
    ReportFigure(Format("%s: pictures below 30 dB", kind), "", static_cast<double>(parser.below30), "dropping",
                 static_cast<double>(dropping.below30));
}

} // namespace
} // namespace korvane::test

int main(int argc, char** argv)
{
    korvane::test::EnterScratchFolder("picture_loss_bench");
    const double loss = argc > 1 ? std::atof(argv[1]) : 1;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
    korvane::test::Measure("plain", "", loss, runs);
    // Resynchronisation markers about every 1200 bytes, where a decoder may pick the picture up again.
    korvane::test::Measure("with video packets", "-ps 1200", loss, runs);
}
