// The block functions of the private escape as clients reach them: their
// records, their answers, and handles that name only the caller's blocks.
#include <cstring>

#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/block_access.h"
#include "display/rqm/views.h"
#include "include/rqm_records.h"
#include "platform/core/lowmem.h"

namespace hlxq::testing {
namespace {

constexpr int32_t kOk = 0x7FFFFFFF;
constexpr int32_t X(uint32_t r) { return static_cast<int32_t>(r ^ 0x7FFFFFFFu); }

class BlockFunctions : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    // ExtEscape of a private function from `process`.
    int PrivateFrom(platform::testing::TestProcess& process, uint32_t function, const std::vector<uint32_t>& payload,
                    void* out, int outSize) {
        std::vector<uint32_t> in = {16, function, 0, 0};
        in.insert(in.end(), payload.begin(), payload.end());
        int result = 0;
        process.run([&] {
            HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
            result = ExtEscape(dc, kEscPrivate, static_cast<int>(in.size() * 4), reinterpret_cast<const char*>(in.data()),
                               outSize, static_cast<char*>(out));
            DeleteDC(dc);
        });
        return result;
    }
    uint32_t HeapOf(platform::testing::TestProcess& process, uint32_t flags = 0x20110) {
        rqm::RqmHeapRecord reply{};
        EXPECT_EQ(PrivateFrom(process, kQsMemCreateHeap, {32, flags, 0, 0, 0, 0, 0, 0}, &reply, sizeof reply), kOk);
        return reply.handle;
    }
    // A local-memory block of `process`'s heap, category 1.
    rqm::RqmBlockDescription Allocate(platform::testing::TestProcess& process, uint32_t heap, uint32_t bpp = 32,
                                      uint32_t width = 64, uint32_t height = 64) {
        rqm::RqmAllocRequest r{};
        r.size = sizeof r;
        r.flags = 0x101;
        r.heap = heap;
        r.bpp = bpp;
        r.width = width;
        r.height = height;
        std::vector<uint32_t> in(sizeof r / 4);
        std::memcpy(in.data(), &r, sizeof r);
        rqm::RqmBlockDescription d{};
        EXPECT_EQ(PrivateFrom(process, kQsMemAllocBlock, in, &d, sizeof d), kOk);
        return d;
    }
    uint32_t BlockOf(platform::testing::TestProcess& process, uint32_t heap) { return Allocate(process, heap).handle; }
    static std::vector<uint32_t> Op(uint32_t heap, uint32_t block, uint32_t flags = 0) {
        std::vector<uint32_t> v(12, 0);
        v[0] = 48;
        v[1] = flags;
        v[2] = heap;
        v[3] = block;
        return v;
    }
};

// A 100 x 100 block at 16 bits per pixel in local memory: the manager's
// alignments give a pitch of 256 and a size of 25,600 bytes; its
// description names it and it goes when freed.
TEST_F(BlockFunctions, AllocateDescribeFree) {
    uint32_t heap = HeapOf(client_);
    rqm::RqmBlockDescription d = Allocate(client_, heap, 16, 100, 100);
    EXPECT_EQ(d.size, 144u);
    EXPECT_EQ(d.flags & 0xFFFF, 0x131u);
    EXPECT_EQ(d.pitch, 256u);
    EXPECT_EQ(d.alignedHeight, 100u);
    EXPECT_EQ(d.gpu % 1024, 0u);
    EXPECT_EQ(d.cpu, 0u);
    rqm::RqmBlockDescription q{};
    ASSERT_EQ(PrivateFrom(client_, kQsMemQueryBlock, Op(heap, d.handle), &q, sizeof q), kOk);
    EXPECT_EQ(q.gpu, d.gpu);
    EXPECT_EQ(q.pitch * q.alignedHeight, 25600u);
    ASSERT_EQ(PrivateFrom(client_, kQsMemFreeBlock, Op(heap, d.handle), nullptr, 0), kOk);
    EXPECT_EQ(PrivateFrom(client_, kQsMemQueryBlock, Op(heap, d.handle), &q, sizeof q), X(103));
}

// The answers of the functions without memory-manager state of their own.
TEST_F(BlockFunctions, RecordChecksAndSimpleAnswers) {
    uint32_t heap = HeapOf(client_);
    uint32_t block = BlockOf(client_, heap);
    uint32_t out[40] = {};
    EXPECT_EQ(PrivateFrom(client_, kQsMemBlockRequest40D, Op(heap, block), out, 4), X(105));
    EXPECT_EQ(PrivateFrom(client_, kQsMemBlockRequest40D, Op(heap, block), nullptr, 0), kOk);
    std::vector<uint32_t> eleven(11, 0);
    ASSERT_EQ(PrivateFrom(client_, kQsMemNoOperation, eleven, out, 40), kOk);
    EXPECT_EQ(out[0], 40u);
    EXPECT_EQ(PrivateFrom(client_, kQsMemNoOperation, eleven, out, 36), X(105));
    rqm::RqmBlockDescription d{};
    EXPECT_EQ(PrivateFrom(client_, kQsMemBlockRequest406, Op(heap, block), &d, sizeof d), X(206)) << "never moved";
    EXPECT_EQ(PrivateFrom(client_, kQsMemBlockRequest405, Op(heap, block), &d, sizeof d), kOk);
    EXPECT_EQ(d.handle, block);
    // Family 44 has tile memory of types 1 and 2: a 64 x 64 block at 32 bits
    // per pixel takes (64 / 4) x (64 / 4) = 256 bytes of type 1, 16 entries.
    ASSERT_EQ(PrivateFrom(client_, kQsMemBlockRequest405, Op(heap, block, 0x100000), &d, sizeof d), kOk);
    EXPECT_EQ(d.tiles[0][1], 64u);
    EXPECT_EQ(d.tiles[0][2], 256u);
    EXPECT_EQ(PrivateFrom(client_, kQsMemBlockRequest405, Op(heap, block, 0x100000), &d, sizeof d), X(14))
        << "the block holds type 1 already";
    ASSERT_EQ(PrivateFrom(client_, kQsMemBlockRequest40D, Op(heap, block), nullptr, 0), kOk);
    ASSERT_EQ(PrivateFrom(client_, kQsMemQueryBlock, Op(heap, block), &d, sizeof d), kOk);
    EXPECT_EQ(d.tiles[0][2], 0u) << "released";
    // The pool description names no kernel address to a client; the slots are family 44's four.
    rqm::RqmPoolDescription pools{};
    ASSERT_EQ(PrivateFrom(client_, kQsMemQueryHeaps, {}, &pools, sizeof pools), kOk);
    EXPECT_NE(pools.localTotal, 0u);
    EXPECT_EQ(pools.localSlots, 4u);
    for (uint32_t cpu : {pools.localCpu, pools.agpCpu, pools.gartCpu, pools.contigCpu, pools.pageableCpu})
        EXPECT_EQ(cpu, 0u);
}

// A block handle is looked up only in the caller's heap: another process's
// handle answers "no such block" and its block stays.
TEST_F(BlockFunctions, HandlesOfAnotherProcessNameNothing) {
    platform::testing::TestProcess other{"C:\\apps\\other.exe"};
    uint32_t otherHeap = HeapOf(other);
    uint32_t foreign = BlockOf(other, otherHeap);
    uint32_t heap = HeapOf(client_);
    rqm::RqmBlockDescription d{};
    EXPECT_EQ(PrivateFrom(client_, kQsMemQueryBlock, Op(heap, foreign), &d, sizeof d), X(103));
    EXPECT_EQ(PrivateFrom(client_, kQsMemFreeBlock, Op(heap, foreign), nullptr, 0), X(103));
    EXPECT_EQ(PrivateFrom(client_, kQsMemBlockRequest40D, Op(heap, foreign), nullptr, 0), X(103));
    // Nor does naming the other process's heap reach its blocks.
    EXPECT_EQ(PrivateFrom(client_, kQsMemFreeBlock, Op(otherHeap, foreign), nullptr, 0), X(101));
    EXPECT_EQ(PrivateFrom(client_, kQsMemQueryBlock, Op(otherHeap, foreign), &d, sizeof d), X(101));
    EXPECT_EQ(PrivateFrom(other, kQsMemQueryBlock, Op(otherHeap, foreign), &d, sizeof d), kOk);
}

}  // namespace
}  // namespace hlxq::testing

