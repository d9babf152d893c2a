// The poll timer: armed by IOCTL, its DPC flips the overlay to the other
// buffer set on the next frame; every wait is bounded and a chip that never
// answers ends the DPC with "nothing done".
#include "platform/core/lowmem.h"
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Drives the poll timer from arming to its result on a simulated chip. A test sets up registers
// and the parameter block, arms the timer with Start, moves time on with Elapse so that the DPC
// runs, then reads the outcome from StateWord and the registers. The block's words 0, 1 and 5
// carry the direction, the address step and the frame count to wait past, and must be filled
// before the timer runs. The state word holds flags in its upper 11 bits and a frame count in the
// lower 21.
constexpr uint32_t kArmed = 1u << 25, kSkipped = 1u << 24, kFlipped = 1u << 28, kNothingDone = 1u << 29;
// These bits belong to word 0 of the parameter block, not to the state word. The numbers overlap:
// bit 28 asks for backward here but reports a flip there, and bit 25 is skip here but armed there.
constexpr uint32_t kBackward = 1u << 28, kForward = 1u << 29, kSkip = 1u << 25;
constexpr uint32_t kDelayMs = 5;

class PollTimer : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        block_ = static_cast<uint32_t*>(lowmem::Alloc(4096, "test:poll"));
        ASSERT_NE(block_, nullptr);
    }
    void TearDown() override {
        lowmem::Free(block_);
        MiniportTest::TearDown();
    }
    // Starts the timer on a parameter block at `address`; returns {status, output word}.
    std::pair<uint32_t, uint32_t> Start(uint32_t address) {
        uint32_t in[8] = {kDelayMs, 0, address};
        auto r = Ioctl(kvl::IOCTL_KVL_START_POLL_TIMER, in, sizeof(in), 4);
        // Status is 0 both when the timer is armed and when it was already running; only the
        // output word, 1 or 0, tells them apart.
        return {r.status, Word(r.bytes, 0)};
    }
    std::pair<uint32_t, uint32_t> Start() { return Start(PtrToUlong32(block_)); }
    uint32_t StateWord() { return Word(Ioctl(kvl::IOCTL_KVL_QUERY_STATE_WORD, 0, 4).bytes, 0); }
    // Time advances in microseconds, so 5 ms becomes 5001, just past the moment the timer is due.
    void Elapse() { vp::AdvanceTime(kDelayMs * 1000 + 1); }
    uint32_t Reg(uint32_t i) { return board_->readRegister(i); }

    uint32_t* block_ = nullptr;
};

struct FlipCase {
    const char* what;
    uint32_t param0, delta;
    uint32_t control, mode;  // registers 284 and 264 before
    // The first three are the first buffer set and the last three the second.
    uint32_t bases[6];       // registers 272-277 before
    uint32_t pitch[2];       // registers 280, 281 before
    // after
    uint32_t status;
    uint32_t controlAfter;
    uint32_t basesAfter[6];
    uint32_t pitchAfter[2];
};
// Forward adds the step and sets bit 0: 0x10000 + 0x1000 gives 0x11001 in the second set, and its
// pitch is copied from the first. Backward subtracts and clears the bit, so 0x11001 becomes
// 0x10000. With bit 12 of register 264 set, the bases stay and only the control register changes,
// between 0 and 0x10040.
constexpr FlipCase kFlips[] = {
    {"first set active, forward", kForward, 0x1000, 0x00, 0, {0x10000, 0x20000, 0x30000, 0, 0, 0}, {0x400, 0},
     kFlipped, 0x43, {0x10000, 0x20000, 0x30000, 0x11001, 0x21001, 0x31001}, {0x400, 0x400}},
    {"second set active, backward", kBackward, 0x1000, 0x43, 0, {0, 0, 0, 0x11001, 0x21001, 0x31001}, {0, 0x800},
     kFlipped, 0x00, {0x10000, 0x20000, 0x30000, 0x11001, 0x21001, 0x31001}, {0x800, 0x800}},
    {"toggle mode, backward", kBackward, 0, 0x00, 1u << 12, {}, {}, kFlipped, 0x10040, {}, {}},
    {"toggle mode, forward clears the field bit", kForward, 0, 0x10040, 1u << 12, {}, {}, kFlipped, 0x00000, {}, {}},
    {"skip without toggle mode", kSkip, 0x1000, 0x00, 0, {0x10000, 0x20000, 0x30000, 0, 0, 0}, {0x400, 0},
     kSkipped, 0x00, {0x10000, 0x20000, 0x30000, 0, 0, 0}, {0x400, 0}},
};

