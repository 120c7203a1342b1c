// RTP packets, each behind a 16-bit length, through the header reader and the frame parsers. The first byte chooses the
// medium and the codec of the sound.
#include "streaming/manager/media_receiver.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtp_packet.h"

using namespace korvane;

namespace {

Result Touch(void*, const TStreamMgrFrame* frame)
{
    [[maybe_unused]] volatile const uint8_t last = frame->bytes.back();
    return kOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SC_7K_RegisterParsers();
    ByteReader in{{data, size}};
    const uint8_t choice = in.U8() % 4;
    const MediaKind kind = choice == 0 ? MediaKind::Video : MediaKind::Audio;
    // The sound: AAC, AMR or G.711.
    ReceiverConfig config{
        .callbacks = {.frame = Touch},
        .model = "KV7100-QNMR",
        .stream = {kMediaBoth, StreamProtocol::Tcp, choice == 3 ? CodecId::G711A : CodecId::Aac, CodecId::Mpeg4}};
    if (choice == 1)
        config.configs.aac = SdpAacConfig{"1408", {13, 3, 3}, 16000, 1};
    else
        config.configs.amr = SdpAmrConfig{.clockRate = choice == 3 ? 0u : 8000u};
    MediaReceiver receiver{[] { return false; }};
    IgnoreResult(receiver.Configure(std::move(config)));

    TRtpExtInfo ext;
    while (!in.AtEnd()) {
        const size_t length = in.U16BE();
        const ByteView bytes = in.Bytes(std::min(length, in.Remaining()));
        std::vector<uint8_t> packet(bytes.begin(), bytes.end());
        packet.resize(bytes.size() + 8);
        const auto received = ReadRtp(packet, bytes.size(), ext);
        if (!received)
            continue;
        if (received->records.header) {
            receiver.OnExtHeader({kind, *received->records.header});
            receiver.OnExtRecords({kind, received->records.upToHeader});
        }
        receiver.OnRtp(kind, *received);
    }
    return 0;
}
