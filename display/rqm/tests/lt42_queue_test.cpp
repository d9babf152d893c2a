// The queue server on an LT42 (chip family 42): its passes carry the full
// queue header and the family's clip registers, every wrap skips the two
// reserved dwords at the head of the ring, and whether a client may write
// the ring itself depends on the shared buffers the options ask for, since
// the family has no board memory code to ask for them.
#include "display/rqm/submit.h"

#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;
using testing::QueueSetup;

constexpr uint32_t kFamilyLT42 = 42;
constexpr uint32_t kOptionNbufs = 49, kOptionBufsize = 50;
constexpr uint32_t kKeep = 0x1;
constexpr int32_t kOk = 0x7FFFFFFF;

// The family's clip-control header and its value for clipping off.
constexpr uint32_t kClipHeader = 0x000009BC, kClipOff = 0;

class LT42Queue : public QueueServerTest {
protected:
    void SetUp() override {}
    // The option values given; a count of 0 leaves both options unset.
    void buildWith(uint32_t nbufs, uint32_t bufsize) {
        QueueSetup s;
        s.family = kFamilyLT42;
        s.options = [=](testing::FakeMiniport& m) {
            m.options.erase(kOptionNbufs);
            m.options.erase(kOptionBufsize);
            if (nbufs) {
                m.setDword(kOptionNbufs, nbufs);
                m.setDword(kOptionBufsize, bufsize);
            }
        };
        ASSERT_NO_FATAL_FAILURE(build(s));
    }
    // A context with one kept 4 KB buffer holding three register writes.
    void prepare() {
        context = createContext();
        ASSERT_NE(context, 0u);
        buffer = request(context);
        ASSERT_EQ(alloc(buffer, 4096), kOk);
        auto* words = Ulong32ToPtr<uint32_t>(bufferCpu());
        words[0] = 0x00010140;
        words[1] = 0xAB;
        words[2] = 0xCD;
    }
    uint32_t bufferCpu() {
        return PtrToUlong32(Ulong32ToPtr<RqmContext>(context)->slots[buffer.newBuffer].cpu);
    }
    QsRequest submit() {
        QsRequest r = request(context, kKeep);
        r.buffer = buffer.newBuffer;
        r.bytes = 12;
        EXPECT_EQ(escape(kQsSubmitBuffer, &r, 64, &r, 64), kOk);
        return r;
    }
    // One pass of the buffer without a window, on this family.
    std::vector<uint32_t> pass() const {
        std::vector<uint32_t> w = {kClipHeader, kClipOff, 0xC0011E00, 0, 0x1FFF1FFF};
        w.insert(w.end(), std::begin(kQueueHeader), std::end(kQueueHeader));
        w.insert(w.end(), {0x000101CE, buffer.gpuAddress, 4});
        return w;
    }
    // Pair B, then pair A written directly (the family has no CP resync),
    // padded as the twelve dwords reserved for it; then clipping off.
    static std::vector<uint32_t> stampsAndClipOff(const QsRequest& r) {
        std::vector<uint32_t> w = {0x0001057A, r.stampLow, r.stampHigh, 0xC0002600, 0, 0x00010578, r.stampLow,
                                   r.stampHigh};
        w.resize(16, 0x80000000);
        w.insert(w.end(), {kClipHeader, kClipOff, 0xC0011E00, 0, 0x1FFF1FFF});
        w.resize(32, 0x80000000);
        return w;
    }
    uint32_t controlWord(uint32_t byteOffset) { return reinterpret_cast<uint32_t*>(q->control)[byteOffset / 4]; }

    uint32_t context = 0;
    QsRequest buffer{};
};

TEST_F(LT42Queue, PassesCarryTheQueueHeaderAndWrapsSkipTheReservedHead) {
    ASSERT_NO_FATAL_FAILURE(buildWith(50, 0x10000));
    EXPECT_EQ(controlWord(76), 2u) << "reserved head";
    ASSERT_NO_FATAL_FAILURE(prepare());
    cp->hold();

    // The first reservation after the queue start's flush begins with the queue header.
    uint32_t start = writeIndex();
    QsRequest first = submit();
    std::vector<uint32_t> expected(std::begin(kQueueHeader), std::end(kQueueHeader));
    for (uint32_t w : pass()) expected.push_back(w);
    expected.resize(32, 0x80000000);
    for (uint32_t w : stampsAndClipOff(first)) expected.push_back(w);
    EXPECT_EQ(ringWords(start, static_cast<uint32_t>(expected.size())), expected);

    // Eight dwords before the end: the rest of the ring becomes one NOP, the
    // two reserved dwords one more, and the pass starts at dword 2.
    uint32_t end = q->ringDwords;
    parkAt(end - 8);
    QsRequest second = submit();
    EXPECT_EQ(ringWords(end - 8, 1), std::vector<uint32_t>{0xC0061000});
    EXPECT_EQ(ring()[0], 0xC0001000u);
    EXPECT_EQ(ringWords(2, 14), pass());
    EXPECT_EQ(ringWords(16, 32), stampsAndClipOff(second));
    EXPECT_EQ(writeIndex(), 48u);

    // The processor runs both passes and the ring's head without a fault.
    cp->release();
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
    EXPECT_EQ(board->readRegister(0x141), 0xCDu);
}

// A client may take the lock and write the ring only when the server made
// shared buffers: none unless the options ask, because the family has no
// board memory code to make the count default to 50.
TEST_F(LT42Queue, ClientsGetTheLockProtocolOnlyWithSharedBuffers) {
    struct Case {
        const char* what;
        uint32_t nbufs, bufsize;
        int32_t registerAnswer;
        uint32_t slots;
    } const cases[] = {
        {"DRM_nbufs not set", 0, 0, 0x7FFFFFFB, 0},
        {"50 buffers of 64 KB", 50, 0x10000, kOk, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(buildWith(c.nbufs, c.bufsize));
        QsCaps caps{};
        caps.size = sizeof caps;
        ASSERT_EQ(escape(kQsGetCaps, &caps, sizeof caps, &caps, sizeof caps), kOk);
        EXPECT_EQ(caps.ringKind, 0u) << "no board memory code";

        uint32_t ctx = createContext();
        ASSERT_NE(ctx, 0u);
        LockRegisterRequest r{};
        r.size = sizeof r;
        r.context = ctx;
        r.lockEvent = 0x44;
        EXPECT_EQ(escape(kQsClientAreasFn, &r, sizeof r, &r, sizeof r), c.registerAnswer);
        const RqmContext* record = Ulong32ToPtr<RqmContext>(ctx);
        bool lockMapped = c.slots != 0;
        // The four lock mappings: control record, write-back area, registers, ring.
        EXPECT_EQ(record->controlAddress != 0, lockMapped);
        EXPECT_EQ(record->writeBackAddress != 0, lockMapped);
        EXPECT_EQ(record->registerAddress != 0, lockMapped);
        EXPECT_EQ(record->ringAddress != 0, lockMapped);
        EXPECT_EQ((record->state & kCtxOwnerAssigned) != 0, lockMapped);
        EXPECT_EQ(r.slotCount, c.slots);
        for (uint32_t i = 0; i < c.slots && i < kQsMaxSlots; ++i) {
            EXPECT_EQ(r.slots[i].bytes, c.bufsize) << i;
            EXPECT_EQ(r.slots[i].ownerWordAddress, r.sharedControl + 112 + 4 * i) << i;
            EXPECT_EQ(r.slots[i].stampAddress, r.sharedControl + 368 + 8 * i) << i;
        }
        teardown();
    }
}

}  // namespace
}  // namespace rqm
