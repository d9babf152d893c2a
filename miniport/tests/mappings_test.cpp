// Mappings into processes: frame-buffer shares, register views, kernel buffers
// and AGP views are second views of the kernel's memory, owned by the process
// they were made for and gone at unmap or process end.
#include <algorithm>
#include <cstring>

#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"
#include "platform/core/shared_memory.h"
#include "platform/kernel/process.h"
#include "platform/videoport/process_maps.h"

namespace hlxqm::testing {
namespace {

// Passed where an ioctl expects a process handle, this is the Win32 pseudo-handle for the current
// process, so it means whichever process As makes current. The same word therefore names client_
// in one call and other_ in the next.
constexpr uint32_t kSelf = 0xFFFFFFFFu;

// Base for the suites here: a driver loaded on the default board plus two simulated processes.
// client_ normally makes the views, while other_ tries to take them away or holds a view that must
// survive.
class Mappings : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        client_ = platform::CreateSimProcess("C:\\app\\client.exe");
        other_ = platform::CreateSimProcess("C:\\app\\other.exe");
    }
    // The processes end before the base class tears the fixture down. Some tests end client_
    // themselves, so EndSimProcess is then called a second time for the same id and has to
    // tolerate that.
    void TearDown() override {
        platform::EndSimProcess(client_);
        platform::EndSimProcess(other_);
        MiniportTest::TearDown();
    }
    // Issues the ioctl with pid as the current process. The ScopedProcess has to stay alive across
    // the Ioctl call, because the driver resolves kSelf and view ownership from the current
    // process. Input length is derived from the word count, four bytes per word, so a test changes
    // the input size by adding or dropping words.
    vp::IoctlResult As(uint32_t pid, uint32_t code, std::vector<uint32_t> words, uint32_t outLength) {
        platform::ScopedProcess sp(pid);
        return Ioctl(code, words.data(), static_cast<uint32_t>(4 * words.size()), outLength);
    }
    static void* At(uint32_t address) { return Ulong32ToPtr(address); }

    uint32_t client_ = 0, other_ = 0;
};

TEST_F(Mappings, ShareGivesTheClientItsOwnViewOfTheFrameBuffer) {
    uint8_t* fb = Extension()->f.fbMapped;
    ASSERT_NE(fb, nullptr);
    // The input words are process, offset, size and an address that is filled in only for the
    // unshare. The reply is offset, size and the new view's address. The offset 0x1100 is
    // deliberately not page aligned.
    auto r = As(client_, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {kSelf, 0x1100, 0x2000, 0}, 12);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 12u);
    EXPECT_EQ(Word(r.bytes, 0), 0x1100u);
    EXPECT_EQ(Word(r.bytes, 4), 0x2000u);
    uint32_t user = Word(r.bytes, 8);
    ASSERT_NE(user, 0u);
    EXPECT_NE(At(user), fb + 0x1100);
    // A view is made of whole pages, so the returned address keeps the offset's position within
    // its page: 0x1100 & 0xFFF = 0x100.
    EXPECT_EQ(user & 0xFFF, 0x100u);
    EXPECT_TRUE(lowmem::IsOwnedBy(client_, At(user), 0x2000));

    std::memcpy(fb + 0x1100, "kernel", 7);
    EXPECT_STREQ(static_cast<const char*>(At(user)), "kernel");
    // The second write goes the other way and lands in a later page of the view: 0x1100 + 0x1F00 =
    // 0x3000 in the frame buffer. A mapping that got only its first page right would fail here.
    std::memcpy(static_cast<uint8_t*>(At(user)) + 0x1F00, "client", 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(fb + 0x3000), "client");

    EXPECT_EQ(As(client_, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {kSelf, 0x1100, 0x2000, user}, 0).status, 0u);
    EXPECT_FALSE(lowmem::IsCommitted(At(user), 1));
    EXPECT_EQ(vp::ProcessMapCount(client_), 0u);
    // What the client wrote is still in video memory, so the unshare removed the view and not the
    // pages behind it.
    EXPECT_STREQ(reinterpret_cast<const char*>(fb + 0x3000), "client");
}

