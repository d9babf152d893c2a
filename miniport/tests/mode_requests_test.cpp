// The mode requests of the operating system and the display driver over the
// scripted layer: counts, lists, the current mode, mode set, reset, timing
// and the TV-output parameters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Drives the miniport's mode IOCTLs while a scripted VSL layer answers them. A test puts modes,
// timings or results into the script, sends a request through Ioctl, then checks the status, the
// byte count and the raw output words, along with the calls the script recorded. That script lives
// in the loaded test build and is shared state, so it is put back to its defaults after each load
// and again before unloading. Status 122 means the buffer is too small and 87 an invalid
// parameter.
class ModeRequests : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        // A fatal failure here leaves SetUp before the script is dereferenced, and the test body
        // is then skipped.
        ASSERT_NE(hooks_, nullptr);
        *hooks_->vsl = VslScript{};
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, so hooks_ may be null. The script must be reset
        // before the base class unloads the module that holds it.
        if (hooks_) *hooks_->vsl = VslScript{};
        MiniportTest::TearDown();
    }
    VslScript& S() { return *hooks_->vsl; }
    uint32_t Count() { return static_cast<uint32_t>(S().modes.size()); }
    // An 80-byte mode record naming table entry `index`.
    static std::vector<uint8_t> Record(uint32_t index) {
        std::vector<uint8_t> r(80, 0);
        // The first two words are the record's length and its ModeIndex; the rest stays zero.
        uint32_t words[2] = {80, index};
        std::memcpy(r.data(), words, sizeof(words));
        return r;
    }
};

TEST_F(ModeRequests, ModeListNeedsACountFirstAndRoomForEveryMode) {
    // Before any count query the remembered count is 0.
    auto r = Ioctl(kvl::IOCTL_VIDEO_QUERY_AVAIL_MODES, 0, 80 * Count());
    // The buffer has room for every mode, yet the request fails because it is measured against the
    // remembered count.
    EXPECT_EQ(r.status, 122u);
    EXPECT_EQ(r.information, 0u);

    r = Ioctl(kvl::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, 0, 8);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 8u);
    EXPECT_EQ(Word(r.bytes, 0), Count());
    EXPECT_EQ(Word(r.bytes, 4), 80u);

    r = Ioctl(kvl::IOCTL_VIDEO_QUERY_AVAIL_MODES, 0, 80 * Count());
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 80 * Count());
    // Byte 244 is the second word of the fourth record, whose index equals its position in the
    // list.
    EXPECT_EQ(Word(r.bytes, 80 * 3 + 4), 3u);  // ModeIndex

    // A buffer one record short is never written past: VSL is offered only its room.
    r = Ioctl(kvl::IOCTL_VIDEO_QUERY_AVAIL_MODES, 0, 80 * (Count() - 1));
    EXPECT_EQ(r.status, 122u);
    EXPECT_EQ(r.information, 0u);
    // The room is counted in records, not bytes.
    EXPECT_EQ(S().lastListRoom, Count() - 1);

    // No modes: the count is still written, with 122.
    S().modes.clear();
    r = Ioctl(kvl::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, 0, 8);
    EXPECT_EQ(r.status, 122u);
    EXPECT_EQ(Word(r.bytes, 0), 0u);
}

TEST_F(ModeRequests, SetCurrentModeTakesTheFullRecord) {
    auto r = Ioctl(kvl::IOCTL_VIDEO_QUERY_CURRENT_MODE, 0, 80);
    // With no mode set the query succeeds but returns no bytes.
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 0u);

    std::vector<uint8_t> record = Record(4);
    r = Ioctl(kvl::IOCTL_VIDEO_SET_CURRENT_MODE, record.data(), 80, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 0u);
    ASSERT_EQ(S().setModeCalls.size(), 1u);
    EXPECT_EQ(S().setModeCalls[0].index, 4u);
    EXPECT_EQ(S().setModeCalls[0].vsl, 0u);
    EXPECT_EQ(Extension()->modeSet, 1u);

    r = Ioctl(kvl::IOCTL_VIDEO_QUERY_CURRENT_MODE, 0, 80);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 80u);
    EXPECT_EQ(Word(r.bytes, 4), 4u);

    struct Row {
        const char* what;
        std::vector<uint8_t> input;
        uint32_t status;
    } rows[] = {
        {"an index past the table", Record(Count()), 87},
        {"a bare mode index", std::vector<uint8_t>(4, 0), 122},
    };
    for (const Row& row : rows) {
        r = Ioctl(kvl::IOCTL_VIDEO_SET_CURRENT_MODE, row.input.data(), static_cast<uint32_t>(row.input.size()), 0);
        EXPECT_EQ(r.status, row.status) << row.what;
    }
    // The short record never reached VSL.
    EXPECT_EQ(S().setModeCalls.size(), 2u);
}

