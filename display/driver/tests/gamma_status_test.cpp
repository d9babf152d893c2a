// The gamma ramp as the miniport receives it, and the status reports of
// the private escape against the chip's status register.
#include "display/driver/gamma_status.h"
#include "display/driver/tests/driver_fixture.h"

namespace hlxq::testing {
namespace {

using GammaRamp = DisplayDriverTest;

// The hook takes three arrays of 256 words, one per channel, while the miniport gets 256 entries
// of four words, the last of them zero. The test checks this rearrangement and that a miniport
// error reaches the caller.
TEST_F(GammaRamp, EntriesCarryTheRampUnchanged) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Script(kvl::IOCTL_KVL_SET_GAMMA_TABLE, [](auto...) { return Status(0); });
    uint16_t ramp[3][256];
    for (uint32_t i = 0; i < 256; ++i) {
        // 257 repeats the byte in both halves of the word, so 255 gives 65535. A value cut to its
        // top 8 bits would show: entry 1 would read 256 instead of 257.
        ramp[0][i] = ramp[1][i] = static_cast<uint16_t>(i * 257);
        ramp[2][i] = static_cast<uint16_t>(255 - i);  // blue runs the other way: no channel is mixed up
    }
    auto hook = reinterpret_cast<int32_t (*)(void*, uint32_t, void*)>(eng::Hook(INDEX_DrvIcmSetDeviceGammaRamp));
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(hook(Pdev(), 1, ramp), TRUE);
    auto sent = Sent(kvl::IOCTL_KVL_SET_GAMMA_TABLE);
    ASSERT_EQ(sent.size(), 1u);
    // 256 entries of four 16-bit words make 2048 bytes.
    ASSERT_EQ(sent[0].input.size(), 2048u);
    uint16_t table[256][4];
    std::memcpy(table, sent[0].input.data(), sizeof(table));
    for (uint32_t i : {0u, 1u, 128u, 255u}) {
        EXPECT_EQ(table[i][0], i * 257) << i;
        EXPECT_EQ(table[i][1], i * 257) << i;
        EXPECT_EQ(table[i][2], 255 - i) << i;
        EXPECT_EQ(table[i][3], 0u) << i;
    }
    // The new script replaces the one that succeeded, and any nonzero status serves to make the
    // hook answer FALSE.
    Script(kvl::IOCTL_KVL_SET_GAMMA_TABLE, [](auto...) { return Status(87); });
    EXPECT_EQ(hook(Pdev(), 1, ramp), FALSE);
}

// Tests set the chip's registers directly, ask the driver through the private escape, then compare
// the reply and what is left in the status register.
class DisplayStatus : public DisplayDriverTest {
protected:
    void BringUpFamily(uint32_t family) {
        // The family has to be changed before the bring-up, which is when the driver learns it
        // from the miniport.
        ChangeMiniportInfo([family](kvl::MiniportInfo& i) { i.chipFamily = family; });
        BringUp();
    }
    DisplayStatusReply Ask(uint32_t function) {
        DisplayStatusReply r;
        // The filler makes a field the driver forgot to write show up, where a zeroed reply would
        // hide it.
        std::memset(&r, 0xAB, sizeof(r));
        EXPECT_EQ(Private(function, {}, &r, sizeof(r)), 0);
        return r;
    }
    // Looked up on every call, so no board pointer is held across the TearDown and SetUp inside
    // the family test.
    static platform::board::Board* B() { return platform::board::CurrentBoard(); }
};

// Each row: the status and control words, the reply, and the status left.
TEST_F(DisplayStatus, PassesAcknowledgeEachEvent) {
    ASSERT_NO_FATAL_FAILURE(BringUpFamily(42));
    struct Row {
        const char* what;
        uint32_t status, control;
        DisplayStatusReply reply;
        uint32_t left;
    };
    const Row kRows[] = {
        {"nothing", 0, 0x000F000F, {20, 0, 0, 0, 0}, 0},
        {"bits 1 and 0 in one call", 0x3, 0x000A0005, {20, 0x10, 0xA, 0x3, 0x5}, 0},
        {"bit 1 with bit 9", 0x202, 0, {20, 0x12, 0, 0x2, 0}, 0x200},
        {"bit 1 with bit 11, bit 15", 0x8802, 0, {20, 0x12, 0, 0x6, 0}, 0x800},
        {"bits 6 and 4 stay and are reported", 0x50, 0, {20, 0x24, 0, 0, 0}, 0x50},
        {"only control bits 16-19 and 0-3 are reported", 0x1, 0xFFFAFFF5, {20, 0x10, 0xA, 0x1, 0x5}, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        B()->pokeRegister(kRegDisplayControl, r.control);
        B()->pokeRegister(kRegDisplayStatus, r.status);
        DisplayStatusReply got = Ask(kDlDisplayStatus);
        EXPECT_EQ(got.size, r.reply.size);
        EXPECT_EQ(got.summary, r.reply.summary);
        EXPECT_EQ(got.sense, r.reply.sense);
        EXPECT_EQ(got.source, r.reply.source);
        EXPECT_EQ(got.lines, r.reply.lines);
        EXPECT_EQ(B()->peekRegister(kRegDisplayStatus), r.left);
    }
}

TEST_F(DisplayStatus, AStuckBitEndsTheLoop) {
    ASSERT_NO_FATAL_FAILURE(BringUpFamily(42));
    B()->pokeRegister(kRegDisplayStatus, 0);
    // Bit 1 now reads as set however often it is acknowledged. A loop without a bound would hang
    // here instead of failing an expectation.
    B()->forceBits(kRegDisplayStatus, 0, 0x2);
    DisplayStatusReply got = Ask(kDlDisplayStatus);
    EXPECT_EQ(got.summary, 0x10u);
    EXPECT_EQ(got.source, 0x2u);
}

TEST_F(DisplayStatus, FamiliesWithoutTheReportAnswerEmpty) {
    for (uint32_t family : {44u, 8u}) {
        SCOPED_TRACE(family);
        ASSERT_NO_FATAL_FAILURE(BringUpFamily(family));
        // 0x53 sets bits 6, 4, 1 and 0, all of which family 42 reports in the table above.
        B()->pokeRegister(kRegDisplayStatus, 0x53);
        DisplayStatusReply got = Ask(kDlDisplayStatus);
        const uint32_t empty[5] = {20, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(&got, empty, sizeof(empty)), 0);
        EXPECT_EQ(B()->peekRegister(kRegDisplayStatus), 0x53u) << "nothing acknowledged";
        // Each family needs a driver brought up afresh. The closing SetUp also leaves a live
        // fixture for the framework's own TearDown after the last round.
        TearDown();
        SetUp();
    }
}

// The BIOS is asked for function 0xA08F with BX 0x0A00; BX bit 0 of its
// answer is the summary's 0x20, the status register's bit 4 its 0x4.
TEST_F(DisplayStatus, BiosStatus) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint16_t answerBx = 0x0A01;
    // The answer echoes the request's registers with BX replaced. BX is captured by reference, so
    // changing the variable later changes the answer without a new script.
    Script(kvl::IOCTL_KVL_CALL_VIDEO_BIOS, [&answerBx](const uint8_t* in, uint32_t, uint32_t) {
        kvl::BiosCallRegisters r;
        std::memcpy(&r, in, sizeof(r));
        r.bx = answerBx;
        Answer a{0, sizeof(r), std::vector<uint8_t>(sizeof(r))};
        std::memcpy(a.bytes.data(), &r, sizeof(r));
        return a;
    });
    B()->pokeRegister(kRegDisplayStatus, 0x10);
    DisplayStatusReply got = Ask(kDlBiosStatus);
    EXPECT_EQ(got.size, 20u);
    // 0x20 from BX bit 0 and 0x4 from status bit 4.
    EXPECT_EQ(got.summary, 0x24u);
    auto sent = Sent(kvl::IOCTL_KVL_CALL_VIDEO_BIOS);
    // Counted before the later requests, which would add to the list.
    ASSERT_EQ(sent.size(), 1u);
    kvl::BiosCallRegisters call;
    std::memcpy(&call, sent[0].input.data(), sizeof(call));
    EXPECT_EQ(call.size, 20u);
    EXPECT_EQ(call.ax, 0xA08F);
    EXPECT_EQ(call.bx, 0x0A00);
    EXPECT_EQ(call.cx | call.dx | call.si | call.di, 0);

    answerBx = 0x0A00;
    B()->pokeRegister(kRegDisplayStatus, 0);
    EXPECT_EQ(Ask(kDlBiosStatus).summary, 0u);
    Script(kvl::IOCTL_KVL_CALL_VIDEO_BIOS, [](auto...) { return Status(87); });
    // Bit 4 is set again to show that the register is still reported when the BIOS call fails.
    B()->pokeRegister(kRegDisplayStatus, 0x10);
    EXPECT_EQ(Ask(kDlBiosStatus).summary, 0x4u) << "a failed call leaves the BIOS bit clear";
}

}  // namespace
}  // namespace hlxq::testing
