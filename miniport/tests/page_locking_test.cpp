// Frame-buffer mappings for the kernel, kernel buffers locked with their
// page lists, and user buffers locked with their physical pages reported as
// contiguous runs or entered into the GART's top window.
#include <cstring>

#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/process.h"

namespace hlxqm::testing {
namespace {

// Checks that memory is mapped or locked for the right owner and that the reported addresses and
// page counts are exact. Kernel requests go straight through Ioctl, while user requests go through
// Lock and As, which issue them as one of two simulated processes. The owner given to
// lowmem::Alloc, a process id or 0 for the kernel, decides who may lock a buffer. A first lock
// request returns a handle, which later requests pass back to continue through the pages or to
// unlock them.
constexpr uint32_t kPage = 4096;

class PageLocking : public MiniportTest {
protected:
    // The driver must be loaded before a test body runs, as the tests read its extension and send
    // requests at once.
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        client_ = platform::CreateSimProcess("C:\\app\\client.exe");
        other_ = platform::CreateSimProcess("C:\\app\\other.exe");
    }
    void TearDown() override {
        platform::EndSimProcess(client_);
        platform::EndSimProcess(other_);
        MiniportTest::TearDown();
    }
    vp::IoctlResult As(uint32_t pid, uint32_t code, const void* in, uint32_t inLength, uint32_t outLength) {
        // The process is current only while this object lives, so the request has to be issued
        // inside its scope for the driver to see pid as the caller.
        platform::ScopedProcess sp(pid);
        return Ioctl(code, in, inLength, outLength);
    }
    kvl::PageLockResult Lock(uint32_t pid, kvl::PageLockRequest q, uint32_t* status) {
        auto r = As(pid, kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL, &q, sizeof q, sizeof(kvl::PageLockResult));
        *status = r.status;
        kvl::PageLockResult out{};
        // A refused request may return fewer bytes than the structure. Copying the smaller size
        // into a zeroed result leaves the rest 0, which lets callers test the handle after a
        // failure.
        std::memcpy(&out, r.bytes.data(), std::min(r.bytes.size(), sizeof out));
        return out;
    }
    uint32_t client_ = 0, other_ = 0;
};

TEST_F(PageLocking, VideoMemoryMapsForTheKernel) {
    uint32_t requested = 0;
    auto r = Ioctl(kvl::IOCTL_VIDEO_MAP_VIDEO_MEMORY, &requested, 4, 16);
    ASSERT_EQ(r.status, 0u);
    ASSERT_EQ(r.information, 16u);
    const uint32_t address = Word(r.bytes, 0), memory = Extension()->f.memorySize;
    ASSERT_NE(address, 0u);
    EXPECT_EQ(Word(r.bytes, 4), memory);
    EXPECT_EQ(Word(r.bytes, 8), address);
    EXPECT_EQ(Word(r.bytes, 12), memory);
    // Seven bytes include the terminator, so the string comparison through the other mapping ends
    // inside what was written here.
    std::memcpy(Extension()->f.fbMapped + 0x40, "pixels", 7);
    EXPECT_STREQ(Ulong32ToPtr<const char>(address + 0x40), "pixels") << "the same frame buffer";
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &address, 4, 0).status, 0u);

    auto ranges = Ioctl(kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, 0, 24);
    ASSERT_EQ(ranges.status, 0u);
    // Each range takes three words, so the 24 bytes hold two ranges and offset 20 is the address
    // of the second one.
    const uint32_t freed[2] = {Word(ranges.bytes, 20), 0};
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, freed, 8, 0).status, 0u);
}

// A buffer at page offset 0xF00 of 0x200 bytes spans two pages: two list
// entries, both cleared by the unlock.
TEST_F(PageLocking, KernelBufferListsOneEntryPerPage) {
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc(3 * kPage, "test:buffer", 0));
    auto* list = static_cast<uint32_t*>(lowmem::Alloc(kPage, "test:list", 0));
    ASSERT_TRUE(buffer && list);
    // A marker just behind the two expected entries shows whether the lock or the unlock touches a
    // third.
    list[2] = 0x5A5A5A5A;
    // 0xF00 + 0x200 is 0x1100, so the last 0x100 bytes fall on the second page.
    const uint32_t address = PtrToUlong32(buffer) + 0xF00;
    const uint32_t in[3] = {address, 0x200, PtrToUlong32(list)};
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_LOCK_BUFFER, in, 12, 0).status, 0u);
    EXPECT_EQ(list[0], address) << "system pages' physical address is their bus address";
    // Entries keep the offset within the page: the second is address + 0x1000, not the start of
    // the second page.
    EXPECT_EQ(list[1], address + kPage);
    EXPECT_EQ(list[2], 0x5A5A5A5Au) << "only two steps";
    // There is no handle for this kind of lock. The unlock finds the list through the same three
    // input words, so the caller has to keep them.
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_UNLOCK_BUFFER, in, 12, 0).status, 0u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(list[1], 0u);
    EXPECT_EQ(list[2], 0x5A5A5A5Au);

    const uint32_t noList[3] = {address, 0x200, 0};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_LOCK_BUFFER, noList, 12, 0).status, 87u);
    lowmem::Free(buffer);
    lowmem::Free(list);
}

