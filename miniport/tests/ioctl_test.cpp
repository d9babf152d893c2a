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

// The size rules of the IOCTL list, written out here rather than read from
// the dispatcher's table, so a wrong row in that table fails.
enum class Kind : uint8_t { Any, AtLeast, Exact };
struct Rule {
    Kind kind;
    uint32_t bytes;
};
constexpr Rule kAny{Kind::Any, 0};
constexpr Rule ge(uint32_t n) { return {Kind::AtLeast, n}; }
constexpr Rule eq(uint32_t n) { return {Kind::Exact, n}; }

enum How : uint8_t {
    kBoth = 0,
    kEither = 0x1,       // one rule met is enough
    kNullIn = 0x2,       // an empty input is 87 before the size rule
    kNullOut = 0x4,      // an empty output is 87 before the size rule
    kFourOrEight = 0x8,  // the input is 4 or 8 bytes
    kZeroRefused = 0x10, // all-zero content is a bad value, refused with the same status
};

struct ListedSizes {
    uint32_t code;
    Rule in, out;
    uint32_t refusal;  // the status when a rule fails
    uint8_t how;
};

// Codes whose sizes are only the caller's limit are refused below that limit
// with 122, as the other at-least rules are.
constexpr ListedSizes kListedSizes[] = {
    {kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, ge(356), ge(356), 122, kBoth},
    // 80 bytes per mode of the last mode-count query: nothing before one.
    {kvl::IOCTL_VIDEO_QUERY_AVAIL_MODES, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, kAny, ge(8), 122, kBoth},
    {kvl::IOCTL_VIDEO_QUERY_CURRENT_MODE, kAny, ge(80), 122, kBoth},
    {kvl::IOCTL_VIDEO_SET_CURRENT_MODE, ge(80), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_RESET_DEVICE, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_VIDEO_SET_PALETTE_REGISTERS, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, ge(8), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_MAP_VIDEO_MEMORY, ge(4), ge(16), 122, kBoth},
    {kvl::IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, kAny, ge(24), 122, kBoth},
    {kvl::IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, ge(8), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_GET_POWER_MANAGEMENT, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, ge(16), ge(12), 122, kBoth},
    {kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, ge(16), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_GET_CHILD_STATE, ge(4), ge(4), 122, kBoth},
    {kvl::IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, ge(12), ge(4), 122, kBoth},
    {kvl::IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_VIDEO_SWITCH_DUALVIEW, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, ge(72), ge(72), 1, kZeroRefused},  // version 0
    {kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_WM_OPTIONS, kAny, ge(28), 122, kBoth},
    {kvl::IOCTL_KVL_SET_GAMMA_TABLE, ge(2048), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, kAny, ge(20), 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_OPTION_DWORDS, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_CALL_VIDEO_BIOS, ge(20), ge(20), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_ESCAPE, kAny, kAny, 0, kBoth},  // VSL tests the sizes
    {kvl::IOCTL_KVL_VSL_GET_TIMING, ge(4), ge(52), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_GET_MODE_LIST, ge(4), ge(4), 122, kZeroRefused},  // room 0 lists nothing
    {kvl::IOCTL_KVL_VSL_GET_MODE_COUNT, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_SET_MODE_EX, ge(32), ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, kAny, ge(20), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_VALIDATE_MODE, ge(20), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_GAME_GAMMA, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_SET_GAME_GAMMA, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_QUERY_APERTURE_ALIGNMENT, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_VSL_SET_TILING_MODE, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_NOTIFY_CLIENT, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_VSL_QUERY_RESERVATION, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_VSL_RESERVATION, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_QUERY_PCI_IDS, kAny, ge(24), 122, kBoth},
    {kvl::IOCTL_KVL_START_POLL_TIMER, ge(32), ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_STOP_POLL_TIMER, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_QUERY_ROTATION, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_SET_ROTATION, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_STATE_WORD, kAny, eq(4), 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS, ge(64), kAny, 87, kBoth},
    {kvl::IOCTL_KVL_WRITE_REGISTRY, ge(12), ge(12), 122, kEither | kZeroRefused},
    {kvl::IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_SET_TRACK_ROTATION, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE, kAny, ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_SIGNAL_MODE_CHANGE_EVENT, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, eq(32), ge(32), 122, kBoth},
    {kvl::IOCTL_KVL_VSL_GET_GAMMA_TABLE, kAny, ge(2048), 122, kBoth},
    {kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, kAny, ge(32), 122, kNullOut},
    {kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, ge(24), kAny, 122, kNullIn},
    {kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_READ_REGISTRY, ge(12), ge(12), 122, kEither | kZeroRefused},
    {kvl::IOCTL_KVL_SET_DISPLAY_CHANGE_STATE, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_BUS_CAPS, kAny, eq(96), 87, kBoth},
    {kvl::IOCTL_KVL_SET_BUS_CAPS, eq(96), eq(4), 87, kBoth},
    {kvl::IOCTL_KVL_REFERENCE_EVENT, ge(12), ge(12), 122, kBoth},
    {kvl::IOCTL_KVL_DEREFERENCE_EVENT, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_SET_EVENT, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_DUALVIEW_STATE, kAny, eq(4), 87, kBoth},
    {kvl::IOCTL_KVL_POST_MESSAGE, eq(4), kAny, 87, kBoth},
    {kvl::IOCTL_KVL_ALLOCATE_POOL, ge(4), ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_FREE_POOL, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT, ge(4), kAny, 122, kNullIn},
    {kvl::IOCTL_KVL_GET_AV_MEMORY_STATE, kAny, eq(52), 87, kBoth},
    {kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, eq(52), eq(0), 87, kBoth},
    {kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, ge(4), ge(4), 122, kBoth},
    {kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, eq(8), kAny, 87, kZeroRefused},
    {kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, kAny, eq(4), 122, kBoth},
    {kvl::IOCTL_KVL_SET_CLIENT_WORD, eq(4), eq(0), 87, kBoth},
    {kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY, eq(8), kAny, 87, kBoth},
    {kvl::IOCTL_KVL_RESERVED_1, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_RESERVED_2, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_RESERVED_3, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_MAP_BUFFER_TO_USER, ge(20), ge(16), 122, kBoth},
    {kvl::IOCTL_KVL_UNMAP_BUFFER_FROM_USER, ge(20), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_LOCK_BUFFER, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_UNLOCK_BUFFER, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_LOCK_USER_PAGES, ge(20), ge(16), 122, kBoth},
    {kvl::IOCTL_KVL_UNLOCK_USER_PAGES, ge(20), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_QUERY_PROCESS_ID, eq(12), eq(12), 122, kBoth},
    {kvl::IOCTL_KVL_MAP_REGISTERS, kAny, ge(24), 122, kBoth},
    {kvl::IOCTL_KVL_RELEASE_POOL, eq(4), eq(0), 87, kBoth},
    {kvl::IOCTL_KVL_FREE_POOL_CHAIN, eq(0), eq(0), 87, kBoth},
    {kvl::IOCTL_KVL_PROGRAM_GART, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_CHECK_ADDRESS_RANGE, ge(20), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_ALLOCATE_PAGED_BLOCK, eq(4), eq(4), 87, kBoth},
    {kvl::IOCTL_KVL_FREE_PAGED_BLOCK, eq(4), eq(0), 87, kZeroRefused},
    {kvl::IOCTL_KVL_QUERY_INSTANCE, eq(0), eq(8), 87, kBoth},
    {kvl::IOCTL_KVL_ACCESS_CHIP_REGISTER, eq(16), eq(4), 87, kBoth},
    {kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, eq(4), eq(32), 87, kFourOrEight | kZeroRefused},
    {kvl::IOCTL_KVL_FREE_GART_BLOCK, eq(32), eq(0), 87, kZeroRefused},
    {kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL, eq(28), eq(24), 87, kBoth},
    {kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, eq(8), eq(0), 87, kBoth | kZeroRefused},  // no lock has handle 0
    {kvl::IOCTL_KVL_QUERY_APERTURES, eq(0), eq(16), 87, kBoth},
    {kvl::IOCTL_KVL_POWER_UP_CHIP, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_QUERY_RQM_OPTION, eq(4), eq(92), 87, kBoth},
    {kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, ge(4), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_RESTORE_CLOCK_DIVIDERS, kAny, kAny, 0, kBoth},
    {kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS, kAny, ge(32), 122, kBoth},
    {kvl::IOCTL_KVL_MAP_REGISTERS_TO_PROCESS, kAny, ge(8), 122, kBoth},
    {kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS, ge(8), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_REFERENCE_LOCK_EVENT, ge(12), ge(12), 122, kBoth},
    {kvl::IOCTL_KVL_DEREFERENCE_LOCK_EVENT, ge(12), kAny, 122, kBoth},
    {kvl::IOCTL_KVL_WAIT_LOCK_EVENT, ge(12), ge(12), 122, kBoth},
    {kvl::IOCTL_KVL_SET_LOCK_EVENT, ge(12), kAny, 122, kBoth},
};
static_assert(std::size(kListedSizes) == 118, "the list has 118 codes");