namespace hlxq::testing {
namespace {

class BlockAccess : public BlockFunctions {
protected:
    int Access(uint32_t function, uint32_t block, uint32_t mode) {
        return PrivateFrom(client_, function, {48, 0, block, mode, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0);
    }
    // Surface register words counted from the first one the desktop leaves
    // free: shown tiled, it holds the first register itself.
    uint32_t Shifted(uint32_t byteOffset) { return byteOffset + ((Pdev()->flStatus & 0x84000) ? 16 : 0); }
    uint32_t Register(uint32_t byteOffset) {
        return platform::board::CurrentBoard()->peekRegister(Shifted(byteOffset) / 4);
    }
};

// A begin of access in mode 2 binds the first free surface register over
// the block's range; a second begin counts, another mode is refused, and only
// the last end releases the register. Mode 1 needs no register.
TEST_F(BlockAccess, SurfaceRegisterFollowsTheAccessCount) {
    uint32_t heap = HeapOf(client_);
    rqm::RqmBlockDescription d = Allocate(client_, heap, 32, 256, 64);
    ASSERT_EQ(d.pitch, 1024u);
    const uint32_t offset = d.gpu - Pdev()->adapter->pools[rqm::kKindLocal].blockChipAddress;

    ASSERT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 2), kOk);
    EXPECT_EQ(Register(0xB04), offset);
    EXPECT_EQ(Register(0xB08), offset + 1024 * d.alignedHeight - 1);
    EXPECT_EQ(Register(0xB0C), 0x10080u);
    EXPECT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 2), kOk);
    EXPECT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 3), X(208));
    EXPECT_EQ(Access(kQsMemEndBlockAccess, d.handle, 0), kOk);
    EXPECT_EQ(Register(0xB0C), 0x10080u) << "still counted once";
    EXPECT_EQ(Access(kQsMemEndBlockAccess, d.handle, 0), kOk);
    EXPECT_EQ(Register(0xB04), 0u);
    EXPECT_EQ(Register(0xB08), 0u);
    EXPECT_EQ(Register(0xB0C), 0u);

    ASSERT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 1), kOk);
    EXPECT_EQ(Register(0xB0C), 0u) << "mode 1 binds nothing";

    // A mode change loses the register contents; the stored entries put them back.
    ASSERT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 2), kOk);
    platform::board::CurrentBoard()->pokeRegister(Shifted(0xB0C) / 4, 0);
    platform::board::CurrentBoard()->pokeRegister(Shifted(0xB04) / 4, 0);
    EXPECT_EQ(rqm::RqmSurfaceRegistersReady(Pdev()->adapter, 0), 1u);
    rqm::RqmReloadSurfaceRegisters(Pdev()->adapter);
    EXPECT_EQ(Register(0xB04), offset);
    EXPECT_EQ(Register(0xB0C), 0x10080u);
    ASSERT_EQ(Access(kQsMemEndBlockAccess, d.handle, 0), kOk);

    // The range a begin names must lie inside the block.
    EXPECT_EQ(PrivateFrom(client_, kQsMemBeginBlockAccess, {48, 0, d.handle, 2, 1024, d.alignedHeight + 1, 0, 0, 0, 0, 0, 0},
                          nullptr, 0),
              X(107));
}