TEST_F(Mappings, ShareOutsideVideoMemoryIsRefused) {
    uint32_t memory = Extension()->f.memorySize;
    // Keeps memory - 0x1000 from underflowing, and makes sure that the wrapped end of the last
    // case, 0xFFFFF000 + 0x2000 = 0x1000 in 32 bits, would look like a valid offset inside video
    // memory to a check on the end alone.
    ASSERT_GT(memory, 0x10000u);
    struct Case {
        uint32_t offset, size;
    };
    const Case cases[] = {
        {memory - 0x1000, 0x1001},  // one byte past the end
        {memory, 1},
        {0, 0},
        {0xFFFFF000u, 0x2000},  // wraps in 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset << "+" << c.size);
        auto r = As(client_, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {kSelf, c.offset, c.size, 0}, 12);
        EXPECT_EQ(r.status, uint32_t{ERROR_INVALID_PARAMETER});
        EXPECT_EQ(r.information, 0u);
    }
    // The last page, ending exactly at the end of memory, is accepted. The count of one also shows
    // that none of the refused requests left a mapping behind.
    EXPECT_EQ(As(client_, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {kSelf, memory - 0x1000, 0x1000, 0}, 12).status, 0u);
    EXPECT_EQ(vp::ProcessMapCount(client_), 1u);
}

TEST_F(Mappings, RegisterViewIsTheApertureAndDecodesToTheBoard) {
    auto ranges = Ioctl(kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, 0, 24);
    ASSERT_EQ(ranges.status, 0u);
    // The register window's address is the word at byte 20 of the 24-byte reply.
    uint32_t kernel = Word(ranges.bytes, 20);
    EXPECT_EQ(kernel, PtrToUlong32(const_cast<uint32_t*>(Extension()->f.regsMapped)));
    EXPECT_EQ(Word(ranges.bytes, 16), 0u);

    auto r = As(client_, kvl::IOCTL_KVL_MAP_REGISTERS_TO_PROCESS, {kSelf, 0}, 8);
    ASSERT_EQ(r.status, 0u);
    uint32_t user = Word(r.bytes, 4);
    // Unlike a frame-buffer share, which gets an address of its own, the register view has the
    // kernel's address. Whether a process holds a view can then be told only from the driver's
    // records, which the unmap calls below exercise.
    EXPECT_EQ(user, kernel);
    // Never plain memory: only the accessors reach the chip behind it.
    EXPECT_FALSE(lowmem::IsCommitted(At(user), 4));
    auto* reg = static_cast<volatile ULONG*>(At(user));
    // Both sides count in 32-bit registers, not bytes: reg + 56 is byte offset 0xE0 of the window.
    EXPECT_EQ(VideoPortReadRegisterUlong(reg + 56), board_->readRegister(56));

    // The order matters: the stranger is refused while the view still exists, then the owner
    // succeeds, then the owner's repeat is refused because nothing is left to unmap. An address of
    // 0 is different from an unknown one and is answered with success.
    EXPECT_EQ(As(other_, kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS, {kSelf, user}, 0).status,
              uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS, {kSelf, user}, 0).status, 0u);
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS, {kSelf, user}, 0).status,
              uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS, {kSelf, 0}, 0).status, 0u);
    // The kernel's window outlives every client view of it.
    EXPECT_EQ(VideoPortReadRegisterUlong(reg + 56), board_->readRegister(56));
}

TEST_F(Mappings, SecondChipRegistersNeedADualChipBoard) {
    // 55 is the Win32 code ERROR_DEV_NOT_EXIST; the default board carries one chip.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_MAP_REGISTERS, 0, 24).status, 55u);
}

