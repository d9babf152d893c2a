// The queue server's client API through RqmEscape: the handshake, contexts,
// indirect buffers with their sizes and slots, the capability record, the
// timestamp query and the older escape numbering.
#include "display/rqm/client_api.h"
#include "display/rqm/pool.h"

#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

// The inherited fixture starts each test with a queue that is already running. A test that needs
// another setup calls build again before its first escape against the new queue.
class ClientApi : public QueueServerTest {};

// Two answer styles meet in this table. The support query returns small codes: 0 for a function
// that is served, 2 for one that is not, 4 when an output buffer is passed. The version check and
// the no-op return 0x7FFFFFFF on success, and failures clear bits of it: a version too old gives
// 0x7FFFFFFF less 0x40, one too new gives it less 0x30.
TEST_F(ClientApi, Handshake) {
    struct Case { const char* name; uint32_t function; std::vector<uint32_t> in; uint32_t outSize; int32_t answer; };
    const std::vector<Case> kCases = {
        {"support of 0x600300", kQsSupportQuery, {kQsVersionCheck}, 0, 0},
        {"support of 0x6003F2", kQsSupportQuery, {kQsClipStateFn}, 0, 0},
        {"support of 0x60040C", kQsSupportQuery, {kQsMemUnlockUserMemory}, 0, 0},
        {"support of 0x60040D", kQsSupportQuery, {kQsMemBlockRequest40D}, 0, 2},
        {"support of 0x600311", kQsSupportQuery, {0x600311}, 0, 2},
        {"support with an output", kQsSupportQuery, {kQsVersionCheck}, 4, 4},
        {"version 0x11001", kQsVersionCheck, {0x11001}, 0, 0x7FFFFFFF},
        {"version too old", kQsVersionCheck, {0x11000}, 0, 0x7FFFFFBF},
        {"version too new", kQsVersionCheck, {0x11002}, 0, 0x7FFFFFCF},
        {"unknown function", 0x600311, {}, 0, 2},
        {"no-op", kQsNoOperation, {}, 0, 0x7FFFFFFF},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t out[4] = {};
        // Input sizes are in bytes, hence the words times 4. The output pointer is null unless the
        // case gives a size, so pointer and size always agree.
        EXPECT_EQ(escape(c.function, c.in.data(), static_cast<uint32_t>(c.in.size() * 4), c.outSize ? out : nullptr,
                         c.outSize),
                  c.answer);
    }
    // Inputs shorter than one word get a code that depends on the function: 3 from the support
    // query, 122 from the version check.
    uint32_t word = kQsVersionCheck;
    EXPECT_EQ(escape(kQsSupportQuery, &word, 3, nullptr, 0), 3);
    EXPECT_EQ(escape(kQsVersionCheck, &word, 2, nullptr, 0), 122);
    uint32_t version = 0;
    EXPECT_EQ(escape(kQsInterfaceQuery, nullptr, 0, &version, 4), 0);
    EXPECT_EQ(version, 0x10000u);
}

TEST_F(ClientApi, HandshakeWaitsForTheQueueToRun) {
    // Building again with start off replaces the running queue. The version 0x11001, accepted in
    // the table above, is now answered with 0x7FFFFFFF less 0x10.
    build([] {
        testing::QueueSetup s;
        s.start = false;
        return s;
    }());
    uint32_t version = 0x11001;
    EXPECT_EQ(escape(kQsVersionCheck, &version, 4, nullptr, 0), 0x7FFFFFEF);
}

