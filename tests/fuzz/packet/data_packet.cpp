#include "foundation/packet/data_packet.h"

#include <vector>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> packet{data, data + size};
    TDataPacketInfoEx info;
    info.packet = packet.data();
    DataPacket_ParseWithPacketZone(&info, size, PacketExtent::HeaderOnly);
    if (DataPacket_ParseWithHostZone(&info, size) == kOk)
        DataPacket_SetCheckByte(&info);

    uint32_t sizes[kDataPacketMaxAudioFrames];
    DataPacket_GetAudioFrameSizes(packet, sizes);
    DataPacket_ParseExtensions(packet, &info);
    return 0;
}