TEST_F(Mappings, AnotherProcessCannotUnmapAView) {
    auto r = As(client_, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {kSelf, 0, 0x1000, 0}, 12);
    ASSERT_EQ(r.status, 0u);
    uint32_t user = Word(r.bytes, 8);
    // Here kSelf resolves to other_, which has no view at this address, so knowing the right
    // address, offset and size is not enough.
    EXPECT_EQ(As(other_, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {kSelf, 0, 0x1000, user}, 0).status,
              uint32_t{ERROR_INVALID_PARAMETER});
    // Naming the owner by id from the wrong process still needs a matching view.
    EXPECT_EQ(As(other_, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {other_, 0, 0x1000, user}, 0).status,
              uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(lowmem::IsOwnedBy(client_, At(user), 0x1000));
    // A process handle of 0 never reaches the kernel's own mappings.
    EXPECT_EQ(As(other_, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {0, 0, 0x1000, PtrToUlong32(Extension()->f.fbMapped)}, 0)
                  .status,
              uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(lowmem::IsCommitted(Extension()->f.fbMapped, 0x1000));
}

TEST_F(Mappings, ProcessEndRemovesItsViews) {
    uint32_t share = Word(As(client_, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {kSelf, 0, 0x4000, 0}, 12).bytes, 8);
    ASSERT_EQ(As(client_, kvl::IOCTL_KVL_MAP_REGISTERS_TO_PROCESS, {kSelf, 0}, 8).status, 0u);
    uint32_t keep = Word(As(other_, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {kSelf, 0, 0x4000, 0}, 12).bytes, 8);
    // One share and one register view. The two kinds are counted together per process.
    EXPECT_EQ(vp::ProcessMapCount(client_), 2u);

    platform::EndSimProcess(client_);
    // Two sets of records must be emptied, the process maps and the shared-memory regions, and the
    // address itself must stop being committed. other_ shared the same frame-buffer range, so its
    // view proves that cleanup goes by process and not by range.
    EXPECT_EQ(vp::ProcessMapCount(client_), 0u);
    EXPECT_EQ(shmem::RegionCount(client_), 0u);
    EXPECT_FALSE(lowmem::IsCommitted(At(share), 1));
    EXPECT_TRUE(lowmem::IsOwnedBy(other_, At(keep), 0x4000));
}

TEST_F(Mappings, KernelBufferMapsIntoTheCallerOnly) {
    uint32_t size = 0x3000;
    auto pool = Ioctl(kvl::IOCTL_KVL_ALLOCATE_POOL, &size, 4, 4);
    uint32_t kernel = Word(pool.bytes, 0);
    ASSERT_NE(kernel, 0u);
    // The words are process, a caller's value that comes back unchanged (7 here), size, kernel
    // address and a last word returned as 0. The user address comes back at byte 8.
    auto r = As(client_, kvl::IOCTL_KVL_MAP_BUFFER_TO_USER, {kSelf, 7, size, kernel, 0}, 16);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 16u);
    EXPECT_EQ(Word(r.bytes, 0), 7u);
    EXPECT_EQ(Word(r.bytes, 4), size);
    uint32_t user = Word(r.bytes, 8);
    EXPECT_EQ(Word(r.bytes, 12), 0u);
    EXPECT_NE(user, kernel);
    std::memcpy(At(kernel), "pool", 5);
    EXPECT_STREQ(static_cast<const char*>(At(user)), "pool");

    // Another process's unmap leaves the view; the owner's ends it.
    EXPECT_EQ(As(other_, kvl::IOCTL_KVL_UNMAP_BUFFER_FROM_USER, {kSelf, 7, size, user, 0}, 0).status, 0u);
    EXPECT_TRUE(lowmem::IsOwnedBy(client_, At(user), size));
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNMAP_BUFFER_FROM_USER, {kSelf, 7, size, user, 0}, 0).status, 0u);
    EXPECT_FALSE(lowmem::IsCommitted(At(user), 1));
    // The pool block outlives the view: unmapping leaves the kernel's allocation and its contents
    // in place.
    EXPECT_STREQ(static_cast<const char*>(At(kernel)), "pool");
}

TEST_F(Mappings, OnlySharedKernelMemoryMapsToUser) {
    void* privateBlock = lowmem::Alloc(0x1000, "test", platform::kSystemPid);
    uint32_t notShared = PtrToUlong32(privateBlock);
    // Four ways to fail: no address, a low address that was not allocated here, a committed system
    // block that is not shared, and the register window. Being valid kernel memory is therefore
    // not sufficient; blocks from IOCTL_KVL_ALLOCATE_POOL qualify, as the test above shows.
    const uint32_t bad[] = {0, 0x1000, notShared, PtrToUlong32(const_cast<uint32_t*>(Extension()->f.regsMapped))};
    for (uint32_t address : bad) {
        SCOPED_TRACE(::testing::Message() << std::hex << address);
        auto r = As(client_, kvl::IOCTL_KVL_MAP_BUFFER_TO_USER, {kSelf, 0, 0x1000, address, 0}, 16);
        EXPECT_EQ(r.status, uint32_t{ERROR_INVALID_PARAMETER});
        EXPECT_EQ(r.information, 0u);
    }
    EXPECT_EQ(vp::ProcessMapCount(client_), 0u);
    lowmem::Free(privateBlock);
}