// An end of access with flag bit 2 leaves the register programmed and the
// block's own: the next begin takes that register again. Nine such rounds on
// one block (family 44 has eight registers) leave the others free for
// another block.
TEST_F(BlockAccess, EndsThatKeepTheRegisterProgrammedDoNotUseUpTheDevice) {
    uint32_t heap = HeapOf(client_);
    rqm::RqmBlockDescription d = Allocate(client_, heap, 32, 256, 64);
    rqm::RqmBlockDescription other = Allocate(client_, heap, 32, 256, 64);
    const uint32_t local = Pdev()->adapter->pools[rqm::kKindLocal].blockChipAddress;
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Access(kQsMemBeginBlockAccess, d.handle, 2), kOk);
        EXPECT_EQ(Register(0xB04), d.gpu - local);
        ASSERT_EQ(PrivateFrom(client_, kQsMemEndBlockAccess, {48, 4, d.handle, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0),
                  kOk);
        EXPECT_EQ(Register(0xB0C), 0x10080u) << "kept programmed";
    }
    ASSERT_EQ(Access(kQsMemBeginBlockAccess, other.handle, 2), kOk);
    EXPECT_EQ(Register(0xB14), other.gpu - local) << "the second register";
    EXPECT_EQ(Access(kQsMemEndBlockAccess, other.handle, 0), kOk);
    EXPECT_EQ(Register(0xB14), 0u);
}

}  // namespace
}  // namespace hlxq::testing