// What the codes whose rules accept empty buffers answer with none. A handler
// that is not built yet answers 1, as for a request the miniport does not support.
struct EmptyAnswer {
    uint32_t code, status;
};
constexpr EmptyAnswer kEmptyAnswers[] = {
    {kvl::IOCTL_VIDEO_QUERY_AVAIL_MODES, 122},  // no count query yet: no entry
    {kvl::IOCTL_VIDEO_RESET_DEVICE, 0},
    {kvl::IOCTL_VIDEO_SET_PALETTE_REGISTERS, 0},
    {kvl::IOCTL_KVL_VSL_ESCAPE, 122},  // VSL finds no request header: short input
    {kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, 0},
    {kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, 87},  // no overlay reserved
    {kvl::IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE, 0},
    {kvl::IOCTL_KVL_NOTIFY_CLIENT, 0xFFFFFFFFu},  // AVLib refuses a request without its block (-1)
    {kvl::IOCTL_KVL_VSL_QUERY_RESERVATION, 0},  // the largest of an empty list
    {kvl::IOCTL_KVL_VSL_RESERVATION, 0},  // 23 input bytes or fewer do nothing
    {kvl::IOCTL_KVL_STOP_POLL_TIMER, 0},
    {kvl::IOCTL_KVL_SIGNAL_MODE_CHANGE_EVENT, 0},
    {kvl::IOCTL_KVL_RESERVED_1, 1},
    {kvl::IOCTL_KVL_RESERVED_2, 1},
    {kvl::IOCTL_KVL_RESERVED_3, 1},
    {kvl::IOCTL_KVL_FREE_POOL_CHAIN, 0},
    {kvl::IOCTL_KVL_PROGRAM_GART, 0},
    {kvl::IOCTL_KVL_POWER_UP_CHIP, 0},  // the board's family has a reset sequence
    {kvl::IOCTL_KVL_RESTORE_CLOCK_DIVIDERS, 0},
};

