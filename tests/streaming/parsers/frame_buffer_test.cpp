#include "streaming/parsers/frame_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvane::test {
namespace {

constexpr size_t kUsualFrame = 4000;
constexpr size_t kKeyFrame = 60000;
constexpr size_t kDamagedFrame = 1000000;
constexpr uint32_t kWindow = FrameBuffer::kFramesRemembered;

void Gather(FrameBuffer& buffer, size_t size)
{
    static const std::vector<uint8_t> bytes(kDamagedFrame, 0xBE);
    ASSERT_TRUE(buffer.Append(ByteView{bytes}.first(size)));
    ASSERT_TRUE(buffer.Prepend(ByteView{bytes}.first(24))); // a header, as the parsers put in front
    buffer.Clear();
}

TEST(FrameBuffer, GivesBackWhatAnOutsizedFrameTookOnceTheFramesOfAWhileAreUsualAgain)
{
    FrameBuffer buffer;
    Gather(buffer, kUsualFrame);
    const size_t usual = buffer.Capacity();
    Gather(buffer, kDamagedFrame);
    EXPECT_GT(buffer.Capacity(), kDamagedFrame);

    for (uint32_t frame = 0; frame < 2 * kWindow; ++frame)
        Gather(buffer, kUsualFrame);
    EXPECT_EQ(buffer.Capacity(), usual);
    Gather(buffer, kUsualFrame);
    EXPECT_EQ(buffer.Capacity(), usual);
}

// Frames dropped while the buffer holds no memory must leave it without room, not with room that is not there.
TEST(FrameBuffer, FindsRoomAgainForFramesDroppedAfterItGaveItsMemoryBack)
{
    FrameBuffer buffer;
    Gather(buffer, kDamagedFrame);
    for (uint32_t frame = 0; buffer.Capacity() != 0; ++frame) {
        ASSERT_LT(frame, 4 * kWindow);
        Gather(buffer, kUsualFrame);
    }
    buffer.Clear();
    buffer.Clear();
    const std::vector<uint8_t> frame(kUsualFrame, 0x5A);
    ASSERT_TRUE(buffer.Append(frame));
    ASSERT_TRUE(buffer.Prepend(ByteView{frame}.first(24)));
    EXPECT_EQ(buffer.Size(), kUsualFrame + 24);
    EXPECT_TRUE(std::ranges::all_of(buffer.Bytes(), [](uint8_t byte) { return byte == 0x5A; }));
}

// A key frame now and then, as seldom as once a window, costs no new memory once the buffer has grown for one.
TEST(FrameBuffer, KeepsItsMemoryForASteadyStream)
{
    for (const uint32_t keyFrameInterval : {10u, kWindow}) {
        SCOPED_TRACE(keyFrameInterval);
        FrameBuffer buffer;
        Gather(buffer, kKeyFrame);
        const size_t capacity = buffer.Capacity();
        const uint8_t* storage = buffer.Bytes().data();
        for (uint32_t frame = 1; frame < 4 * kWindow; ++frame) {
            Gather(buffer, frame % keyFrameInterval == 0 ? kKeyFrame : kUsualFrame);
            ASSERT_EQ(buffer.Capacity(), capacity) << "frame " << frame;
            ASSERT_EQ(buffer.Bytes().data(), storage) << "frame " << frame;
        }
    }
}

} // namespace
} // namespace korvane::test