// Mode 1 reports the contiguous runs; discontiguous pages end a run at
// every page with 234.
TEST_F(PageLocking, ContiguousRunsOfTheCallersPages) {
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc(4 * kPage, "test:client", client_));
    ASSERT_NE(buffer, nullptr);
    const uint32_t address = PtrToUlong32(buffer) + 0x100, size = 3 * kPage;  // four pages, 0x100 into the first
    uint32_t status = 0;
    // A zero in the second field asks for a new lock, and the zero after it starts at the first
    // page.
    kvl::PageLockResult r = Lock(client_, {address, 0, 0, size, kvl::kPageLockContiguous, 0, 0}, &status);
    ASSERT_EQ(status, 0u);
    ASSERT_NE(r.lock, 0u);
    EXPECT_EQ(r.address, address);
    EXPECT_EQ(r.bytes, size);
    // Page indexes count from 0, so a next page equal to the page count of four means nothing is
    // left to report.
    EXPECT_EQ(r.nextPage, 4u);
    EXPECT_EQ(r.mode, 1u);
    EXPECT_EQ(r.status, 0u);
    const uint32_t unlock[2] = {r.lock, 0};
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, unlock, 8, 0).status, 0u);
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, unlock, 8, 0).status, 87u) << "already gone";

    vp::Settings().discontiguousPages = true;
    struct Step {
        uint32_t first;
        uint32_t bytes, next, status;
    };
    // The first run is short by the 0x100 offset and the last holds only those 0x100 bytes. Page 2
    // is left out on purpose, which shows that a request may start at any page of the lock; with
    // its 0x1000 bytes the runs add up to the 0x3000 asked for.
    const Step steps[] = {
        {0, kPage - 0x100, 1, 234}, {1, kPage, 2, 234}, {3, 0x100, 4, 0},
    };
    r = Lock(client_, {address, 0, 0, size, kvl::kPageLockContiguous, 0, 0}, &status);
    // The handle is already valid when the first answer covers just one page, and the steps below
    // reuse it instead of locking again.
    const uint32_t handle = r.lock;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.first);
        r = Lock(client_, {address, handle, s.first, size, kvl::kPageLockContiguous, 0, 0}, &status);
        EXPECT_EQ(status, s.status);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.lock, handle);
        EXPECT_EQ(r.bytes, s.bytes);
        EXPECT_EQ(r.nextPage, s.next);
    }
    lowmem::Free(buffer);
}

// Memory that is not the caller's is refused, and a refused mode undoes the
// lock it made.
TEST_F(PageLocking, OnlyTheCallersMemoryIsLocked) {
    auto* foreign = static_cast<uint8_t*>(lowmem::Alloc(kPage, "test:other", other_));
    auto* kernel = static_cast<uint8_t*>(lowmem::Alloc(kPage, "test:kernel", 0));
    auto* own = static_cast<uint8_t*>(lowmem::Alloc(kPage, "test:client", client_));
    struct Case {
        const char* what;
        uint32_t address, size, mode, status;
    };
    // Bad memory gives 122 and a bad mode 87. In the third case 64 + 4096 = 4160, so the buffer
    // ends 64 bytes past the caller's page.
    const Case cases[] = {
        {"another process's page", PtrToUlong32(foreign), 64, 1, 122},
        {"a kernel page", PtrToUlong32(kernel), 64, 1, 122},
        {"running past the caller's page", PtrToUlong32(own) + 64, kPage, 1, 122},
        {"no size", PtrToUlong32(own), 0, 1, 122},
        {"neither mode", PtrToUlong32(own), 64, 0, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t status = 0;
        kvl::PageLockResult r = Lock(client_, {c.address, 0, 0, c.size, c.mode, 0, 0}, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(r.lock, 0u);
    }
    lowmem::Free(foreign);
    lowmem::Free(kernel);
    lowmem::Free(own);
}

// Mode 2 writes each page into the GART's top window from the given entry.
TEST_F(PageLocking, GartModeFillsTheTopWindow) {
    const GartState& g = Extension()->f.gart;
    ASSERT_NE(g.table, nullptr);
    // Three pages written from entry 5 use entries 5 to 7, so the window needs at least eight.
    ASSERT_GE(g.topPages, 8u);
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc(3 * kPage, "test:client", client_));
    const uint32_t address = PtrToUlong32(buffer) + 0x80, size = 2 * kPage;  // three pages
    uint32_t status = 0;
    kvl::PageLockResult r =
        Lock(client_, {address, 0, 0, size, kvl::kPageLockGart, 5, 0x40000000}, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(r.nextPage, 3u);
    // The reported address is the base passed in plus the offset 0x80 within the page. The
    // starting entry 5 is not added, so the caller's base must already account for it.
    EXPECT_EQ(r.address, 0x40000080u);
    EXPECT_EQ(r.bytes, size);
    EXPECT_EQ(r.mode, 2u);
    // The top window begins right after the usablePages entries of the same table, and the
    // requested entry counts from there.
    const auto* entries = reinterpret_cast<const uint32_t*>(g.table) + g.usablePages + 5;
    // Unlike the kernel buffer list, these entries hold page starts without the 0x80 offset.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i], PtrToUlong32(buffer) + i * kPage) << i;
    // Starting two entries before the end leaves room for two of the three pages, so the request
    // overruns by one.
    r = Lock(client_, {address, 0, 0, size, kvl::kPageLockGart, g.topPages - 2, 0}, &status);
    EXPECT_EQ(status, 87u) << "past the top window";
    lowmem::Free(buffer);
}

}  // namespace
}  // namespace hlxqm::testing