TEST_F(PollTimer, FlipsTheOverlayOnTheNextFrame) {
    for (const auto& c : kFlips) {
        SCOPED_TRACE(c.what);
        board_->writeRegister(284, c.control);
        board_->writeRegister(264, c.mode);
        for (uint32_t i = 0; i < 6; ++i) board_->writeRegister(272 + i, c.bases[i]);
        board_->writeRegister(280, c.pitch[0]);
        board_->writeRegister(281, c.pitch[1]);
        // Cleared so that bit 1, checked at the end, can only come from this run. It is expected
        // after a skip too.
        board_->writeRegister(23, 0);
        uint32_t frame = Reg(133);
        block_[0] = c.param0;
        block_[1] = c.delta;
        // The DPC waits for the chip's count to differ from this one, so the current frame makes
        // it wait for the next.
        block_[5] = frame;
        ASSERT_EQ(Start(), std::make_pair(0u, 1u));
        EXPECT_EQ(StateWord(), kArmed | (frame & 0x1FFFFF));
        Elapse();
        uint32_t state = StateWord();
        EXPECT_EQ(state & 0xFFE00000u, c.status);
        EXPECT_NE(state & 0x1FFFFF, frame & 0x1FFFFF) << "the frame count follows the chip";
        EXPECT_EQ(Reg(284), c.controlAfter);
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Reg(272 + i), c.basesAfter[i]) << 272 + i;
        EXPECT_EQ(Reg(280), c.pitchAfter[0]);
        EXPECT_EQ(Reg(281), c.pitchAfter[1]);
        // The overlay update lock is given back and the update announced.
        EXPECT_EQ(Reg(260) & 1, 0u);
        EXPECT_EQ(Reg(23) & 2, 2u);
    }
}

TEST_F(PollTimer, AStalledChipEndsTheDpcWithNothingDone) {
    struct Case {
        const char* what;
        // Besides blocking the chip, each function stores the current frame count in word 5, which
        // keeps the frame wait itself meaningful.
        std::function<void(platform::board::Board*, uint32_t*)> stall;
    };
    // The first pins the counter at 7 and waits for it to leave 7. The second finds bit 0 of
    // register 260 already taken. The third holds bit 3 of that register at 0, so a request is
    // made but never answered.
    const Case cases[] = {
        {"frame counter stopped", [](auto* b, uint32_t* p) { b->forceBits(133, ~0u, p[5] = 7); }},
        {"overlay lock held elsewhere", [](auto* b, uint32_t* p) { b->writeRegister(260, 1), p[5] = b->readRegister(133); }},
        {"lock never granted", [](auto* b, uint32_t* p) { b->forceBits(260, 8, 0), p[5] = b->readRegister(133); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board_->writeRegister(284, 0);
        // The second case leaves the lock bit set, which would block the third for the wrong
        // reason.
        board_->writeRegister(260, 0);
        block_[0] = kForward;
        c.stall(board_, block_);
        ASSERT_EQ(Start(), std::make_pair(0u, 1u));
        Elapse();
        // Comparing the whole upper part also shows that the armed bit is gone, so a timed-out run
        // does not leave the timer busy.
        EXPECT_EQ(StateWord() & 0xFFE00000u, kNothingDone);
        EXPECT_EQ(Reg(284), 0u) << "nothing flipped";
        // An empty mask lifts the forced bits, giving the next case a running chip.
        board_->forceBits(133, 0, 0);
        board_->forceBits(260, 0, 0);
    }
    // The lock request of the timed-out wait was withdrawn.
    EXPECT_EQ(Reg(260) & 1, 0u);
}

TEST_F(PollTimer, ArmsOnceAndOnlyOnPlatformMemory) {
    block_[5] = Reg(133);
    EXPECT_EQ(Start(0).first, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Start(0x1000).first, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    // A block whose end runs off the allocation.
    EXPECT_EQ(Start(PtrToUlong32(block_) + 4096 - 16).first, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(StateWord() & kArmed, 0u);

    ASSERT_EQ(Start(), std::make_pair(0u, 1u));
    EXPECT_EQ(Start(), std::make_pair(0u, 0u)) << "refused while armed";
    Ioctl(kvl::IOCTL_KVL_STOP_POLL_TIMER, 0, 0);
    EXPECT_EQ(StateWord() & kArmed, 0u);
    board_->writeRegister(284, 0);
    Elapse();
    // Neither result bit may appear, since even a DPC that timed out would have left one.
    EXPECT_EQ(StateWord() & (kFlipped | kNothingDone), 0u) << "a stopped timer does not fire";
    EXPECT_EQ(Start(), std::make_pair(0u, 1u)) << "and can be armed again";
}

}  // namespace
}  // namespace hlxqm::testing
