// A submitted buffer's memory goes back to the command-buffer pool only once
// every queue it ran on has passed its timestamp. The default board's second
// command fetcher is stalled (its ring mode cleared, as a hung fetcher would
// leave it) while queue 0 runs on, so a buffer that queue 1 has not read yet
// is still owed to it.
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {
namespace {

namespace cp = platform::board::cp;

constexpr uint32_t kX = 0x7FFFFFFF;
constexpr uint32_t kQueue0 = 0x200, kQueue1 = 0x400, kWait = 0x10000;
constexpr uint32_t kQueue1RingMode = cp::kSecondFetcherBank + cp::kRingMode;

class SubmissionReclaim : public DisplayDriverTest {
protected:
    void bringUp() {
        // The board's own register mapping, with the second fetcher's bank.
        Unscript(kvl::IOCTL_KVL_MAP_REGISTERS);
        ASSERT_NO_FATAL_FAILURE(StartMiniport());
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
        ASSERT_NE(Pdev()->rqmQueues[1], nullptr) << "the board has the second fetcher";
        ASSERT_EQ(Private(kQsCreateContext, {0}, &context, 4) ^ kX, 0);
    }
    void TearDown() override {
        stallQueue1(false);  // the driver's release waits for both rings
        DisplayDriverTest::TearDown();
    }
    void stallQueue1(bool stall) {
        auto* board = platform::board::CurrentBoard();
        if (!board) return;
        if (stall && !savedMode) {
            ASSERT_TRUE(platform::board::CurrentCommandProcessor()->waitIdle());
            savedMode = board->peekRegister(kQueue1RingMode);
            ASSERT_NE(savedMode >> 28, 0u) << "queue 1 runs";
            board->pokeRegister(kQueue1RingMode, 0);
        } else if (!stall && savedMode) {
            board->pokeRegister(kQueue1RingMode, savedMode);
            savedMode = 0;
        }
    }
    QsRequest alloc() { return FillerBuffer(context); }
    // Submits 16 bytes of the buffer, which then leaves the context.
    QsRequest submit(const QsRequest& buffer, uint32_t flags) {
        QsRequest r{};
        r.size = sizeof r;
        r.flags = flags;
        r.context = context;
        r.buffer = buffer.newBuffer;
        r.bytes = 16;
        EXPECT_EQ(Private(kQsSubmitBuffer, RecordWords(r), &r, sizeof r) ^ kX, 0);
        return r;
    }
    void waitOnQueue0(const QsRequest& submitted) {
        EXPECT_EQ(Private(kQsWaitTimestamp2, {context, kQueue0 | kWait, submitted.stampLow, submitted.stampHigh},
                          nullptr, 0) ^ kX,
                  0);
    }
    // Ending a context retires memory on both queues.
    void retire() {
        uint32_t spare = 0;
        ASSERT_EQ(Private(kQsCreateContext, {0}, &spare, 4) ^ kX, 0);
        ASSERT_EQ(Private(kQsDestroyContext, {spare}, nullptr, 0) ^ kX, 0);
    }

    // Queue 0 runs past `first`'s timestamp; its memory comes back at once,
    // or only once the stalled queue 1 has run too.
    void expectReclaim(const QsRequest& first, const QsRequest& second, bool whileQueue1Stalls) {
        waitOnQueue0(submit(second, kQueue0));
        ASSERT_NO_FATAL_FAILURE(retire());
        QsRequest third = alloc();
        if (whileQueue1Stalls) {
            EXPECT_EQ(third.gpuAddress, first.gpuAddress);
        } else {
            EXPECT_NE(third.gpuAddress, first.gpuAddress) << "handed out while queue 1 still owes it";
            stallQueue1(false);
            ASSERT_TRUE(platform::board::CurrentCommandProcessor()->waitIdle());
            ASSERT_NO_FATAL_FAILURE(retire());
            EXPECT_EQ(alloc().gpuAddress, first.gpuAddress) << "reclaimed once queue 1 ran";
        }
        EXPECT_TRUE(platform::board::CurrentCommandProcessor()->faults().empty());
    }

    uint32_t context = 0;
    uint32_t savedMode = 0;
};

// The pool places buffers first fit from the bottom: a buffer whose memory
// was reclaimed is where the next allocation lands.
TEST_F(SubmissionReclaim, ABufferWaitsForEveryQueueItRanOn) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool reclaimedWhileQueue1Stalls;
    } const cases[] = {
        {"queue 1 only", kQueue1, false},
        {"both queues", kQueue0 | kQueue1, false},
        {"queue 0 only, not held back by queue 1", kQueue0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(bringUp());
        QsRequest first = alloc(), second = alloc();
        ASSERT_NO_FATAL_FAILURE(stallQueue1(true));
        submit(first, c.flags);
        ASSERT_NO_FATAL_FAILURE(expectReclaim(first, second, c.reclaimedWhileQueue1Stalls));
        TearDown();
    }
}

// A buffer the client gives back behind a new timestamp waits for the queues
// that emit that stamp, as a submitted one does.
TEST_F(SubmissionReclaim, AReleasedBufferWaitsForTheQueuesItsStampRunsOn) {
    constexpr uint32_t kPairB = 0x800, kPairA = 0x1000;
    struct Case {
        const char* what;
        uint32_t flags;
        bool reclaimedWhileQueue1Stalls;
    } const cases[] = {
        {"queue 1, pair B", kQueue1 | kPairB, false},
        {"queue 1, pair A", kQueue1 | kPairA, false},
        {"both queues, pair A", kQueue0 | kQueue1 | kPairA, false},
        {"queue 0, pair A", kQueue0 | kPairA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(bringUp());
        QsRequest first = alloc(), second = alloc();
        ASSERT_NO_FATAL_FAILURE(stallQueue1(true));
        QsRequest release{};
        release.size = sizeof release;
        release.flags = c.flags;
        release.context = context;
        release.buffer = first.newBuffer;
        ASSERT_EQ(Private(kQsFreeBuffer, RecordWords(release), &release, sizeof release) ^ kX, 0);
        ASSERT_NO_FATAL_FAILURE(expectReclaim(first, second, c.reclaimedWhileQueue1Stalls));
        TearDown();
    }
}

}  // namespace
}  // namespace hlxq::testing