namespace hlxq::testing {
namespace {

// Client memory locked through the escape, with the board's page area: a
// 4,097-byte buffer takes two GART pages; another process's buffer, an
// empty one and a lock of the other process are refused.
TEST_F(BlockFunctions, LockingClientMemory) {
    uint32_t heap = HeapOf(client_);
    auto* mine = static_cast<uint8_t*>(lowmem::Alloc(0x3000, "lock me", client_.pid()));
    platform::testing::TestProcess other{"C:\\apps\\other.exe"};
    auto* theirs = static_cast<uint8_t*>(lowmem::Alloc(0x3000, "not yours", other.pid()));
    auto lockRequest = [&](const void* p, uint32_t bytes, uint32_t flags, uint32_t extend = 0) {
        return std::vector<uint32_t>{32, flags, heap, PtrToUlong32(p), extend, bytes, 0, 0};
    };
    rqm::RqmLockReply r{};
    ASSERT_EQ(PrivateFrom(client_, kQsMemLockUserMemory, lockRequest(mine, 4097, 2), &r, sizeof r), kOk);
    EXPECT_NE(r.lockId, 0u);
    EXPECT_EQ(r.bytes, 4097u);
    EXPECT_EQ(r.mode, 2u);
    rqm::RqmMemState* state = rqm::MemState(Pdev()->adapter);
    ASSERT_NE(state->usedPages, nullptr);
    EXPECT_EQ(state->usedPages->pages, 2u);

    EXPECT_EQ(PrivateFrom(client_, kQsMemLockUserMemory, lockRequest(theirs, 64, 2), &r, sizeof r), X(104));
    EXPECT_EQ(PrivateFrom(client_, kQsMemLockUserMemory, lockRequest(mine, 0, 2), &r, sizeof r), X(104));
    uint32_t otherHeap = HeapOf(other);
    EXPECT_EQ(PrivateFrom(other, kQsMemUnlockUserMemory, {32, 4, otherHeap, r.lockId, 0, 0, 0, 0}, nullptr, 0),
              X(112))
        << "locks are looked up only in the caller's heap";
    EXPECT_EQ(PrivateFrom(client_, kQsMemUnlockUserMemory, {32, 4, heap, 1, 0, 0, 0, 0}, nullptr, 0), kOk);
    EXPECT_EQ(state->usedPages, nullptr);
    lowmem::Free(theirs);
    lowmem::Free(mine);
}

}  // namespace
}  // namespace hlxq::testing