TEST_F(Mappings, ProcessIdOfTheCallerOrAHandle) {
    HANDLE otherHandle = 0;
    {
        platform::ScopedProcess sp(client_);
        // The handle is opened while client_ is current because the query below runs as client_,
        // and a handle has meaning only in the process that opened it.
        otherHandle = OpenProcess(0, FALSE, other_);
    }
    ASSERT_NE(otherHandle, 0u);
    struct Case {
        uint32_t process, id;
    };
    // A handle that resolves to no process gives id 0 with a successful status, so callers have to
    // look at the id, not the status.
    const Case cases[] = {{kSelf, client_}, {otherHandle, other_}, {0x7FFC, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.process);
        // 0xAAAA sits in the slot where the id is returned and must be overwritten, even by 0 for
        // an unknown handle. 0x5EED is the caller's own word and must come back untouched.
        auto r = As(client_, kvl::IOCTL_KVL_QUERY_PROCESS_ID, {c.process, 0xAAAA, 0x5EED}, 12);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.information, 12u);
        EXPECT_EQ(Word(r.bytes, 4), c.id);
        EXPECT_EQ(Word(r.bytes, 8), 0x5EEDu);
    }
}

class AgpMappings : public Mappings {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the tests below can use
    // agp_ without checking it. The pointer leads into the loaded driver's extension and is good
    // only while that driver stays loaded.
    void SetUp() override {
        Mappings::SetUp();
        agp_ = &Extension()->f.agp;
        if (agp_->physicalContext == nullptr || agp_->virtualContext == nullptr) GTEST_SKIP() << "no AGP reservation";
    }
    // Gives an address inside the kernel's reservation without checking that the page there is
    // committed; a test that touches the byte needs a committed page.
    uint8_t* Kernel(uint32_t offset) { return static_cast<uint8_t*>(agp_->virtualContext) + offset; }
    AgpState* agp_ = nullptr;
};

TEST_F(AgpMappings, CommitAndDecommitOpenAndCloseKernelPages) {
    // Starts two pages past the committed count so that the range is closed at first, which the
    // next line asserts. The temporary vectors below live until the end of the full expression,
    // long enough for the ioctl to read them.
    uint32_t offset = (agp_->committedPages + 2) * 4096;
    ASSERT_FALSE(lowmem::IsCommitted(Kernel(offset), 4096));
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, std::vector<uint32_t>{offset, 0x2000}.data(), 8, 0).status, 0u);
    EXPECT_TRUE(lowmem::IsCommitted(Kernel(offset), 0x2000));
    Kernel(offset)[0] = 0x5A;
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY, std::vector<uint32_t>{offset, 0x2000}.data(), 8, 0).status, 0u);
    EXPECT_FALSE(lowmem::IsCommitted(Kernel(offset), 1));
    // Freed pages come back zeroed.
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, std::vector<uint32_t>{offset, 0x1000}.data(), 8, 0).status, 0u);
    EXPECT_EQ(Kernel(offset)[0], 0);

    // An offset equal to the reserved size is the first byte past the reservation, the smallest
    // offset that must fail.
    uint32_t beyond[2] = {agp_->reservedSize, 0x1000};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, beyond, 8, 0).status, uint32_t{ERROR_INVALID_PARAMETER});
}

TEST_F(AgpMappings, LockUserPagesGivesAProcessViewOfTheAperture) {
    Kernel(0x10)[0] = 0x77;
    auto r = As(client_, kvl::IOCTL_KVL_LOCK_USER_PAGES, {kSelf, 0x10, 0x100, 0x100, 0}, 16);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(Word(r.bytes, 0), 0x10u);
    EXPECT_EQ(Word(r.bytes, 4), 0x100u);
    uint32_t user = Word(r.bytes, 8), view = Word(r.bytes, 12);
    // The view starts at a page boundary and the user address lies at the requested offset within
    // it, hence view + 0x10. Both go back to the unlock: one names the data, the other the mapping
    // to remove.
    EXPECT_EQ(user, view + 0x10);
    EXPECT_NE(At(user), Kernel(0x10));
    EXPECT_EQ(*static_cast<uint8_t*>(At(user)), 0x77);
    EXPECT_TRUE(lowmem::IsOwnedBy(client_, At(user), 0x100));

    // The kernel's own reservation is never released for a client.
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_USER_PAGES,
                 {kSelf, 0x10, 0x100, user, PtrToUlong32(agp_->virtualContext)}, 0)
                  .status,
              uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(Kernel(0x10)[0], 0x77);
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_USER_PAGES, {kSelf, 0x10, 0x100, user, view}, 0).status, 0u);
    EXPECT_FALSE(lowmem::IsCommitted(At(user), 1));
    // The byte written before the lock is still in the pool, so only the client's view went away.
    EXPECT_EQ(Kernel(0x10)[0], 0x77);
}