TEST_F(ClientApi, BufferSizesRoundToPagesAndSlotsRunOut) {
    uint32_t ctx = createContext();
    ASSERT_NE(ctx, 0u);
    struct Case { uint32_t bytes, granted; };
    // Sizes round up to whole 4096-byte pages: 8193 needs a third page and becomes 12288, while
    // exact multiples stay as they are.
    constexpr Case kSizes[] = {{1, 4096}, {4096, 4096}, {8192, 8192}, {8193, 12288}};
    for (const Case& c : kSizes) {
        QsRequest r = request(ctx);
        ASSERT_EQ(alloc(r, c.bytes), 0x7FFFFFFF) << c.bytes;
        // The request record is both input and reply, so the size asked for is overwritten with
        // the size granted.
        EXPECT_EQ(r.bytes, c.granted);
        EXPECT_NE(r.address, 0u);
        EXPECT_EQ(r.gpuAddress % 4096, 0u);
    }
    // The four buffers of the size table are still held and occupy slots 0 to 3, so this loop
    // starts at 4 and fills the context up to slot 49.
    for (uint32_t i = 4; i < 50; ++i) {
        QsRequest r = request(ctx);
        ASSERT_EQ(alloc(r, 4096), 0x7FFFFFFF) << i;
        EXPECT_EQ(r.newBuffer, i);
    }
    QsRequest r = request(ctx);
    EXPECT_EQ(alloc(r, 4096), 0x7FFFFF5F);  // the 51st
    // Releasing one frees its slot for the next allocation.
    QsRequest release = request(ctx);
    // The slot to free is named in the record itself, which is passed as input and output with its
    // full 64 bytes.
    release.buffer = 7;
    ASSERT_EQ(escape(kQsFreeBuffer, &release, 64, &release, 64), 0x7FFFFFFF);
    QsRequest again = request(ctx);
    ASSERT_EQ(alloc(again, 4096), 0x7FFFFFFF);
    // Slot 7 is the only free one of the fifty, so the new buffer has to land there.
    EXPECT_EQ(again.newBuffer, 7u);
}

