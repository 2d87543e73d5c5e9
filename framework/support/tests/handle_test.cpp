/*
 * Tests fw::Handle, an owner that calls its release function for what it holds, by logging every
 * release into one shared vector. In the table test, each case clears the log and runs its steps,
 * so every owner is destroyed before the log is compared, in order, with the expected releases.
 * The second test checks what an owner reports through bool, get, release and operator->. It also
 * checks a sentinel type under which two values count as empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "framework/handle.hpp"

namespace {

// Shared by every case and both tests, so each must clear it before its own steps.
std::vector<int> released;  // every value the release function was called with, in order

void record_release(int value) {
    released.push_back(value);
}

using Descriptor = fw::Handle<int, &record_release, -1>;

// Both -1 and -2 hold nothing; an empty owner holds -1.
struct NoneOfTwo {
    // The value an empty owner stores, so a default-constructed TwoSentinels reports -1 from
    // get().
    constexpr explicit operator int() const { return -1; }
    // Both -1 and -2 compare as empty, so adopting -2 logs nothing while 7 is released.
    friend bool operator==(int value, NoneOfTwo) { return value == -1 || value == -2; }
};
using TwoSentinels = fw::Handle<int, &record_release, NoneOfTwo{}>;

struct HandleCase {
    const char* name;
    std::function<void()> steps;
    // Expected log in release order; an empty list means no release at all.
    std::vector<int> released;  // after the steps, every owner gone
};

TEST(Handle, ReleasesEachHeldValueExactlyOnce) {
    const HandleCase cases[] = {
        {"empty owner", [] { Descriptor none; }, {}},
        {"adopted then gone", [] { Descriptor fd(3); }, {3}},
        {"zero is a value, not the sentinel", [] { Descriptor fd(0); }, {0}},
        {"sentinel adopted", [] { Descriptor fd(-1); }, {}},
        {"moved from",
         [] {
             Descriptor a(3);
             Descriptor b(std::move(a));
         },
         {3}},
        {"moved over a held value",
         [] {
             Descriptor a(3);
             Descriptor b(4);
             // Expected {4, 3}: the move assignment releases b's 4 at once, then 3 is released
             // when b is destroyed at the end of the steps; a is already empty.
             b = std::move(a);
         },
         {4, 3}},
        {"moved onto itself",
         [] {
             Descriptor a(3);
             Descriptor& same = a;
             // Self-move through a reference must keep 3 held, so it is released exactly once, at
             // scope end.
             a = std::move(same);
         },
         {3}},
        {"reset to another",
         [] {
             Descriptor a(3);
             a.reset(5);
         },
         {3, 5}},
        {"reset to none",
         [] {
             Descriptor a(3);
             a.reset();
             // A reset on an owner that is already empty must log nothing more.
             a.reset();
         },
         {3}},
        {"released",
         [] {
             Descriptor a(3);
             (void)a.release();
         },
         {}},
        {"put releases first",
         [] {
             Descriptor a(3);
             *a.put() = 6;
         },
         {3, 6}},
        {"second sentinel",
         [] {
             // b is destroyed first and logs 7; a holds -2, which is a sentinel, so it logs
             // nothing.
             TwoSentinels a(-2);
             TwoSentinels b(7);
         },
         {7}},
    };
    for (const HandleCase& c : cases) {
        // The log carries over from the previous case unless cleared here.
        released.clear();
        c.steps();
        EXPECT_EQ(released, c.released) << c.name;
    }
}

TEST(Handle, ReportsWhatItHolds) {
    released.clear();
    Descriptor fd(3);
    EXPECT_TRUE(fd);
    EXPECT_EQ(fd.get(), 3);
    Descriptor other(std::move(fd));
    EXPECT_FALSE(fd);
    // A moved-from owner reports the sentinel and is false.
    EXPECT_EQ(fd.get(), -1);
    EXPECT_EQ(other.release(), 3);
    EXPECT_EQ(other.get(), -1);
    EXPECT_FALSE(TwoSentinels(-2));
    EXPECT_EQ(TwoSentinels().get(), -1);
    EXPECT_TRUE(released.empty());

    // Static so the captureless lambda used as a template argument can reach them without a
    // capture.
    static int object = 0;
    static int* released_pointer = nullptr;
    using Pointer = fw::Handle<int*, [](int* p) { released_pointer = p; }>;
    {
        Pointer empty;
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.get(), nullptr);
        Pointer held(&object);
        EXPECT_EQ(held.operator->(), &object);
    }
    // The inner scope's end destroyed held, releasing the object's address; empty released nothing
    // that overwrote it afterwards.
    EXPECT_EQ(released_pointer, &object);
}

}  // namespace
