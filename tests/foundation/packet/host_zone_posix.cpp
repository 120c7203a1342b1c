/*
 * Sets the process to a zone seven hours behind UTC with daylight saving all year, then checks how
 * parsing stamps that zone into a packet in place and works out its local and UTC seconds.
 */
#include "foundation/os/clock.h"
#include "foundation/packet/data_packet.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(DataPacket, TheHostsZoneIsStampedAndDaylightOnlyOnLocalTimes)
{
    setenv("TZ", "WEST7SUMMER,0/0,J365/25", 1); // UTC-7, with daylight saving all year
    tzset();
    ASSERT_TRUE(WaitUntil([] { return OSTime_GetHostZone().daylightSaving; }));
    constexpr uint32_t kOnWire = 0x11223344;

    // The camera's own zone is not one that a host stamped.
    Bytes local = FromHex("00000014 6A706567 00 00 20 1500 11223344 0000 01  00000000");
    TDataPacketInfoEx info;
    info.packet = local.data();
    ASSERT_EQ(DataPacket_ParseWithHostZone(&info, local.size()), kOk);
    EXPECT_EQ(local, FromHex("00000014 6A706567 00 00 20 1944 11223344 0000 01  00000000"));
    EXPECT_EQ(info.seconds, kOnWire);
    // Local time is six hours behind UTC here, since daylight saving takes one hour off the seven.
    // The UTC packet below is turned to local time with the plain seven hours.
    EXPECT_EQ(info.utcSeconds, kOnWire + 6 * 3600);

    Bytes utc = FromHex("00000014 6A706567 00 00 00 0000 11223344 0000 01  00000000");
    info.packet = utc.data();
    ASSERT_EQ(DataPacket_ParseWithHostZone(&info, utc.size()), kOk);
    EXPECT_EQ(utc, FromHex("00000014 6A706567 00 00 00 1144 11223344 0000 01  00000000"));
    EXPECT_EQ(info.seconds, kOnWire - 7 * 3600);
    EXPECT_EQ(info.utcSeconds, kOnWire);
}

} // namespace
} // namespace korvane::test