// A view is given back only by the process it was made for, and only once.
TEST_F(AgpMappings, OnlyTheOwnerUnlocksItsView) {
    auto r = As(client_, kvl::IOCTL_KVL_LOCK_USER_PAGES, {kSelf, 0, 0x1000, 0x1000, 0}, 16);
    ASSERT_EQ(r.status, 0u);
    uint32_t user = Word(r.bytes, 8), view = Word(r.bytes, 12);
    const std::vector<uint32_t> unlock = {kSelf, 0, 0x1000, user, view};
    EXPECT_EQ(As(other_, kvl::IOCTL_KVL_UNLOCK_USER_PAGES, unlock, 0).status, uint32_t{ERROR_INVALID_PARAMETER});
    // Called directly, without a ScopedProcess, so neither simulated client is current. That
    // context is refused just as other_ is, and the view must survive both attempts before the
    // owner releases it.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_UNLOCK_USER_PAGES, unlock.data(), 20, 0).status, uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(lowmem::IsCommitted(At(user), 0x1000));
    EXPECT_TRUE(lowmem::IsOwnedBy(client_, At(user), 0x1000));

    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_USER_PAGES, unlock, 0).status, 0u);
    EXPECT_FALSE(lowmem::IsCommitted(At(user), 1));
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_USER_PAGES, unlock, 0).status, uint32_t{ERROR_INVALID_PARAMETER});
}

TEST_F(AgpMappings, LockUserPagesBeyondThePoolIsRefused) {
    // 0xFFFFF000 + 0x1000 is exactly 2^32 and wraps to 0, so a bounds test on a 32-bit sum would
    // let it through. Both counts must then be zero, meaning the refusal leaves no half-made view.
    auto r = As(client_, kvl::IOCTL_KVL_LOCK_USER_PAGES, {kSelf, 0xFFFFF000u, 0x1000, 0, 0}, 16);
    EXPECT_EQ(r.status, uint32_t{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(vp::ProcessMapCount(client_), 0u);
    EXPECT_EQ(shmem::RegionCount(client_), 0u);
}

TEST_F(AgpMappings, AProcessEndingDropsItsAgpViews) {
    auto r = As(client_, kvl::IOCTL_KVL_LOCK_USER_PAGES, {kSelf, 0, 0x1000, 0x1000, 0}, 16);
    ASSERT_EQ(r.status, 0u);
    platform::EndSimProcess(client_);
    EXPECT_EQ(shmem::RegionCount(client_), 0u);
    EXPECT_TRUE(lowmem::IsCommitted(Kernel(0), 0x1000));
}

TEST_F(Mappings, AgpCodesAnswerOneWithoutAgp) {
    // SetUp has already loaded a driver on the default board. It has to be unloaded and its board
    // removed before a board without the AGP capability can take its place.
    vp::Unload();
    platform::board::RemoveBoard();
    ASSERT_EQ(Load(platform::board::BoardBuilder().with([](auto& c) {
                  c.bios.lengthBlocks = 16;
                  c.agpCapability = false;
              }).config()),
              0u);
    // One array serves all three codes: commit and decommit read the first two words as offset and
    // size, while the lock is given all five. ERROR_INVALID_FUNCTION is 1, the "one" of the test's
    // name.
    uint32_t words[5] = {0, 0x1000, 0x1000, 0, 0};
    for (uint32_t code : {kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY}) {
        auto r = Ioctl(code, words, 8, 0);
        EXPECT_EQ(r.status, uint32_t{ERROR_INVALID_FUNCTION}) << std::hex << code;
        EXPECT_EQ(r.information, 0u);
    }
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_LOCK_USER_PAGES, words, 20, 16).status, uint32_t{ERROR_INVALID_FUNCTION});
}

