// 3K media packets, each behind a length byte, through all three parsers, whole and in internet mode.
#include "frames.h"
#include "streaming/family3k/brevant_wire.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const ParserType type : {ParserType::Video3KPackets, ParserType::Audio3KG7221, ParserType::Audio3KG729}) {
        test::Frames whole{type}, units{type};
        ByteReader in{{data, size}};
        while (!in.AtEnd()) {
            auto packet = Brevant_ParsePacket(in.Bytes(in.U8()));
            if (!packet)
                continue;
            whole.Feed(packet->payload, &packet->info);
            BrevantUnitSplitter splitter{*packet, type == ParserType::Audio3KG7221 ? CodecId::G7221 : CodecId::G729A};
            while (auto unit = splitter.Next())
                units.Feed(unit->payload, &unit->info);
        }
    }
    return 0;
}
