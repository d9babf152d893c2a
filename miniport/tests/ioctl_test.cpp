// The IOCTL door: the code table's size rules and the fixed answers.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

struct Answer {
    uint32_t code, in, out, status;
};

TEST_F(MiniportTest, DispatcherAnswersTheListedStatuses) {
    ASSERT_EQ(Load(), 0u);
    const Answer cases[] = {
        {kvl::IOCTL_VIDEO_SET_PALETTE_REGISTERS, 0, 0, 0},
        {0x230414, 64, 64, 1},  // not in the list
        {0x233F38, 64, 64, 1},
        {kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, 32, 28, 122},
        {kvl::IOCTL_KVL_SET_GAMMA_TABLE, 1024, 0, 122},
        {kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, 6, 32, 87},
        {kvl::IOCTL_KVL_QUERY_STATE_WORD, 0, 8, 122},
        {kvl::IOCTL_KVL_RESERVED_1, 0, 0, 1},
        {kvl::IOCTL_KVL_RESERVED_2, 16, 16, 1},
        {kvl::IOCTL_KVL_RESERVED_3, 0, 0, 1},
        {kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, 0, 0, 87},
        {kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, 0, 32, 87},
        {kvl::IOCTL_KVL_START_POLL_TIMER, 8, 4, 122},
        {kvl::IOCTL_KVL_CHECK_ADDRESS_RANGE, 16, 0, 122},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        auto r = Ioctl(c.code, c.in, c.out);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, 0u);
    }
}

// Every row: one byte short of its rule gives the row's status and info 0.
TEST_F(MiniportTest, OneByteShortOfEveryRuleIsRefused) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_NE(hooks_, nullptr);
    ASSERT_EQ(hooks_->ioctlCount, 118u);
    for (size_t i = 0; i < hooks_->ioctlCount; ++i) {
        const IoctlRow& row = hooks_->ioctlTable[i];
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        uint32_t in = row.in, out = row.out;
        if (row.flags & kXpOnly) continue;  // answered before the sizes on the 2000 path only
        if (row.inNeed != Need::Any && row.in > 0 && !(row.flags & kEither)) {
            auto r = Ioctl(row.code, in - 1, out);
            EXPECT_EQ(r.status, (row.flags & kNullIn) && in == 1 ? 87u : row.failStatus);
            EXPECT_EQ(r.information, 0u);
        }
        if (row.outNeed != Need::Any && row.out > 0 && !(row.flags & kEither)) {
            auto r = Ioctl(row.code, in, out - 1);
            EXPECT_EQ(r.status, row.failStatus);
            EXPECT_EQ(r.information, 0u);
        }
        if (row.flags & kEither) {
            auto r = Ioctl(row.code, in - 1, out - 1);
            EXPECT_EQ(r.status, row.failStatus);
        }
    }
}

TEST_F(MiniportTest, HwStartIoIsTrueForEveryCode) {
    ASSERT_EQ(Load(), 0u);
    for (size_t i = 0; i < hooks_->ioctlCount; ++i) {
        const IoctlRow& row = hooks_->ioctlTable[i];
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        // Codes that change state are sent with empty buffers: they fail their size rules.
        EXPECT_TRUE(Ioctl(row.code, 0, 0).handled);
    }
}

// The information count is the number of bytes a request returns, so no
// answer claims more than the output it was given; each code is sent with
// the sizes its rule asks for (zeros inside).
TEST_F(MiniportTest, NoAnswerClaimsMoreBytesThanItsOutput) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_NE(hooks_, nullptr);
    for (size_t i = 0; i < hooks_->ioctlCount; ++i) {
        const IoctlRow& row = hooks_->ioctlTable[i];
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        const uint32_t in = (row.flags & kInFourOrEight) ? 4 : row.in;
        auto r = Ioctl(row.code, in, row.out);
        EXPECT_LE(r.information, row.out);
    }
}

}  // namespace
}  // namespace hlxqm::testing