// Frame-buffer mappings for the kernel, kernel buffers locked with their
// page lists, and user buffers locked with their physical pages reported as
// contiguous runs or entered into the GART's top window.
class PageLocking : public Mappings {
protected:
    static constexpr uint32_t kPage = 4096;
    // Copies the request into words, runs it as pid and returns the reply. The result starts
    // zeroed and takes no more bytes than came back, so a refusal without output reads as lock 0.
    // The ioctl's status is returned apart from the status field inside the record; a partial run
    // sets both to 234.
    kvl::PageLockResult Lock(uint32_t pid, kvl::PageLockRequest q, uint32_t* status) {
        std::vector<uint32_t> words(sizeof q / 4);
        std::memcpy(words.data(), &q, sizeof q);
        auto r = As(pid, kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL, words, sizeof(kvl::PageLockResult));
        *status = r.status;
        kvl::PageLockResult out{};
        std::memcpy(&out, r.bytes.data(), std::min(r.bytes.size(), sizeof out));
        return out;
    }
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
    std::memcpy(Extension()->f.fbMapped + 0x40, "pixels", 7);
    EXPECT_STREQ(Ulong32ToPtr<const char>(address + 0x40), "pixels") << "the same frame buffer";
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &address, 4, 0).status, 0u);

    auto ranges = Ioctl(kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, 0, 24);
    ASSERT_EQ(ranges.status, 0u);
    const uint32_t freed[2] = {Word(ranges.bytes, 20), 0};
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, freed, 8, 0).status, 0u);
}

// A buffer at page offset 0xF00 of 0x200 bytes spans two pages: two list
// entries, both cleared by the unlock.
TEST_F(PageLocking, KernelBufferListsOneEntryPerPage) {
    // The owner id 0 makes these kernel allocations, as in the other tests that pass 0.
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc(3 * kPage, "test:buffer", 0));
    auto* list = static_cast<uint32_t*>(lowmem::Alloc(kPage, "test:list", 0));
    ASSERT_TRUE(buffer && list);
    list[2] = 0x5A5A5A5A;
    const uint32_t address = PtrToUlong32(buffer) + 0xF00;
    const uint32_t in[3] = {address, 0x200, PtrToUlong32(list)};
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_LOCK_BUFFER, in, 12, 0).status, 0u);
    // An entry is the address advanced by whole pages, so the offset 0xF00 is kept in it: 0xF00 +
    // 0x200 = 0x1100 crosses one page boundary and gives two entries. The pattern in list[2]
    // catches a third.
    EXPECT_EQ(list[0], address) << "system pages' physical address is their bus address";
    EXPECT_EQ(list[1], address + kPage);
    EXPECT_EQ(list[2], 0x5A5A5A5Au) << "only two steps";
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_UNLOCK_BUFFER, in, 12, 0).status, 0u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(list[1], 0u);
    EXPECT_EQ(list[2], 0x5A5A5A5Au);

    const uint32_t noList[3] = {address, 0x200, 0};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_LOCK_BUFFER, noList, 12, 0).status, 87u);
    lowmem::Free(buffer);
    lowmem::Free(list);
}