TEST_F(ClientApi, BadAllocationsAreRefused) {
    uint32_t ctx = createContext();
    struct Case { const char* name; uint32_t context, bytes; int32_t answer; };
    // Rounding 0xFFFFFFFF up to a page passes the end of 32 bits: adding 4095 leaves 0xFFE, which
    // rounds down to 0. It must be refused like an oversized request, not granted as an empty
    // buffer. A zero size has its own answer, and so do a zero handle and an unknown one.
    const Case kCases[] = {
        {"zero bytes", ctx, 0, 0x7FFFEFFF},
        {"rounding wraps", ctx, 0xFFFFFFFF, 0x7FFFFEFF},
        {"more than the pool", ctx, 0x40000000, 0x7FFFFEFF},
        {"no context", 0, 4096, 0x7FFFFF7F},
        {"stale context", ctx + 0x100, 4096, 0x7FFFFFFE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QsRequest r = request(c.context);
        EXPECT_EQ(alloc(r, c.bytes), c.answer);
    }
    // Context and size are valid here, so the refusal comes from the reply buffer alone, which is
    // 60 bytes where the record takes 64.
    QsRequest r = request(ctx);
    r.bytes = 4096;
    EXPECT_EQ(escape(kQsAllocBuffer, &r, 64, &r, 60), 0x7FFFF7FF);
}

TEST_F(ClientApi, TheReplyStampIsTheCompletedPairA) {
    uint32_t ctx = createContext();
    RqmQsFlush(nullptr, q);
    // Both halves are nonzero and differ, so a swapped or truncated stamp would show: 0x100000007
    // splits into low word 7 and high word 1.
    SetStamp(q->writeBack->pairA, 0x100000007ull);
    QsRequest r = request(ctx);
    ASSERT_EQ(alloc(r, 4096), 0x7FFFFFFF);
    EXPECT_EQ(r.stampLow, 7u);
    EXPECT_EQ(r.stampHigh, 1u);
}

TEST_F(ClientApi, DestroyingAContextTwiceSucceedsBothTimes) {
    uint32_t keep = createContext();
    uint32_t ctx = createContext();
    QsRequest r = request(ctx);
    ASSERT_EQ(alloc(r, 8192), 0x7FFFFFFF);
    // The lambda reads the used bytes of the indirect region afresh on each call, so values from
    // before and after a step can be compared.
    auto used = [&] { return Info(device->indirectRegion)->lists[kListUsed].size; };
    uint32_t usedBefore = used();
    EXPECT_EQ(escape(kQsDestroyContext, &ctx, 4, nullptr, 0), 0x7FFFFFFF);
    EXPECT_EQ(escape(kQsDestroyContext, &ctx, 4, nullptr, 0), 0x7FFFFFFF);
    // The 8192 bytes come back once although the context was destroyed twice. The other context is
    // still alive here, which keeps the shared buffers in the count.
    EXPECT_EQ(used(), usedBefore - 8192);
    // The handle is gone for every other function.
    QsRequest after = request(ctx);
    EXPECT_EQ(alloc(after, 4096), 0x7FFFFFFE);
    // The last client context stops the server and gives the shared buffers back.
    EXPECT_EQ(escape(kQsDestroyContext, &keep, 4, nullptr, 0), 0x7FFFFFFF);
    EXPECT_EQ(used(), 0u);
    EXPECT_EQ(device->sharedBufferCount, 0u);
}

TEST_F(ClientApi, AnotherProcessCannotUseAContext) {
    uint32_t ctx = createContext();
    // Only the process id reported by the miniport changes. The context itself is untouched, so
    // the same handle works again once the id is back to 100.
    mini->pid = 200;
    QsRequest r = request(ctx);
    EXPECT_EQ(alloc(r, 4096), 0x7FFFFFFE);
    mini->pid = 100;
    EXPECT_EQ(alloc(r, 4096), 0x7FFFFFFF);
}

TEST_F(ClientApi, CapabilitiesOfTheDefaultBoard) {
    createContext();
    QsCaps caps{};
    // The record states its own size, and this must be set before the call.
    caps.size = sizeof caps;
    ASSERT_EQ(escape(kQsGetCaps, &caps, 48, &caps, 48), 0x7FFFFFFF);
    // Comparing the masked value with the mask demands both bits; a plain truth test would pass
    // with one of them.
    EXPECT_EQ(caps.flags & 0x1800080u, 0x1800080u);
    EXPECT_EQ(caps.flags & 0x10000000u, 0x10000000u);
    EXPECT_EQ(caps.word3, 1u);
    EXPECT_EQ(caps.deviceIdentity, 0x6B21u);
    EXPECT_EQ(caps.chipRevision, 0x80u);
    EXPECT_TRUE(caps.flags & 0x4000);  // multiple timestamps
    // The older numbering hides 0x4000 and 0x8000.
    QsCaps old{};
    old.size = sizeof old;
    ASSERT_EQ(RqmQsEscape(adapter, client, kQsEscGetCaps, &old, 48, &old, 48), 0x7FFFFFFF);
    EXPECT_EQ(old.flags, caps.flags & ~0xC000u);
}

TEST_F(ClientApi, TimestampQueryNeedsRoomForItsReply) {
    uint32_t ctx = createContext();
    uint32_t in[2] = {ctx, 0x3};
    uint32_t out[4] = {};
    // The reply is four words, so 8 bytes are too few, and the answer is the one a short
    // allocation reply gets.
    EXPECT_EQ(escape(kQsQueryTimestamps, in, 8, out, 8), 0x7FFFF7FF);
    ASSERT_EQ(escape(kQsQueryTimestamps, in, 8, out, 16), 0x7FFFFFFF);
    EXPECT_EQ(out[2], 0x3u);  // pair A is written back
    EXPECT_NE(out[3], 0u);     // the client's address of the write-back area
}

// Without the lock protocol the context maps no lock areas, yet the query
// still hands the client its view of the write-back area.
TEST_F(ClientApi, TimestampQueryMapsTheWriteBackAreaWithoutTheLockProtocol) {
    // The capability is set before the context is created, because creating the context is the
    // step that maps or skips the lock areas.
    device->caps |= kCapSecondQueueLockless;
    uint32_t ctx = createContext();
    ASSERT_NE(ctx, 0u);
    uint32_t in[2] = {ctx, 0x3}, out[4] = {};
    ASSERT_EQ(escape(kQsQueryTimestamps, in, 8, out, 16), 0x7FFFFFFF);
    ASSERT_NE(out[3], 0u);
    EXPECT_NE(out[3], PtrToUlong32(q->writeBack)) << "the kernel's address, not the client's";
}

// A client reads the capabilities before it makes its first context (the
// OpenGL driver offers formats by them), so they do not wait for the server.
TEST_F(ClientApi, CapabilitiesComeBeforeTheFirstContextOnceTheQueueRuns) {
    QsCaps caps{};
    caps.size = sizeof caps;
    ASSERT_EQ(escape(kQsGetCaps, &caps, 48, &caps, 48), 0x7FFFFFFF);
    EXPECT_EQ(caps.flags & 0x1800080u, 0x1800080u);
    build([] {
        testing::QueueSetup s;
        s.start = false;
        return s;
    }());
    QsCaps idle{};
    idle.size = sizeof idle;
    // The answer is 0x7FFBFFFF, success with bit 0x40000 cleared, and the flags of the record stay
    // zero.
    EXPECT_EQ(escape(kQsGetCaps, &idle, 48, &idle, 48), 0x7FFFFFFF ^ 0x40000);
    EXPECT_EQ(idle.flags, 0u);
}

TEST_F(ClientApi, OlderEscapesMapOntoTheFunctions) {
    uint32_t version = 0x11001;
    EXPECT_EQ(RqmQsEscape(adapter, client, kQsEscVersionCheck, &version, 4, nullptr, 0), 0x7FFFFFFF);
    // The same two-byte input gave 122 under the newer numbering; the older path has its own
    // answer for it.
    EXPECT_EQ(RqmQsEscape(adapter, client, kQsEscVersionCheck, &version, 2, nullptr, 0), 0x7FFFFFFD);
    uint32_t in = 0, ctx = 0;
    ASSERT_EQ(RqmQsEscape(adapter, client, kQsEscCreateContext, &in, 4, &ctx, 4), 0x7FFFFFFF);
    EXPECT_NE(ctx, 0u);
    uint32_t stamp[2] = {0, 0};
    // Stamp zero counts as already completed, so the poll succeeds without any work having been
    // submitted.
    EXPECT_EQ(RqmQsEscape(adapter, client, kQsEscPoll, stamp, 8, nullptr, 0), 0x7FFFFFFF);
    // An escape number outside the older set is answered with 0x7FFFF7FF, not with the 2 that an
    // unknown function gets.
    EXPECT_EQ(RqmQsEscape(adapter, client, 0xF00C, nullptr, 0, nullptr, 0), 0x7FFFF7FF);
}

TEST_F(ClientApi, SuspendedDevicesCompleteEveryWait) {
    uint32_t ctx = createContext();
    cp->hold();
    // Word 0 is the record's size in bytes, word 1 selects the request and word 2 names the
    // context. The same record is sent again below with request 2.
    uint32_t rec[8] = {32, 0x1, ctx, 0, 0, 0, 0, 0};
    cp->release();
    ASSERT_EQ(escape(kQsQueryContext, rec, 32, rec, 32), 0x7FFFFFFF);
    // Holding the processor again before the wait means that no progress on its side can satisfy
    // it. The stamp waited for, 0x7FFFFFFEFFFFFFFF, is also far beyond anything submitted here, so
    // the wait can return only because of the suspended state.
    cp->hold();
    uint32_t wait[4] = {ctx, kQsReqWaitRetire, 0xFFFFFFFF, 0x7FFFFFFE};
    EXPECT_EQ(escape(kQsWaitTimestamp2, wait, 16, nullptr, 0), 0x7FFFFFFF);
    rec[1] = 0x2;
    ASSERT_EQ(escape(kQsQueryContext, rec, 32, rec, 32), 0x7FFFFFFF);
    // After request 2 the completed pair A has caught up with the last one recorded in the control
    // record, though the processor is still held.
    EXPECT_EQ(Stamp(q->writeBack->pairA), Stamp(q->control->lastPairA));
}

}  // namespace
}  // namespace rqm
