// The video port's power, reset and interface-query callbacks on the default
// board (a family outside the display-gating and children-first groups).
#include "miniport/core/extension.h"
#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/miniport_fixture.h"
#include "miniport/tests/vsl_fixture.h"
#include "miniport/vsl/context.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kAdapter = 0xFFFFFFFFu;
constexpr uint32_t k87 = 87;
inline constexpr char kEnableOutput[] = "EnableOutput";
inline constexpr char kDisableOutput[] = "DisableOutput";

class PowerCallbacksTest : public MiniportTest {};

TEST_F(PowerCallbacksTest, PowerQueriesAnswerByIdAndState) {
    ASSERT_EQ(Load(), 0u);
    struct Row {
        uint32_t id, state, expected;
    } rows[] = {
        {kAdapter, 1, 0},    {kAdapter, 5, 0},    {kAdapter, 6, 1},      {kAdapter, 0, 1},
        {0x10000001, 3, 0},  {0x10000001, 6, k87}, {0x80000004, 2, 0},   {0x80000006, 2, k87},
        {0x100, 4, 0},       {0x0FFFFFFF, 5, 0},  {0x40000000, 1, k87},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(vp::GetPowerState(0, r.id, r.state), r.expected) << std::hex << r.id << " state " << r.state;
    }
}

TEST_F(PowerCallbacksTest, PowerRequestsWithoutActionAnswerByIdAndState) {
    ASSERT_EQ(Load(), 0u);
    struct Row {
        uint32_t id, state, expected;
    } rows[] = {
        {kAdapter, 1, k87},      // already on
        {kAdapter, 6, 0},        // shutdown: nothing to do
        {kAdapter, 7, k87},      {kAdapter, 0, k87},
        {0x80000004, 6, 0},      {0x80000004, 7, k87}, {0x8000000D, 1, 0},
        {0x40000000, 1, k87},    // above the child range, not an index id
        {0x10000000, 9, k87},    // unknown state for a display
        {0x10000003, 3, 0},      // a display never powered stays as it is
    };
    for (const Row& r : rows) {
        EXPECT_EQ(vp::SetPowerState(0, r.id, r.state), r.expected) << std::hex << r.id << " state " << r.state;
    }
}

TEST_F(PowerCallbacksTest, PowerUpAfterDownResetsTimingAndFlagsOnce) {
    ASSERT_EQ(Load(), 0u);
    kvl::SharedStateRecord* shared = Extension()->f.shared;
    ASSERT_NE(shared, nullptr);
    for (uint32_t down : {3u, 5u}) {
        SCOPED_TRACE(down);
        shared->timing[0] = shared->timing[1] = shared->timing[2] = 0x12345678;
        shared->sharedFlags = 0;
        EXPECT_EQ(vp::SetPowerState(0, kAdapter, down), 0u);
        EXPECT_EQ(shared->timing[0], 0x12345678u);  // nothing reset before the power-up
        EXPECT_EQ(vp::SetPowerState(0, kAdapter, 1), 0u);
        EXPECT_EQ(shared->timing[0], 0xFFFFFFFFu);
        EXPECT_EQ(shared->timing[1], 0xFFFFFFFFu);
        EXPECT_EQ(shared->timing[2], 0u);
        EXPECT_EQ(shared->sharedFlags & 0x120u, down == 5 ? 0x120u : 0x20u);
        // A second power-up finds the adapter on.
        shared->timing[2] = 7;
        EXPECT_EQ(vp::SetPowerState(0, kAdapter, 1), k87);
        EXPECT_EQ(shared->timing[2], 7u);
    }
}

// The pool record's state flags tell the display driver that the chip slept
// (bit 0) and that its movable blocks need saving (bit 1); the GART pool's
// bit 2 stays, and bit 1 is the display driver's to clear.
TEST_F(PowerCallbacksTest, PowerDownMarksThePoolRecordAndPowerUpClearsTheSleepBit) {
    ASSERT_EQ(Load(), 0u);
    kvl::RqmPoolDescriptor* pool = Extension()->f.descriptor;
    ASSERT_NE(pool, nullptr);
    for (uint32_t gart : {0u, 4u}) {
        SCOPED_TRACE(gart);
        pool->flags = gart | 0x10;
        EXPECT_EQ(vp::SetPowerState(0, kAdapter, 2), 0u);
        EXPECT_EQ(pool->flags, gart | 0x3u);
        EXPECT_EQ(vp::SetPowerState(0, kAdapter, 1), 0u);
        EXPECT_EQ(pool->flags, gart | 0x2u);
    }
}

