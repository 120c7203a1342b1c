// Keeps what a 3K parser hands up. Every frame must be one whole DataPacket.
#pragma once

#include "foundation/packet/data_packet.h"
#include "streaming/family3k/parser3k.h"

#include <cstdlib>
#include <vector>

namespace korvane::test {

struct Frames final : MediaParserOwner {
    explicit Frames(ParserType type)
    {
        SC_3K_RegisterParsers();
        IgnoreResult(parser.SetType(type));
    }

    void Feed(ByteView bytes, PacketHeader header = {})
    {
        std::vector<uint8_t> exact{bytes.begin(), bytes.end()};
        IgnoreResult(parser.Parse({exact, header}));
    }

    void OnFrame(FrameBuffer& frame, uint32_t) override
    {
        TDataPacketInfo info;
        info.packet = frame.Bytes().data();
        if (Failed(DataPacket_Parse(&info, frame.Size())) || info.Bytes().size() != frame.Size())
            std::abort();
        // Where the stream was cut decides whether an end code's last byte is kept, and so the length field too.
        std::string_view text = AsText(frame.Bytes()).substr(sizeof(uint32_t));
        if (text.ends_with(std::string_view{"\0\0\xFC", 3}))
            text.remove_suffix(1);
        seen.emplace_back(text);
    }
    void OnText(std::string_view text) override { seen.emplace_back(text); }

    std::vector<std::string> seen;
    MediaDataParser parser{*this};
};

} // namespace korvane::test