// A page list is written only when every byte of it is memory the kernel
// may write: a list whose two ends are committed but with a page between them
// that is not, one that runs onto a read-only page or past 4 GiB, and the
// list of a count that cannot fit are refused with 87 before anything is
// written, by the lock as by the unlock. A list inside the buffer itself is
// the caller's to choose.
TEST_F(PageLocking, BufferListsAreWritableWholeOrRefused) {
    // A list starting 8 bytes before page 4 has 2 entries in page 3, 1024 filling page 4 and the
    // last 4 in page 5: 2 + 1024 + 4 = 1030. Both its ends are then committed, so checking just
    // the first and last byte would miss the hole.
    constexpr uint32_t kLongList = 1030;  // entries: from the end of page 3 over page 4 into page 5
    auto* lists = static_cast<uint8_t*>(lowmem::Alloc(16 * kPage, "test:lists", 0));
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc((kLongList + 1) * kPage, "test:buffer", 0));
    ASSERT_TRUE(lists && buffer);
    ASSERT_TRUE(lowmem::Decommit(lists + 4 * kPage, kPage));  // a hole at page 4
    lowmem::MarkCommitted(lists + 6 * kPage, kPage, true, false);  // page 6 read-only
    const uint32_t at = PtrToUlong32(lists), base = PtrToUlong32(buffer);
    auto page = [&](uint32_t i) { return at + i * kPage; };
    const size_t bufferBytes = (kLongList + 1) * size_t{kPage};
    // Every page the test may read: the lists' committed pages and the buffer.
    auto fill = [&](uint8_t v) {
        // Page 4 is decommitted and must not be touched. Page 6 is still filled, so its read-only
        // mark is a record for the driver to consult, not something that stops the test's own
        // writes.
        for (uint32_t i = 0; i < 16; ++i)
            if (i != 4) std::memset(lists + i * kPage, v, kPage);
        std::memset(buffer, v, bufferBytes);
    };
    auto byteAt = [&](uint32_t address) { return *Ulong32ToPtr<const uint8_t>(address); };

    struct Case {
        const char* what;
        uint32_t address, size, list;
        uint32_t status, entries;  // entries written on success
    };
    // For the largest size, 0xFFF + 0xFFFFFFFF rounds up to 0x100001 pages, a list of over 4 MB.
    // Done in 32 bits the sum wraps and gives 1 page, whose list would fit at page 7. The list
    // inside its own buffer has 3 entries because 0x10 + 0x2000 reaches into a third page.
    const Case cases[] = {
        {"list ending on a page that is not committed", base, 2 * kPage, page(4) - 4, 87, 0},
        {"list with a page between its ends that is not committed", base, kLongList * kPage, page(4) - 8, 87, 0},
        {"list ending on a read-only page", base, 2 * kPage, page(6) - 4, 87, 0},
        {"count of the largest size past the list's memory", base + 0xFFF, 0xFFFFFFFFu, page(7), 87, 0},
        {"list running past 4 GiB", base, 2 * kPage, 0xFFFFFFF8u, 87, 0},
        {"no list", base, kPage, 0, 87, 0},
        {"list ending on the last byte before the hole", base + 0xF00, 0x200, page(4) - 8, 0, 2},
        {"list inside the buffer it describes", base + 0x10, 2 * kPage, base + 0x20, 0, 3},
        {"list at an address that is not a multiple of four", base + 0xF00, 0x200, page(8) + 1, 0, 2},
    };
    // The locks all come in the first pass and the unlocks in the second. Memory is refilled
    // before every call, so the zeros checked after an unlock were written by that unlock.
    for (uint32_t code : {kvl::IOCTL_KVL_LOCK_BUFFER, kvl::IOCTL_KVL_UNLOCK_BUFFER}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (code == kvl::IOCTL_KVL_LOCK_BUFFER ? ", lock" : ", unlock"));
            fill(0xA5);
            const uint32_t in[3] = {c.address, c.size, c.list};
            EXPECT_EQ(Ioctl(code, in, 12, 0).status, c.status);
            // The list's entries: physical addresses from the lock, zeros
            // from the unlock; every other byte is as it was.
            const uint32_t listEnd = c.list + 4 * c.entries;
            uint32_t changed = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                if (i == 4) continue;
                for (uint32_t b = page(i); b < page(i) + kPage; ++b)
                    if ((b < c.list || b >= listEnd) && byteAt(b) != 0xA5) ++changed;
            }
            for (uint32_t b = base; b < base + bufferBytes; ++b)
                if ((b < c.list || b >= listEnd) && byteAt(b) != 0xA5) ++changed;
            EXPECT_EQ(changed, 0u) << "bytes written outside the list";
            for (uint32_t i = 0; i < c.entries; ++i) {
                // Read with memcpy because one case places its list at an address that is not a
                // multiple of four.
                uint32_t entry = 0;
                std::memcpy(&entry, Ulong32ToPtr(c.list + 4 * i), 4);
                EXPECT_EQ(entry, code == kvl::IOCTL_KVL_LOCK_BUFFER ? c.address + i * kPage : 0u) << "entry " << i;
            }
        }
    }
    lowmem::Free(lists);
    lowmem::Free(buffer);
}

