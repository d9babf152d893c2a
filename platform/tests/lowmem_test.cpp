/*
 * Exercises the memory and handle layer that keeps allocations at addresses which fit in 32 bits.
 * The tests work through the Win32 calls and the lowmem functions beneath them, and check page
 * states, pointer probes, heap blocks and handle lookups along with the last error. The memory
 * limit is shared state, so the test that tightens it also resets it. The handle tests run code as
 * another process to show that handles belong to their creator, and that ending a process gives
 * back its handles and memory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/handles.h"
#include "platform/core/lowmem.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

// A boundary record that carries an address in a 32-bit word.
struct AddressRecord {
    uint32_t size;
    uint32_t address;
};
// Holds the layout to two 32-bit words. A native 64-bit pointer in place of the address would move
// it to offset 8 and double the size.
static_assert(sizeof(AddressRecord) == 8);
static_assert(offsetof(AddressRecord, address) == 4);

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(LowMemory, EveryAllocatorHandsOutAddressesBelow4GiB) {
    // The 100 bytes here and the 3 MiB below cover a small and a large heap request; VirtualAlloc
    // is the third source of addresses.
    void* heap = HeapAlloc(GetProcessHeap(), 0, 100);
    void* big = HeapAlloc(GetProcessHeap(), 0, 3 << 20);
    void* virt = VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    for (void* p : {heap, big, virt}) {
        ASSERT_NE(p, nullptr);
        // The one is a uintptr_t because shifting a plain int by 32 bits is undefined.
        EXPECT_LT(addr(p), uintptr_t{1} << 32);
        // Cutting the pointer to 32 bits loses nothing because of the range check just before.
        AddressRecord r{8, PtrToUlong32(p)};
        auto* back = Ulong32ToPtr<uint8_t>(r.address);
        back[0] = 0x5A;  // dereference after the round trip
        EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0x5A);
    }
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, heap));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, big));
    EXPECT_TRUE(VirtualFree(virt, 0, MEM_RELEASE));
}

TEST(LowMemory, ReserveThenCommitKeepsContentsAndZeroesNewPages) {
    auto* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 256 * 1024, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(p, nullptr);
    // A reservation starts on the 64 KiB allocation granularity, not merely on a page.
    EXPECT_EQ(addr(p) % (64 * 1024), 0u);
    ASSERT_EQ(VirtualAlloc(p, 4096, MEM_COMMIT, PAGE_READWRITE), p);
    p[10] = 7;
    // This commit covers the first page again and adds the second. Recommitting must not clear the
    // first, so the 7 stays, while the new page reads as zero.
    ASSERT_EQ(VirtualAlloc(p, 8192, MEM_COMMIT, PAGE_READWRITE), p);
    EXPECT_EQ(p[10], 7);
    EXPECT_EQ(p[4096 + 5], 0);
    MEMORY_BASIC_INFORMATION mbi;
    // Offset 12288 is past the 8192 committed bytes but inside the 256 KiB reservation.
    ASSERT_EQ(VirtualQuery(p + 3 * 4096, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.State, MEM_RESERVE);
    ASSERT_EQ(VirtualQuery(p, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.State, MEM_COMMIT);
    // A query's region ends where the state changes, so it spans the two committed pages.
    EXPECT_EQ(mbi.RegionSize, 8192u);
    // MEM_RELEASE frees a whole reservation and takes its base address; an address one page in is
    // refused and the memory stays.
    EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

// The pointer probes read the process's map: a read-only page is good for
// reading and bad for writing, a range running into it is bad for writing
// as a whole, and memory outside the map is bad for both.
TEST(LowMemory, PointerProbesFollowThePagesProtection) {
    auto* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    // The last argument takes writing away from the middle of the three pages; the cases below are
    // laid out around it.
    lowmem::MarkCommitted(p + 4096, 4096, true, false);
    struct Case {
        const char* name;
        // Offsets count from the start of the three pages. 4000 + 200 ends at 4200, which is 104
        // bytes into the read-only page; 8192 + 4097 ends one byte past the region. An empty range
        // is good for both, even on the read-only page.
        size_t offset, bytes;
        BOOL badRead, badWrite;
    } const cases[] = {
        {"writable page", 0, 4096, FALSE, FALSE},
        {"read-only page", 4096, 16, FALSE, TRUE},
        {"running into the read-only page", 4000, 200, FALSE, TRUE},
        {"past the region", 2 * 4096, 4097, TRUE, TRUE},
        {"nothing asked", 4096, 0, FALSE, FALSE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(IsBadReadPtr(p + k.offset, k.bytes), k.badRead);
        EXPECT_EQ(IsBadWritePtr(p + k.offset, k.bytes), k.badWrite);
    }
    // The stack did not come from these allocators, so the probe calls it bad although the program
    // itself can write there.
    int onTheStack = 0;
    EXPECT_TRUE(IsBadWritePtr(&onTheStack, sizeof onTheStack)) << "outside the process's map";
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(LowMemory, ExhaustionIsAnOrdinaryFailure) {
    // The limit is set relative to what is already reserved, so the result does not depend on
    // earlier tests. Of the 4 MiB left, the first request takes 2, and 8 more cannot fit.
    lowmem::SetLimit(lowmem::BytesReserved() + (4 << 20));
    void* a = VirtualAlloc(nullptr, 2 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    void* b = VirtualAlloc(nullptr, 8 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The heap draws on the same limit, so it fails in the same orderly way with a null pointer.
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16 << 20), nullptr);
    // Ends the tight limit, which would otherwise stay in force for the tests that follow.
    lowmem::SetLimit(0);
    VirtualFree(a, 0, MEM_RELEASE);
}

// A cache that learned a range committed must not answer from that once the
// pages go, however they go; it must also see pages committed after it looked.
TEST(LowMemory, CommittedCacheForgetsPagesThatGo) {
    struct Change {
        const char* name;
        void (*apply)(uint8_t* base);
    };
    const Change kChanges[] = {
        {"decommit", [](uint8_t* base) { lowmem::Decommit(base + 4096, 4096); }},
        {"mark uncommitted", [](uint8_t* base) { lowmem::MarkCommitted(base + 4096, 4096, false); }},
        {"release", [](uint8_t* base) { lowmem::Release(base); }},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.name);
        auto* base = static_cast<uint8_t*>(lowmem::Reserve(64 * 1024, lowmem::RegionKind::Private, "test-cache"));
        ASSERT_NE(base, nullptr);
        // Three of the region's sixteen pages are committed, so the run the cache can learn ends
        // at offset 12288.
        ASSERT_TRUE(lowmem::Commit(base, 3 * 4096));
        lowmem::CommittedCache cache;
        EXPECT_TRUE(cache.contains(base, 4));              // learns the run of three pages
        EXPECT_TRUE(cache.contains(base + 4096 + 8, 4));   // a neighbour inside the run
        EXPECT_FALSE(cache.contains(base + 3 * 4096, 4));  // past it
        EXPECT_FALSE(cache.contains(base + 3 * 4096 - 2, 4));  // straddles the end

        // Each of the three changes takes away at least the second page, which the cache has just
        // reported as committed.
        c.apply(base);
        EXPECT_FALSE(cache.contains(base + 4096 + 8, 4));
        // Page 0 survives the first two changes but not the release, so the expected answer comes
        // from the map itself.
        EXPECT_EQ(cache.contains(base, 4), lowmem::IsCommitted(base, 4));

        // After the release case there is no region left, so the commit and the second release are
        // skipped.
        if (lowmem::Query(base, nullptr)) {
            ASSERT_TRUE(lowmem::Commit(base + 3 * 4096, 4096));
            // The cache answered no for this page earlier; a remembered refusal would fail here.
            EXPECT_TRUE(cache.contains(base + 3 * 4096, 4));
            lowmem::Release(base);
        }
    }
}

TEST(Heap, BadPointersAndDoubleFreesAreRefused) {
    // A heap of its own lets the test destroy it without touching the process heap.
    HANDLE h = HeapCreate(0, 0, 0);
    ASSERT_NE(h, 0u);
    auto* p = static_cast<uint8_t*>(HeapAlloc(h, HEAP_ZERO_MEMORY, 40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapSize(h, 0, p), 40u);
    // An address inside a block is not the block's start and is refused; the block stays valid, as
    // the later free shows.
    EXPECT_FALSE(HeapFree(h, 0, p + 16));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int onStack = 0;
    EXPECT_FALSE(HeapFree(h, 0, &onStack));
    EXPECT_TRUE(HeapFree(h, 0, p));
    EXPECT_FALSE(HeapFree(h, 0, p));
    EXPECT_TRUE(HeapDestroy(h));
    // The handle is stale once the heap is destroyed, so the allocation fails on the handle and
    // not for want of memory.
    EXPECT_EQ(HeapAlloc(h, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Heap, ReAllocKeepsContentsAcrossClasses) {
    HANDLE h = GetProcessHeap();
    auto* p = static_cast<uint8_t*>(HeapAlloc(h, 0, 24));
    for (int i = 0; i < 24; ++i) p[i] = static_cast<uint8_t>(i);
    // Growing from 24 to 300000 bytes must carry the old bytes over, and the flag zeroes what was
    // added; the last byte checks the far end. From here on q replaces p, which may have moved.
    auto* q = static_cast<uint8_t*>(HeapReAlloc(h, HEAP_ZERO_MEMORY, p, 300000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(q[i], i);
    EXPECT_EQ(q[299999], 0);
    EXPECT_TRUE(HeapFree(h, 0, q));
}

TEST(Handles, ClosedWrongTypeAndForeignHandlesAreRefused) {
    platform::testing::TestMachine machine;
    HANDLE heap = HeapCreate(0, 0, 0);
    EXPECT_EQ(heap & 3, 0u);
    // The handle is live but names a heap, so asking for an event fails with the same error as a
    // closed handle.
    EXPECT_EQ(platform::HandleLookup(heap, platform::ObjectType::Event), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    {
        platform::testing::TestProcess other;
        // The body runs as the other process, where this value names nothing. The refused close
        // must leave the heap open for its owner, which closes it below.
        other.run([&] {
            EXPECT_EQ(platform::HandleLookup(heap, platform::ObjectType::Heap), nullptr);
            EXPECT_FALSE(platform::HandleClose(heap));
        });
    }
    EXPECT_TRUE(platform::HandleClose(heap));
    EXPECT_FALSE(platform::HandleClose(heap));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A new handle in the freed row does not revive the stale value.
    HANDLE again = HeapCreate(0, 0, 0);
    EXPECT_NE(again, heap);
    EXPECT_EQ(platform::HandleLookup(heap, platform::ObjectType::Heap), nullptr);
    EXPECT_TRUE(HeapDestroy(again));
}

TEST(Handles, ProcessEndClosesItsHandlesAndFreesItsMemory) {
    platform::testing::TestProcess proc;
    void* mem = nullptr;
    proc.run([&] {
        // The returned handle is dropped on purpose, so that ending the process is what has to
        // close it.
        HeapCreate(0, 0, 0);
        mem = HeapAlloc(GetProcessHeap(), 0, 64);
    });
    // A lower bound, since the process may hold handles besides the one created here.
    EXPECT_GE(platform::HandleCountOf(proc.pid()), 2u);
    EXPECT_TRUE(lowmem::IsOwnedBy(proc.pid(), mem, 64));
    proc.end();
    EXPECT_EQ(platform::HandleCountOf(proc.pid()), 0u);
    EXPECT_FALSE(lowmem::IsCommitted(mem, 64));
}

}  // namespace
