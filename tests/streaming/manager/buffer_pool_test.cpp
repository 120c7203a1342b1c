// The pool takes back its own buffers, each into the slot it came from, and leaves any other alone.
#include "streaming/manager/buffer_pool.h"

#include <gmock/gmock.h>

#include <vector>

namespace korvane::test {
namespace {

constexpr uint32_t kCapacity = 64;

TEST(BufferPool, GivesBackOnlyItsOwnBuffersIntoTheirSlots)
{
    for (const uint32_t count : {1u, 3u, BufferPool::kMaxBuffers}) {
        SCOPED_TRACE(count);
        BufferPool pool;
        pool.Configure(count, kCapacity);
        std::vector<THttpRecvBuffer*> lent;
        while (THttpRecvBuffer* buffer = pool.Lend())
            lent.push_back(buffer);
        ASSERT_EQ(lent.size(), count);

        // Copies of a lent record, and records that lie elsewhere, are not the pool's.
        THttpRecvBuffer foreign = *lent.back();
        pool.GiveBack(foreign);
        std::vector<THttpRecvBuffer> around(2);
        pool.GiveBack(around.front());
        EXPECT_EQ(pool.Lend(), nullptr);

        for (THttpRecvBuffer* buffer : {lent.back(), lent.front()}) {
            const uint8_t* storage = buffer->start;
            pool.GiveBack(*buffer);
            THttpRecvBuffer* again = pool.Lend();
            EXPECT_EQ(again, buffer);
            EXPECT_EQ(again->start, storage);
            EXPECT_EQ(pool.Lend(), nullptr);
        }
    }
}

} // namespace
} // namespace korvane::test
