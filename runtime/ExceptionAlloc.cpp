// The run-time allocates each thrown object with a header of its own in front, from malloc or,
// when that fails, from an emergency pool that it sets up at start-up, with its own lock,
// free list and environment tunables. The run throws small objects, at most two in flight at
// once, so a few static slots serve, with malloc behind them; defining the two entry points
// here keeps the run-time's own out. Out of memory, a slot still holds the bad_alloc.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {
// Room for the run-time's header (80 bytes with GCC's i686 layout, which it finds just below
// the object), kept a multiple of 16, the alignment that the header's unwinder record needs.
const size_t kHeaderSize = 128;
const size_t kSlotObjectSize = 32;
const int kSlotCount = 2;

alignas(16) unsigned char g_slots[kSlotCount][kHeaderSize + kSlotObjectSize];
bool g_slotUsed[kSlotCount];
}  // namespace

// The runtime's own names, which these replace.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void* __cxa_allocate_exception(size_t thrownSize) noexcept {
    unsigned char* block = nullptr;
    for (int i = 0; i < kSlotCount && !block && thrownSize <= kSlotObjectSize; ++i) {
        if (!g_slotUsed[i]) {
            g_slotUsed[i] = true;
            block = g_slots[i];
        }
    }
    if (!block && thrownSize <= SIZE_MAX - kHeaderSize)
        block = static_cast<unsigned char*>(malloc(kHeaderSize + thrownSize));
    if (!block)
        abort();
    memset(block, 0, kHeaderSize);
    return block + kHeaderSize;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void __cxa_free_exception(void* thrownObject) noexcept {
    unsigned char* block = static_cast<unsigned char*>(thrownObject) - kHeaderSize;
    for (int i = 0; i < kSlotCount; ++i) {
        if (block == g_slots[i]) {
            g_slotUsed[i] = false;
            return;
        }
    }
    free(block);
}