bool meets(Rule r, uint32_t bytes) {
    switch (r.kind) {
        case Kind::Any: return true;
        case Kind::AtLeast: return bytes >= r.bytes;
        case Kind::Exact: return bytes == r.bytes;
    }
    return false;
}

// The status a code answers with empty buffers; kNoAnswerListed when neither table knows.
constexpr uint32_t kNoAnswerListed = 0xDEADC0DEu;
uint32_t emptyBufferStatus(const ListedSizes& row) {
    if (row.how & (kNullIn | kNullOut)) return 87;
    bool in = !(row.how & kFourOrEight) && meets(row.in, 0), out = meets(row.out, 0);
    if ((row.how & kEither) ? !(in || out) : !(in && out)) return row.refusal;
    for (const auto& a : kEmptyAnswers)
        if (a.code == row.code) return a.status;
    return kNoAnswerListed;
}

// Every rule: one byte short of it is refused with the row's status before any
// handler runs; an exact rule refuses one byte over as well.
TEST_F(MiniportTest, OneByteShortOfEveryRuleIsRefused) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_NE(hooks_, nullptr);
    ASSERT_GE(hooks_->driver->osVersion, kOsXp) << "the 2000 path answers two codes before their sizes";
    auto expectRefused = [&](const ListedSizes& row, uint32_t in, uint32_t out, uint32_t status) {
        SCOPED_TRACE(::testing::Message() << "in " << in << ", out " << out);
        auto r = Ioctl(row.code, in, out);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.information, 0u);
    };
    for (const auto& row : kListedSizes) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        const uint32_t in = row.in.bytes, out = row.out.bytes;
        if (row.how & kEither) {
            expectRefused(row, in - 1, out - 1, row.refusal);
            continue;
        }
        if (row.in.kind != Kind::Any && in > 0)
            expectRefused(row, in - 1, out, (row.how & kNullIn) && in == 1 ? 87u : row.refusal);
        if (row.out.kind != Kind::Any && out > 0) expectRefused(row, in, out - 1, row.refusal);
        if (row.in.kind == Kind::Exact) expectRefused(row, in + 1, out, row.refusal);
        if (row.out.kind == Kind::Exact) expectRefused(row, in, out + 1, row.refusal);
    }
}

// At the listed sizes the rules pass (where one rule is enough, either alone
// does): whatever the handler answers for all-zero content, it is not the
// size refusal.
TEST_F(MiniportTest, EveryRuleAcceptsItsListedSize) {
    ASSERT_EQ(Load(), 0u);
    for (const auto& row : kListedSizes) {
        if ((row.in.kind == Kind::Any && row.out.kind == Kind::Any) || (row.how & kZeroRefused)) continue;
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        EXPECT_NE(Ioctl(row.code, row.in.bytes, row.out.bytes).status, row.refusal);
        if (row.how & kEither) {
            EXPECT_NE(Ioctl(row.code, row.in.bytes, 0).status, row.refusal);
            EXPECT_NE(Ioctl(row.code, 0, row.out.bytes).status, row.refusal);
        }
    }
}

// HwStartIO answers every listed code, and with empty buffers each answers
// its size refusal or, where the rules accept none, what its handler gives.
TEST_F(MiniportTest, EveryCodeAnswersItsStatusWithEmptyBuffers) {
    ASSERT_EQ(Load(), 0u);
    for (const auto& row : kListedSizes) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        uint32_t expected = emptyBufferStatus(row);
        ASSERT_NE(expected, kNoAnswerListed) << "no answer listed for a code that takes empty buffers";
        auto r = Ioctl(row.code, 0, 0);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.status, expected);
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
