#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "support/ImportHook.h"

// This program is linked with the patcher's own allocator of thrown objects
// (runtime/ExceptionAlloc.cpp), as the patcher is.
namespace {

template <size_t N>
struct Marked {
    explicit Marked(unsigned char marker) { memset(bytes, marker, sizeof(bytes)); }
    bool Whole(unsigned char marker) const {
        for (unsigned char b : bytes) {
            if (b != marker)
                return false;
        }
        return true;
    }
    unsigned char bytes[N];
};

// Throws three objects of N bytes, each in the handler of the one before, so that all three
// are in flight at once; what went wrong with them, or "" when each was caught whole, at an
// address of its own, while the others were held.
template <size_t N>
std::string ThreeInFlight() {
    try {
        throw Marked<N>(0xA1);
    } catch (const Marked<N>& first) {
        try {
            throw Marked<N>(0xB2);
        } catch (const Marked<N>& second) {
            try {
                throw Marked<N>(0xC3);
            } catch (const Marked<N>& third) {
                if (&first == &second || &second == &third || &first == &third)
                    return "two objects in flight share one address";
                if (!first.Whole(0xA1))
                    return "the first object was overwritten while the others were thrown";
                if (!second.Whole(0xB2))
                    return "the second object was overwritten while the third was thrown";
                if (!third.Whole(0xC3))
                    return "the third object came back broken";
                return "";
            }
        }
    }
    return "no object was caught";
}

void* __cdecl FailingMalloc(size_t) {
    return nullptr;
}

}  // namespace

TEST(ExceptionAllocTest, ThrownObjectsComeBackWhole) {
    // Of the run's sizes (an int, a CFileException), a slot's whole room, and past it.
    const struct {
        size_t size;
        std::string (*check)();
    } cases[] = {
        {4, ThreeInFlight<4>},   {8, ThreeInFlight<8>},     {32, ThreeInFlight<32>},
        {33, ThreeInFlight<33>}, {600, ThreeInFlight<600>},
    };
    for (const auto& c : cases) {
        // Many rounds: a slot not given back would be missed below, where malloc fails.
        for (int round = 0; round < 50; ++round) {
            const std::string wrong = c.check();
            ASSERT_EQ("", wrong) << "objects of " << c.size << " bytes, round " << round;
        }
    }
}

TEST(ExceptionAllocTest, OutOfMemoryTheFailureStillThrows) {
    bool caughtOne = false;
    bool caughtTwo = false;
    {
        ImportHook hook("malloc", reinterpret_cast<void*>(FailingMalloc), "msvcrt.dll");
        ASSERT_TRUE(hook.Installed());
        void* refused = malloc(16);
        try {
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            caughtOne = refused == nullptr;
            try {
                throw 1;
            } catch (int) {
                caughtTwo = true;
            }
        }
    }
    EXPECT_TRUE(caughtOne) << "a bad_alloc thrown while malloc fails";
    EXPECT_TRUE(caughtTwo) << "an int thrown in its handler";
}