// A child configuration validated while the adapter sleeps is noted; the
// power-up clears the note.
TEST_F(PowerCallbacksTest, ValidationWhileAsleepIsNotedUntilPowerUp) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    const uint32_t config[3] = {1, 0x80000004, 0};
    auto validate = [&] { return Ioctl(kvl::IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, config, 12, 4).status; };
    EXPECT_EQ(validate(), 0u);
    EXPECT_EQ(e->lowPowerValidation, 0u);
    ASSERT_EQ(vp::SetPowerState(0, kAdapter, 3), 0u);
    EXPECT_EQ(validate(), 0u);
    EXPECT_EQ(e->lowPowerValidation, 1u);
    ASSERT_EQ(vp::SetPowerState(0, kAdapter, 1), 0u);
    EXPECT_EQ(e->lowPowerValidation, 0u);
}

TEST_F(PowerCallbacksTest, DisplayPowerFollowsItsIndexAndOnlyPowersDownAPoweredDisplay) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    e->poweredMask = 0;
    EXPECT_EQ(vp::SetPowerState(0, 0x10000001, 1), 0u);
    EXPECT_EQ(e->poweredMask, 0x2u);
    EXPECT_EQ(e->lastPoweredDisplay, 1u);
    // Display 0 was never powered: standby leaves it and the remembered display alone.
    EXPECT_EQ(vp::SetPowerState(0, 0x10000000, 2), 0u);
    EXPECT_EQ(e->lastPoweredDisplay, 1u);
    EXPECT_EQ(vp::SetPowerState(0, 0x10000001, 4), 0u);
    EXPECT_EQ(e->poweredMask, 0u);
}

// Bit 24 of register 20 chooses the display layer's form: by index, a
// display's outputs are driven through the controller of the instance that
// owns it; the plain form drives them through controller 0. The miniport's
// display layer here is one the test made, with recording output slots.
class ChildPowerForms : public VslTest {};

TEST_F(ChildPowerForms, RegisterTwentyChoosesTheByIndexForm) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    ASSERT_GE(h.controllerCount, 2u);
    ASSERT_GE(h.displayCount, 1u);
    HwDeviceExtension* e = Extension();
    void* const ownLayer = e->f.hvsl[0];
    const uint32_t ownIndex = e->f.controllerIndex, r20 = board_->peekRegister(20);
    e->f.hvsl[0] = &h;
    e->f.controllerIndex = 1;  // this instance drives the second controller
    VslDisplayObject& crt = *h.displays[0].object;
    crt.EnableOutput = &RecordingDisplaySlot<kEnableOutput>;
    crt.DisableOutput = &RecordingDisplaySlot<kDisableOutput>;
    crt.DisplayAdjustmentMask &= ~adjmask::kSetPowerState;
    struct Row {
        bool byIndex;
        uint32_t state;
        const char* call;
    } rows[] = {
        {false, 1, "EnableOutput 0"}, {false, 4, "DisableOutput 0"},
        {true, 1, "EnableOutput 1"},  {true, 4, "DisableOutput 1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (r.byIndex ? "by index, state " : "plain, state ") << r.state);
        board_->pokeRegister(20, r.byIndex ? r20 | 0x01000000u : r20 & ~0x01000000u);
        DisplayCalls().clear();
        EXPECT_EQ(vp::SetPowerState(0, 0x10000000, r.state), 0u);
        EXPECT_EQ(DisplaySlotLog(), std::vector<std::string>{r.call});
    }
    e->f.hvsl[0] = ownLayer;
    e->f.controllerIndex = ownIndex;
    board_->pokeRegister(20, r20);
}

TEST_F(PowerCallbacksTest, ResetClearsOnlyTheQuiesceBitsOnTheFirstFunction) {
    ASSERT_EQ(Load(), 0u);
    struct Row {
        uint32_t reg, bit;
    } rows[] = {{784, 1u << 21}, {37, 1u << 17}, {72, 1u << 0}, {20, 1u << 16}};
    for (const Row& r : rows) board_->pokeRegister(r.reg, 0xFFFFFFFFu);
    EXPECT_FALSE(vp::ResetHardware(0));  // the port still resets the chip itself
    for (const Row& r : rows) EXPECT_EQ(board_->peekRegister(r.reg), ~r.bit) << r.reg;

    // The second function has nothing to quiesce and needs no port reset.
    bool second = false;
    for (size_t i = 1; i < vp::Instances().size(); ++i) {
        auto* x = static_cast<HwDeviceExtension*>(vp::Instances()[i].extension);
        if (x == nullptr || !(x->f.adapterFlags & af::kSecondFunction)) continue;
        second = true;
        for (const Row& r : rows) board_->pokeRegister(r.reg, 0xFFFFFFFFu);
        EXPECT_TRUE(vp::ResetHardware(i));
        for (const Row& r : rows) EXPECT_EQ(board_->peekRegister(r.reg), 0xFFFFFFFFu) << r.reg;
    }
    EXPECT_TRUE(second);
}

TEST_F(PowerCallbacksTest, InterfaceQueriesAreNotServedWithoutAvlib) {
    SetDword("DisableAVLIB", 1);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(vp::QueryInterface(0), 0x80004001u);
}

}  // namespace
}  // namespace hlxqm::testing