TEST_F(ModeRequests, ResetGivesTheModeBack) {
    std::vector<uint8_t> record = Record(0);
    ASSERT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_CURRENT_MODE, record.data(), 80, 0).status, 0u);
    Extension()->f.pairState |= 0x4;  // a detach is pending
    auto r = Ioctl(kvl::IOCTL_VIDEO_RESET_DEVICE, 0, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(S().resetCalls[0], 1u);
    EXPECT_EQ(Extension()->modeSet, 0u);
    // The mask covers bit 0x2 as well as the pending bit set above, so both must be clear after a
    // reset.
    EXPECT_EQ(Extension()->f.pairState & 0x6, 0u);
}

TEST_F(ModeRequests, PrivateModeCountListAndTiming) {
    auto r = Ioctl(kvl::IOCTL_KVL_VSL_GET_MODE_COUNT, 0, 4);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(Word(r.bytes, 0), Count());

    struct Row {
        const char* what;
        // The room is given in modes and outBytes in bytes, at 20 bytes a mode.
        uint32_t room, outBytes, status, information;
    } rows[] = {
        {"room for every mode", Count(), 20 * Count(), 0, 20 * Count()},
        {"room one short", Count() - 1, 20 * Count(), 122, 0},
        // The room word cannot carry VSL past the output buffer.
        {"room larger than the buffer", Count(), 20 * (Count() - 1), 122, 0},
    };
    for (const Row& row : rows) {
        r = Ioctl(kvl::IOCTL_KVL_VSL_GET_MODE_LIST, &row.room, 4, row.outBytes);
        EXPECT_EQ(r.status, row.status) << row.what;
        EXPECT_EQ(r.information, row.information) << row.what;
    }
    // The last row asks for Count() modes with a buffer for one fewer, and the smaller figure is
    // the one expected.
    EXPECT_EQ(S().lastListRoom, Count() - 1);

    // Timing words are four bytes each, so words 1 and 5 come back at byte offsets 4 and 20.
    S().timing[0][1] = 1280;
    S().timing[0][5] = 64;
    // Only index 0 has scripted values; the others still succeed with all 52 bytes, and the words
    // checked are zero.
    for (uint32_t index : {0u, 1u, 9u}) {
        r = Ioctl(kvl::IOCTL_KVL_VSL_GET_TIMING, &index, 4, 52);
        EXPECT_EQ(r.status, 0u) << index;
        EXPECT_EQ(r.information, 52u) << index;
        EXPECT_EQ(Word(r.bytes, 4), index == 0 ? 1280u : 0u) << index;
        EXPECT_EQ(Word(r.bytes, 20), index == 0 ? 64u : 0u) << index;
    }
}

TEST_F(ModeRequests, VideoParametersFailWhenVslRefuses) {
    std::vector<uint8_t> params(356, 0);
    auto r = Ioctl(kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, params.data(), 356, 356);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 356u);
    S().videoParametersResult = -1;
    r = Ioctl(kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, params.data(), 356, 356);
    EXPECT_EQ(r.status, 87u);
    EXPECT_EQ(r.information, 0u);
    // Both requests reached VSL, so the 87 reports its refusal and not an earlier check of the
    // input.
    EXPECT_EQ(std::count(S().videoParametersCalls.begin(), S().videoParametersCalls.end(), 0u), 2);
}

}  // namespace
}  // namespace hlxqm::testing
