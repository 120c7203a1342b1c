// What the receiver does with the RTP packets that the 7K family hands it.
#include "streaming/manager/media_receiver.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtp_packet.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// Simple profile, 176 x 144, and an intra picture.
const Bytes kPicture =
    FromHex("000001B001 000001B58913 00000100 00000120 00C48D8800550584121443 000001B6 10C2230FFFFFFF");
// What a 3K server sends on its audio socket, and what a sound of G.711 may be.
const Bytes kFillerLike(10, 0x14);

struct Receiver {
    Receiver()
    {
        SC_7K_RegisterParsers();
        ReceiverConfig config{.callbacks = {.frame = Count, .frameContext = this},
                              .model = "KV7100-QNMR",
                              .stream = {kMediaBoth, StreamProtocol::Tcp, CodecId::G711A, CodecId::Mpeg4}};
        config.configs.amr = SdpAmrConfig{};
        EXPECT_EQ(receiver.Configure(std::move(config)), kOk);
    }

    void Deliver(MediaKind kind, uint16_t sequence, bool marker, ByteView payload)
    {
        const ReceivedRtp packet{.header = {.marker = marker, .sequence = sequence, .timestamp = 3600},
                                 .capture = {1, 0},
                                 .payload = payload};
        receiver.OnRtp(kind, packet);
    }

    static Result Count(void* context, const TStreamMgrFrame* frame)
    {
        Receiver& receiver = *static_cast<Receiver*>(context);
        ++(IsAudioCodec(frame->header.codec) ? receiver.sounds : receiver.pictures);
        return kOk;
    }

    MediaReceiver receiver{[] { return false; }};
    int pictures = 0;
    int sounds = 0;
};

// An RTP packet says something even without media: its marker ends the picture under way. And a payload of G.711 is
// sound, whatever a 3K server's filler looks like.
TEST(MediaReceiver, ParsesEveryRtpPacket)
{
    Receiver delivered;
    delivered.Deliver(MediaKind::Video, 1, false, kPicture);
    EXPECT_EQ(delivered.pictures, 0);
    delivered.Deliver(MediaKind::Video, 2, true, {});
    EXPECT_EQ(delivered.pictures, 1);

    delivered.Deliver(MediaKind::Audio, 1, true, kFillerLike);
    EXPECT_EQ(delivered.sounds, 1);
}

} // namespace
} // namespace korvane::test