// Mode 1 reports the contiguous runs; discontiguous pages end a run at
// every page with 234.
TEST_F(PageLocking, ContiguousRunsOfTheCallersPages) {
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc(4 * kPage, "test:client", client_));
    ASSERT_NE(buffer, nullptr);
    // 0x100 + 0x3000 = 0x3100, which ends 0x100 bytes into the fourth page.
    const uint32_t address = PtrToUlong32(buffer) + 0x100, size = 3 * kPage;  // four pages, 0x100 into the first
    uint32_t status = 0;
    // A lock handle of 0 asks for a new lock; the steps further down pass an existing handle
    // together with the page to continue from.
    kvl::PageLockResult r = Lock(client_, {address, 0, 0, size, kvl::kPageLockContiguous, 0, 0}, &status);
    ASSERT_EQ(status, 0u);
    ASSERT_NE(r.lock, 0u);
    EXPECT_EQ(r.address, address);
    EXPECT_EQ(r.bytes, size);
    EXPECT_EQ(r.nextPage, 4u);
    EXPECT_EQ(r.mode, 1u);
    EXPECT_EQ(r.status, 0u);
    const uint32_t unlock[2] = {r.lock, 0};
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, {unlock[0], unlock[1]}, 0).status, 0u);
    EXPECT_EQ(As(client_, kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, {unlock[0], unlock[1]}, 0).status, 87u) << "already gone";

    vp::Settings().discontiguousPages = true;
    struct Step {
        uint32_t first;
        uint32_t bytes, next, status;
    };
    // 234 is ERROR_MORE_DATA: the run is valid but pages remain. The first run is what is left of
    // page 0, 0x1000 - 0x100 = 0xF00 bytes, a middle page gives 0x1000, and the last holds 0x100
    // and ends with 0. With the untested page 2 that is 0xF00 + 2 x 0x1000 + 0x100 = 0x3000, the
    // whole size.
    const Step steps[] = {
        {0, kPage - 0x100, 1, 234}, {1, kPage, 2, 234}, {3, 0x100, 4, 0},
    };
    // This call makes the lock that all the steps reuse. Starting again at page 0 with the handle
    // reports the first run anew and must return the same handle, not a second lock.
    r = Lock(client_, {address, 0, 0, size, kvl::kPageLockContiguous, 0, 0}, &status);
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
    // The memory cases, zero size included, answer 122, while a bad mode on good memory answers
    // 87. Keeping the codes apart shows which check refused. The third case starts 64 bytes into a
    // single page and so runs 64 bytes past it.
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
    // The request below uses three entries from entry 5, that is 5, 6 and 7, so a window of 8 is
    // the smallest that holds it.
    ASSERT_GE(g.topPages, 8u);
    auto* buffer = static_cast<uint8_t*>(lowmem::Alloc(3 * kPage, "test:client", client_));
    // 0x80 + 0x2000 = 0x2080, so two pages' worth of bytes touches three pages.
    const uint32_t address = PtrToUlong32(buffer) + 0x80, size = 2 * kPage;  // three pages
    uint32_t status = 0;
    kvl::PageLockResult r =
        Lock(client_, {address, 0, 0, size, kvl::kPageLockGart, 5, 0x40000000}, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(r.nextPage, 3u);
    // The reported address is the caller's base with the buffer's offset in its page added:
    // 0x40000000 + 0x80.
    EXPECT_EQ(r.address, 0x40000080u);
    EXPECT_EQ(r.bytes, size);
    EXPECT_EQ(r.mode, 2u);
    // The top window's entries follow the usable ones in the table. They hold page addresses
    // without the 0x80 offset, unlike the lists written by IOCTL_KVL_LOCK_BUFFER, which keep it.
    const auto* entries = reinterpret_cast<const uint32_t*>(g.table) + g.usablePages + 5;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i], PtrToUlong32(buffer) + i * kPage) << i;
    // Three pages from topPages - 2 would need entry topPages, one past the end of the window.
    // Room for some of the pages is not enough; the whole request is refused.
    r = Lock(client_, {address, 0, 0, size, kvl::kPageLockGart, g.topPages - 2, 0}, &status);
    EXPECT_EQ(status, 87u) << "past the top window";
    lowmem::Free(buffer);
}

}  // namespace
}  // namespace hlxqm::testing
