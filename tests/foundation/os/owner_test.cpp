/*
 * Checks who closes a handle or drops a reference as ownership moves between Owner and ComPtr
 * objects. Close records each handle in a shared list, which the Owner tests clear first and then
 * compare in order, while Counted exposes its reference count for the ComPtr test to read after
 * each step.
 */
#include "foundation/os/owner.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::test {
namespace {

std::vector<int> closed;

void Close(int handle)
{
    closed.push_back(handle);
}

// Like what CreateFile returns: -1 for none, so that 0 is a handle.
using Descriptor = Owner<int, Close, -1>;

TEST(Owner, ClosesEachHandleOnceWhenItIsReplacedOrDestroyed)
{
    closed.clear();
    {
        Descriptor none;
        EXPECT_FALSE(none);
        Descriptor zero{0};
        EXPECT_TRUE(zero);
        // Closes 0 first. Handle 4 is closed by the move assignment below and 3 by the end of the
        // scope, while 5 was released and is never closed, which gives 0, 4, 3.
        zero.reset(3);
        zero.reset(3); // the same handle again is kept, not closed
        Descriptor moved{std::move(zero)};
        EXPECT_FALSE(zero);
        EXPECT_EQ(moved.get(), 3);
        Descriptor other{4};
        other = std::move(moved);
        EXPECT_EQ(other.get(), 3);
        Descriptor kept{5};
        EXPECT_EQ(kept.release(), 5);
        EXPECT_EQ(kept.get(), -1);
    }
    EXPECT_EQ(closed, (std::vector<int>{0, 4, 3}));
}

void Open(int* handle)
{
    *handle = 7;
}

TEST(Owner, TakesAnOutParameterAfterClosingWhatItHeld)
{
    closed.clear();
    Descriptor owner{6};
    Open(owner.put());
    EXPECT_EQ(owner.get(), 7);
    EXPECT_EQ(closed, std::vector<int>{6});
    owner.reset();
    EXPECT_EQ(closed, (std::vector<int>{6, 7}));
}

struct Counted {
    int references = 1;
    void AddRef() { ++references; }
    void Release() { --references; }
};

TEST(ComPtr, AdoptsOrSharesAReferenceAndReleasesWhatItHolds)
{
    Counted object;
    {
        // Adopting takes over the reference that the object starts with, so the count stays at 1;
        // Share and the copy each add one.
        ComPtr<Counted> adopted{&object};
        EXPECT_EQ(object.references, 1);
        const ComPtr<Counted> shared = ComPtr<Counted>::Share(&object);
        ComPtr<Counted> copy = shared;
        EXPECT_EQ(object.references, 3);
        ComPtr<Counted> moved{std::move(copy)};
        EXPECT_FALSE(copy);
        EXPECT_EQ(object.references, 3);
        Counted* given = moved.release();
        EXPECT_EQ(given, &object);
        EXPECT_EQ(object.references, 3);
        given->Release();
        *adopted.put() = nullptr;
        EXPECT_EQ(object.references, 1);
        EXPECT_FALSE(adopted);
    }
    EXPECT_EQ(object.references, 0);
}

} // namespace
} // namespace korvane::test
