// DrvEscape as a client process reaches it: ExtEscape on a display DC through
// the engine stand-in, with the miniport behind the engine's door.
#include <chrono>
#include <string>

#include "display/driver/pointer.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/queue.h"
#include "include/vsl_escape.h"
#include "platform/core/debuglog.h"
#include "platform/core/lowmem.h"
#include "platform/board/board.h"
#include "platform/kernel/sync.h"
#include "platform/testing/test_machine.h"

namespace hlxq::testing {
namespace {

using EscapeDispatch = DisplayDriverTest;

// A pdev without the driver's stamp must be turned away before the code is even looked at. The
// list therefore holds codes that other tests here see served, and all of them answer -1.
TEST_F(EscapeDispatch, AForeignPdevGetsMinusOneForEveryCode) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The hook is called directly with a hand-made SURFOBJ, so that dhpdev can point at memory the
    // driver never set up.
    auto drvEscape = reinterpret_cast<PFN_DrvEscape>(eng::Hook(INDEX_DrvEscape));
    // The block is kPdevSize bytes of zeros, so a read past the stamp still lands in memory the
    // test owns.
    std::vector<uint8_t> junk(kPdevSize, 0);
    // The low byte comes first: 0x97 then 0x0B reads as 0x0B97, which is 2967.
    junk[0] = 0x97;  // 2967: one off the stamp
    junk[1] = 0x0B;
    SURFOBJ so{};
    so.dhpdev = junk.data();
    uint32_t asked = 8;
    for (uint32_t code : {kEscQuerySupport, uint32_t{kEscDriverName}, uint32_t{kEscPrivate}, kEscBufferAddress}) {
        EXPECT_EQ(static_cast<int32_t>(drvEscape(&so, code, 4, &asked, 0, nullptr)), -1) << std::hex << code;
    }
}

TEST_F(EscapeDispatch, QueryEscSupport) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t asked = kEscPrivate;
    // Three bytes cannot hold a 32-bit code, so the size is refused with 122 even though the code
    // asked about is a supported one.
    EXPECT_EQ(Escape(QUERYESCSUPPORT, &asked, 3, nullptr, 0), 122);
    struct Row {
        uint32_t code;
        int answer;
    };
    constexpr Row kRows[] = {{kEscPrivate, 1},       {kEscQuerySupport, 1},   {kEscPower, 1},
                             {kEscTrackWindow, 1},   {kEscBufferAddress, 1},  {kEscOpenGLCommand, 1},
                             {kEscDriverName, 1},    {kQsEscVersionCheck, 0}, {kEscUnloadImage, 0},
                             {0x1234, 0}};
    // A code that is not supported answers 0 here, not the -1 that sending an unknown code gives.
    for (const Row& r : kRows)
        EXPECT_EQ(Escape(QUERYESCSUPPORT, &r.code, 4, nullptr, 0), r.answer) << std::hex << r.code;
}

TEST_F(EscapeDispatch, UnknownCodesAndTheBufferAddressQuery) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t out[4] = {};
    // The pdev is valid this time, so the -1 comes from the code being unknown.
    EXPECT_EQ(Escape(0x5555, nullptr, 0, nullptr, 0), -1);
    // The queue server's own escapes reach it: without its record the
    // request is refused with the queue server's bad-size answer.
    EXPECT_EQ(static_cast<uint32_t>(Escape(kQsEscAttachWindow, nullptr, 0, nullptr, 0)), 0x7FFFFFFFu ^ 0x800);
    // Never a kernel address: only whether an output was given.
    EXPECT_EQ(Escape(kEscBufferAddress, nullptr, 0, out, sizeof(out)), 1);
    EXPECT_EQ(Escape(kEscBufferAddress, nullptr, 0, nullptr, 0), 0);
}

// Reads the zero-terminated name that follows the reply's two leading words. At most 261
// characters are taken, ending at byte 8 + 2 * 261 = 530, so a reply without a terminator is still
// not read past its 532 bytes. The copy through memcpy avoids any demand on the alignment of the
// byte buffer.
std::u16string NameOf(const uint8_t* reply) {
    std::u16string s;
    for (int i = 0; i < 261; ++i) {
        char16_t c;
        std::memcpy(&c, reply + 8 + 2 * i, 2);
        if (!c) break;
        s += c;
    }
    return s;
}

TEST_F(EscapeDispatch, DriverNameNeedsAFullReplyBuffer) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t zero = 0;
    // One byte less than the 532 the reply needs. The 0xAB fill makes a stray write visible, since
    // a byte changed to another value lowers the count below 531.
    std::vector<uint8_t> out(531, 0xAB);
    EXPECT_EQ(Escape(kEscDriverName, &zero, 4, out.data(), 531), 0);
    out.assign(531, 0xAB);
    EXPECT_EQ(Direct(kEscDriverName, &zero, 4, out.data(), 531), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), 531) << "a refused request writes nothing";
    // The buffer is now large enough, so the 0 is due to the input word: the request is served
    // when that word is 0 and refused when it is 1.
    uint32_t one = 1;
    out.assign(532, 0xAB);
    EXPECT_EQ(Escape(kEscDriverName, &one, 4, out.data(), 532), 0);
}

// One board as the miniport reports it, and the driver name expected for it.
struct NameCase {
    uint32_t adapterFlags;
    uint32_t deviceId;
    const char16_t* name;
};
// Flag 0x1000 and device 0x5960 must come together to give KVLHLXWS. The second row drops the flag
// and the third changes the device, and either change alone falls back to KVL2DVAG.
const NameCase kNames[] = {
    {0x1000, 0x5960, u"KVLHLXWS"},
    {0x0000, 0x5960, u"KVL2DVAG"},
    {0x1000, 0x6E58, u"KVL2DVAG"},
};

// Only the miniport is started up front, because each row changes what it reports and then needs a
// driver load and enable of its own.
TEST_F(EscapeDispatch, DriverNameFollowsTheBoard) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.adapterFlags << " " << c.deviceId);
        ChangeMiniportInfo([c](kvl::MiniportInfo& i) {
            i.adapterFlags = c.adapterFlags;
            i.deviceId = c.deviceId;
        });
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0));
        uint32_t zero = 0;
        std::vector<uint8_t> out(532, 0xAB);
        EXPECT_EQ(Escape(kEscDriverName, &zero, 4, out.data(), 532), 1);
        uint32_t head[2];
        std::memcpy(head, out.data(), 8);
        EXPECT_EQ(head[0], 2u);
        EXPECT_EQ(head[1], 1u);
        EXPECT_EQ(NameOf(out.data()), c.name);
        // Unloading ends the row, so the next one loads the driver afresh and does not keep a name
        // chosen for the previous board.
        eng::UnloadDriver();
    }
}

using PrivateEscape = DisplayDriverTest;

// The private header is 16 bytes and its first word repeats the size. A short buffer, a short size
// word and a null pointer are each refused with 4, and none of them may reach the miniport.
TEST_F(PrivateEscape, ShortHeadersAreRefused) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The enable asked the displays about tiling; the escapes below ask nothing.
    const size_t asked = Sent(kvl::IOCTL_KVL_VSL_ESCAPE).size();
    // Word 0 is the size and word 1 the function. Passing 15 as the buffer size while word 0 still
    // says 16 tests the buffer size alone; the next call does the reverse.
    uint32_t in[4] = {16, kDlAdapterGetVersion, 0, 0};
    EXPECT_EQ(Escape(kEscPrivate, in, 15, nullptr, 0), 4);
    in[0] = 15;
    EXPECT_EQ(Escape(kEscPrivate, in, 16, nullptr, 0), 4);
    EXPECT_EQ(Escape(kEscPrivate, nullptr, 16, nullptr, 0), 4);
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_ESCAPE).size(), asked);
}

TEST_F(PrivateEscape, PassThroughStatusesMapToResults) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The position in the list is the expected result: status 0 gives 0, 1164 gives 1, 122 gives 4
    // and 31 gives 7.
    constexpr uint32_t kStatuses[] = {0, 1164, 1, 55, 122, 123, 87, 31};
    for (uint32_t i = 0; i < 8; ++i) {
        Script(kvl::IOCTL_KVL_VSL_ESCAPE, [s = kStatuses[i]](auto...) { return Status(s); });
        EXPECT_EQ(Private(kDlAdapterGetVersion, {}, nullptr, 0), static_cast<int>(i)) << "status " << kStatuses[i];
    }
}

// The caller puts 0xEE in header word three. For the version function the driver replaces it with
// its own flag, 1 here, while the two reservation functions carry the caller's value through
// unchanged.
TEST_F(PrivateEscape, HeaderWordThreeCarriesTheInstanceFlag) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    // The adapter flag and the cleared pair bit are set before the driver is loaded, so the enable
    // already finds them.
    ChangeMiniportInfo([](kvl::MiniportInfo& i) {
        i.adapterFlags |= 0x20000;
        i.pairState &= ~1u;
    });
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    ASSERT_TRUE(eng::EnableDisplay(0));
    std::vector<uint32_t> seen;
    // Notes the word at byte 12 of each request. An input shorter than the 16-byte header is
    // recorded as 0, which would fail the final comparison instead of reading out of bounds.
    auto capture = [&seen](const uint8_t* in, uint32_t inSize, uint32_t) {
        uint32_t flag = 0;
        if (inSize >= 16) std::memcpy(&flag, in + 12, 4);
        seen.push_back(flag);
        return Status(0);
    };
    // The scripts go in after the enable, whose own requests would otherwise add entries to the
    // list and upset the exact comparison.
    Script(kvl::IOCTL_KVL_VSL_ESCAPE, capture);
    Script(kvl::IOCTL_KVL_VSL_QUERY_RESERVATION, capture);
    Script(kvl::IOCTL_KVL_VSL_RESERVATION, capture);
    EXPECT_EQ(Private(kDlAdapterGetVersion, {}, nullptr, 0, 0xEE), 0);
    EXPECT_EQ(Private(kDlVslQueryReservation, {}, nullptr, 0, 0xEE), 0);
    EXPECT_EQ(Private(kDlVslReservation, {}, nullptr, 0, 0xEE), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 0xEE, 0xEE}));
}

// The adapter flag is the same as in the previous test, but bit 0 of pairState is set. That alone
// turns the word from 1 to 0.
TEST_F(PrivateEscape, InstanceFlagIsZeroOnADualViewPair) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    ChangeMiniportInfo([](kvl::MiniportInfo& i) {
        i.adapterFlags |= 0x20000;
        i.pairState |= 1;
    });
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    ASSERT_TRUE(eng::EnableDisplay(0));
    // Starts at a value that is neither the expected 0 nor the caller's 0xEE, so a 0 at the end
    // proves that the handler ran and saw it.
    uint32_t flag = 0xFFFF;
    Script(kvl::IOCTL_KVL_VSL_ESCAPE, [&flag](const uint8_t* in, uint32_t, uint32_t) {
        std::memcpy(&flag, in + 12, 4);
        return Status(0);
    });
    Private(kDlAdapterGetVersion, {}, nullptr, 0, 0xEE);
    EXPECT_EQ(flag, 0u);
}

// The reply is two words, its own size (8) and the version 0x10004. With room for only one word
// the request answers 7 and writes nothing, not even the size.
TEST_F(PrivateEscape, VersionRecordNeedsEightOutputBytes) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t out[2] = {0xAAAA, 0xAAAA};
    EXPECT_EQ(Private(kDlStatusVersion, {}, out, 4), 7);
    uint32_t header[4] = {16, kDlStatusVersion, 0, 0};
    // Refilled so that the check after the direct call speaks for that call alone.
    out[0] = 0xAAAA;
    EXPECT_EQ(Direct(kEscPrivate, header, 16, out, 4), 7);
    EXPECT_EQ(out[0], 0xAAAAu);
    EXPECT_EQ(Private(kDlStatusVersion, {}, out, 8), 0);
    EXPECT_EQ(out[0], 8u);
    EXPECT_EQ(out[1], 0x10004u);
}

TEST_F(PrivateEscape, InterimAnswers) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The enable asked the displays about tiling; the escapes below ask nothing.
    const size_t asked = Sent(kvl::IOCTL_KVL_VSL_ESCAPE).size();
    uint8_t out[208] = {};
    struct Row {
        uint32_t function;
        int outSize;
        int result;
    };
    // Two styles of answer meet here. The kDl functions return small results with 0 for success,
    // while the kQs functions return 0x7FFFFFFF XOR an error code. Success there is 0x7FFFFFFF
    // itself, error 104 gives 0x7FFFFF97 and error 105 gives 0x7FFFFF96.
    constexpr Row kRows[] = {
        // No image is bound: its missing video-port entry answers 5, which maps to 7.
        {kDlVpeAccess, 0, 7}, {kDlDisplayStatus, 20, 0}, {kDlBiosStatus, 20, 0},
        // These two write a 20-byte record: anything shorter is refused.
        {kDlDisplayStatus, 19, 7}, {kDlBiosStatus, 4, 7},
        // Block requests without their records are refused as bad input.
        {kQsMemAllocBlock, 0, 0x7FFFFFFF ^ 104}, {kQsMemBlockRequest40D, 0, 0x7FFFFFFF ^ 104},
        // The pool query sits among the block functions but is served.
        {kQsMemQueryHeaps, 208, 0x7FFFFFFF}, {kQsMemQueryHeaps, 207, 0x7FFFFFFF ^ 105},
    };
    // A row with size 0 also passes a null output, so it stands for a caller that gives no buffer
    // at all.
    for (const Row& r : kRows)
        EXPECT_EQ(Private(r.function, {}, r.outSize ? out : nullptr, r.outSize), r.result) << std::hex << r.function;
    // The driver answered every row itself: the number of requests to the miniport has not moved.
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_ESCAPE).size(), asked);
}

// The display configuration's reply belongs to the driver: the controller
// mask comes from its second word and the caller's output stays untouched.
TEST_F(PrivateEscape, DisplayConfigurationTakesTheControllerMask) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The refused case runs first and is compared with this value; the accepted one then replaces
    // the mask with 0x3.
    uint32_t before = Pdev()->flControllers;
    struct Case {
        uint32_t status;
        int result;
        uint32_t controllers;
    } const cases[] = {{1164, 1, before}, {0, 0, 0x3}};
    for (const Case& c : cases) {
        uint32_t outSize = 0;
        std::vector<uint32_t> input;
        // The handler keeps what the driver sent, for the checks after the call. It returns the
        // same reply words for both statuses, so a mask that stays put under 1164 shows that the
        // status decides, not the reply's contents.
        Script(kvl::IOCTL_KVL_VSL_ESCAPE, [&, c](const uint8_t* in, uint32_t inSize, uint32_t out) {
            outSize = out;
            input.assign(inSize / 4, 0);
            std::memcpy(input.data(), in, inSize);
            return Words({8, 0x3}, c.status);
        });
        uint32_t out[4] = {};
        EXPECT_EQ(Private(vslesc::VSLESC_CONTROLLER_SET_CONFIG, {0x11, 0x22}, out, sizeof out), c.result);
        EXPECT_EQ(Pdev()->flControllers, c.controllers) << "status " << c.status;
        // The driver asks for its own 8-byte reply, not for the 16 bytes the caller offers.
        EXPECT_EQ(outSize, 8u);
        // Four header words and the two payload words make six, so the payload starts at word 4.
        ASSERT_EQ(input.size(), 6u);
        EXPECT_EQ(input[1], vslesc::VSLESC_CONTROLLER_SET_CONFIG);
        EXPECT_EQ(input[4], 0x11u);
        for (uint32_t w : out) EXPECT_EQ(w, 0u);
    }
}

// A display configuration the miniport accepts switches the cursor on
// again, keeping the shapes already in the slots; a refused one leaves the
// cursor as it was.
TEST_F(PrivateEscape, DisplayConfigurationSwitchesTheCursorOn) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    auto* board = platform::board::CurrentBoard();
    ASSERT_NE(board, nullptr);
    ASSERT_NE(Pdev()->pInstanceWord, nullptr);
    ASSERT_NE(Pdev()->pShared, nullptr);
    rqm::RqmQueue* q = Pdev()->rqmQueues[0];
    ASSERT_NE(q, nullptr);
    // With this capability bit set the cursor might stay off for another reason, so the test
    // insists on it being clear.
    ASSERT_FALSE(Pdev()->flCaps & kCapsDisableCursor);
    *Pdev()->pInstanceWord = 0x1;
    // The register numbers are byte offsets divided by 4, because the board is addressed in
    // dwords: 0x50 becomes index 0x14 and 0x5C becomes 0x17.
    constexpr uint32_t kControl = 0x50 / 4, kStatus = 0x5C / 4, kCursor = 1u << 16;
    struct Case {
        uint32_t status;
        bool on;
    } const cases[] = {{1164, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Every case starts with the cursor switched off, so a cursor found on afterwards can only
        // come from the configuration request.
        vShowCursor(Pdev(), false, true);
        ASSERT_FALSE(board->peekRegister(kControl) & kCursor);
        board->pokeRegister(kStatus, 1);  // in vertical blank
        kvl::CursorSlot& slot = Pdev()->pShared->cursor[2];
        // Marker values for a cached shape. Switching the cursor on by resetting the slots would
        // wipe them.
        slot.iUniq = 7;
        slot.psoShape = 0x5202;
        Script(kvl::IOCTL_KVL_VSL_ESCAPE, [c](auto...) { return Words({8, 0x1}, c.status); });
        uint32_t out[2] = {};
        Private(vslesc::VSLESC_CONTROLLER_SET_CONFIG, {0x11, 0x22}, out, sizeof out);
        // The hardware bit and the queue's flag are checked as a pair, because the driver keeps
        // the cursor state in both and they must agree.
        EXPECT_EQ((board->peekRegister(kControl) & kCursor) != 0, c.on);
        EXPECT_EQ((q->flags & kQueueCursorOn) != 0, c.on);
        EXPECT_EQ(slot.iUniq, 7u) << "the cached shapes survive";
        EXPECT_EQ(slot.psoShape, 0x5202u);
    }
}

// The second controller's cursor follows the miniport's answer to the two
// pass-through functions, only when the second controller is in use.
TEST_F(PrivateEscape, SecondControllerCursorSwitch) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    auto* board = platform::board::CurrentBoard();
    ASSERT_NE(board, nullptr);
    ASSERT_NE(Pdev()->pInstanceWord, nullptr);
    rqm::RqmQueue* q = Pdev()->rqmQueues[0];
    ASSERT_NE(q, nullptr);
    constexpr uint32_t kControl = 0x3F8 / 4, kStatus = 0x3FC / 4;
    constexpr uint32_t kEnabled = 1u << 25, kCursor = 1u << 16, kQueueCursorFlag = 0x10;
    uint32_t status = 0;
    // The handler holds the status by reference, so assigning to it later changes the answer
    // without scripting again.
    Script(kvl::IOCTL_KVL_VSL_ESCAPE, [&status](auto...) { return Status(status); });
    board->pokeRegister(kStatus, 1);  // in vertical blank
    // The low bits 0x5 in the control values are there to show that the switch changes the cursor
    // bit and leaves its neighbours alone.
    struct Case {
        const char* what;
        bool secondInUse;
        uint32_t status;
        uint32_t function;
        uint32_t control;
        int result;
        uint32_t controlAfter;
        bool flagAfter;
    } const cases[] = {
        {"off", true, 0, kDlSecondCursorOff, kEnabled | kCursor | 0x5, 0, kEnabled | 0x5, false},
        {"on", true, 0, kDlSecondCursorOn, kEnabled | 0x5, 0, kEnabled | kCursor | 0x5, true},
        {"refused", true, 122, kDlSecondCursorOff, kEnabled | kCursor, 4, kEnabled | kCursor, true},
        {"second controller unused", false, 0, kDlSecondCursorOff, kCursor, 0, kCursor, true},
    };
    // The order of the rows matters. The control register is set anew for each row, but the queue
    // flag carries over: "off" clears it, "on" sets it, and the last two rows expect it still set
    // because they must not touch it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *Pdev()->pInstanceWord = c.secondInUse ? 0x3 : 0x1;
        board->pokeRegister(kControl, c.control);
        status = c.status;
        // When the second controller is not in use the call still reports the miniport's success,
        // although neither the register nor the flag changes.
        EXPECT_EQ(Private(c.function, {}, nullptr, 0), c.result);
        EXPECT_EQ(board->peekRegister(kControl), c.controlAfter);
        EXPECT_EQ((q->flags & kQueueCursorFlag) != 0, c.flagAfter);
    }
    // A controller whose status never shows a vertical blank still gets its
    // cursor switched, after a bounded wait and one line in the debug log.
    *Pdev()->pInstanceWord = 0x3;
    // The status register now stays at 0, so a wait for the blank without a limit would never
    // return.
    board->pokeRegister(kStatus, 0);
    board->pokeRegister(kControl, kEnabled | kCursor);
    status = 0;
    // Cleared first, so the line looked for below must come from this call.
    platform::DebugLogClear();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Private(kDlSecondCursorOff, {}, nullptr, 0), 0);
    // The limit is generous: it tells a bounded wait from a hang and does not measure the wait
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(board->peekRegister(kControl), kEnabled);
    EXPECT_TRUE(platform::testing::DebugLogHas("no vertical blank")) << platform::DebugLogText();
}

using OpenGLCommand = DisplayDriverTest;

// For this escape 1 means done and 0 refused. The header is 16 bytes, and a full-size header with
// command 0x10018 or 0x10008 is still refused.
TEST_F(OpenGLCommand, HeaderChecks) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t cmd[4] = {kGlCmdOpenGLOff, 0, 0, 0};
    EXPECT_EQ(Escape(kEscOpenGLCommand, cmd, 15, nullptr, 0), 0);
    EXPECT_EQ(Escape(kEscOpenGLCommand, cmd, 16, nullptr, 0), 1);
    cmd[0] = 0x10018;
    EXPECT_EQ(Escape(kEscOpenGLCommand, cmd, 16, nullptr, 0), 0);
    cmd[0] = 0x10008;
    EXPECT_EQ(Escape(kEscOpenGLCommand, cmd, 16, nullptr, 0), 0);
    cmd[0] = kGlCmdOpenGLOn;
    EXPECT_EQ(Escape(kEscOpenGLCommand, cmd, 16, nullptr, 0), 1);
    // The accepted switch-on leaves its mark in the pdev's status word.
    EXPECT_EQ(Pdev()->flStatus & 0x2000000, 0x2000000u);
}

// Indexes count dwords, so 0x4000 of them make a 64 KB aperture and 0x3FFF, at byte 0xFFFC, is the
// last one allowed. Reads and writes are both held to that limit.
TEST_F(OpenGLCommand, RegisterIndexesOutsideTheApertureAreRefused) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // After the four header words come the record's size (12), the register index and a value.
    uint32_t in[7] = {kGlCmdReadRegister, 0, 0, 0, 12, 0x4000, 0};
    uint32_t out[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(Direct(kEscOpenGLCommand, in, sizeof(in), out, sizeof(out)), 0);
    // The refused read has left the caller's buffer as it was.
    EXPECT_EQ(out[0], 0xAAu);
    in[5] = 0x3FFF;
    EXPECT_EQ(Escape(kEscOpenGLCommand, in, sizeof(in), out, sizeof(out)), 1) << "the last dword of the aperture";
    // The reply has the same layout as the request's record, beginning with its size and the
    // index. The third word, the register's content, is not checked.
    EXPECT_EQ(out[0], 12u);
    EXPECT_EQ(out[1], 0x3FFFu);
    in[0] = kGlCmdWriteRegister;
    in[5] = 0x4000;
    EXPECT_EQ(Escape(kEscOpenGLCommand, in, sizeof(in), nullptr, 0), 0);
}

// The OpenGL driver's lock area: 68 bytes with the lock word first and the
// companion word at byte 64.
struct LockArea {
    uint32_t* words = nullptr;
};

// Sends lock requests from a chosen process, because areas and event handles are judged by the
// process that calls. Operation 0 registers an area and 1 gives its slot back; operation 2
// registers an event and hands out an owner id, and 3 frees that id.
class LockRegistration : public DisplayDriverTest {
protected:
    uint32_t Send(platform::testing::TestProcess& p, uint32_t op, uint32_t event, uint32_t id, uint32_t address,
                  uint32_t* reply) {
        // Four header words, then operation, event, id and address. The reply has the same eight
        // words, with the slot or owner id in word 6 and the area's address in word 7.
        uint32_t in[8] = {kGlCmdLockRegistration, 0, 0, 0, op, event, id, address};
        uint32_t out[8] = {};
        int r = 0;
        p.run([&] {
            HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
            r = ExtEscape(dc, kEscOpenGLCommand, sizeof(in), reinterpret_cast<const char*>(in), sizeof(out),
                          reinterpret_cast<char*>(out));
            DeleteDC(dc);
        });
        // Copied whether or not the request succeeded, so the reply means something only after a
        // return of 1.
        if (reply) std::memcpy(reply, out, sizeof(out));
        return static_cast<uint32_t>(r);
    }
    // Low memory has addresses that fit the request's 32-bit word. The block is charged to the
    // given process, which makes it that process's memory although the test itself allocates it.
    uint32_t* AreaOf(platform::testing::TestProcess& p) {
        return static_cast<uint32_t*>(lowmem::Alloc(4096, "lock area", p.pid()));
    }
};

TEST_F(LockRegistration, AnAreaOutsideTheCallersMemoryIsRefused) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    platform::testing::TestProcess other{"C:\\apps\\other.exe"};
    uint32_t* foreign = AreaOf(other);
    uint32_t reply[8];
    // The address is valid memory, but it belongs to another process than the caller.
    EXPECT_EQ(Send(client_, 0, 0, 0, PtrToUlong32(foreign), reply), 0u);
    EXPECT_EQ(Send(client_, 0, 0, 0, 0, reply), 0u);
    uint32_t* own = AreaOf(client_);
    // The area must hold the whole record, up to the companion word.
    EXPECT_EQ(Send(client_, 0, 0, 0, PtrToUlong32(own) + 4096 - 64, reply), 0u);
    EXPECT_EQ(Send(client_, 0, 0, 0, PtrToUlong32(own), reply), 1u);
    // Slots are numbered from 1, which is why id 0 is refused further down.
    EXPECT_EQ(reply[6], 1u);
    EXPECT_EQ(reply[7], PtrToUlong32(own));
    // The id returned by the registration is what gives the slot back; no address is needed.
    EXPECT_EQ(Send(client_, 1, 0, 1, 0, reply), 1u);
    EXPECT_EQ(Send(client_, 1, 0, 1, 0, reply), 1u) << "an empty slot is no error";
    EXPECT_EQ(Send(client_, 1, 0, 17, 0, reply), 0u) << "beyond the table";
    EXPECT_EQ(Send(client_, 1, 0, 0, 0, reply), 0u);
    // An operation the driver does not know is refused like a bad argument.
    EXPECT_EQ(Send(client_, 7, 0, 0, 0, reply), 0u);
}

// The dying process's memory goes after the engine's clean-up: its area is
// read in between.
struct AreaWatch {
    uint32_t pid = 0;
    uint32_t* area = nullptr;
    uint32_t seen[2] = {};
};
// Kept outside the test because the exit hook stays installed after the test has ended. With a
// null area the hook does nothing.
AreaWatch gWatch;

// When a process dies holding a lock, the driver must clear the lock and companion words in that
// process's area and wake the waiter. An area of another process must stay untouched, even if its
// lock word names the same owner id.
TEST_F(LockRegistration, ADyingHolderReleasesOnlyItsOwnArea) {
    // The hook is added once per program run, so repeating the test does not stack up copies of
    // it.
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        platform::AddProcessExitHook(platform::ExitOrder::Handles, [](uint32_t pid) {
            if (pid != gWatch.pid || !gWatch.area) return;
            gWatch.seen[0] = gWatch.area[0];
            // Word 16 is at byte 64, the companion word.
            gWatch.seen[1] = gWatch.area[16];
        });
    }
    ASSERT_NO_FATAL_FAILURE(BringUp());
    platform::testing::TestProcess dying{"C:\\apps\\dying.exe"};
    platform::testing::TestProcess bystander{"C:\\apps\\bystander.exe"};
    uint32_t* area = AreaOf(dying);
    uint32_t* otherArea = AreaOf(bystander);
    uint32_t reply[8];
    ASSERT_EQ(Send(bystander, 0, 0, 0, PtrToUlong32(otherArea), reply), 1u);
    ASSERT_EQ(Send(dying, 0, 0, 0, PtrToUlong32(area), reply), 1u);
    HANDLE event = 0;
    // The event is created inside the dying process, since the handle must have meaning for the
    // process that registers it.
    dying.run([&] { event = CreateEventA(nullptr, FALSE, FALSE, nullptr); });
    ASSERT_EQ(Send(dying, 2, event, 0, 0, reply), 1u);
    uint32_t owner = reply[6];
    ASSERT_NE(owner, 0u);
    // Both processes' words name the same owner id; only the dying one's goes.
    area[0] = 0xC0000000u | owner;  // held, with a waiter
    area[16] = 3;
    // Held but without the waiter bit 0x40000000, so the single wake-up counted below belongs to
    // the dying process's area.
    otherArea[0] = 0x80000000u | owner;
    otherArea[16] = 3;
    // The seen words start at 0xFFFF, so zeros afterwards prove that the hook ran and found the
    // area cleared.
    gWatch = {dying.pid(), area, {0xFFFF, 0xFFFF}};
    dying.end();
    // The result is copied and the watch emptied at once, so a later process exit cannot make the
    // hook read memory that is gone.
    AreaWatch watched = gWatch;
    gWatch = {};
    EXPECT_EQ(watched.seen[0], 0u);
    EXPECT_EQ(watched.seen[1], 0u);
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_SET_EVENT).size(), 1u) << "the waiter is woken";
    EXPECT_EQ(otherArea[0], 0x80000000u | owner);
    EXPECT_EQ(otherArea[16], 3u);
}

// The same event may be registered twice and gets a separate id each time. Freeing the first id
// while the second stays in use makes the first the one handed out next.
TEST_F(LockRegistration, OwnerIdsComeAndGo) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    HANDLE event = 0;
    client_.run([&] { event = CreateEventA(nullptr, FALSE, FALSE, nullptr); });
    uint32_t reply[8];
    ASSERT_EQ(Send(client_, 2, event, 0, 0, reply), 1u);
    uint32_t first = reply[6];
    ASSERT_EQ(Send(client_, 2, event, 0, 0, reply), 1u);
    EXPECT_NE(reply[6], first);
    EXPECT_EQ(Send(client_, 3, 0, first, 0, reply), 1u);
    ASSERT_EQ(Send(client_, 2, event, 0, 0, reply), 1u);
    EXPECT_EQ(reply[6], first) << "a freed slot is reused";
    EXPECT_EQ(Send(client_, 2, 0x7777, 0, 0, reply), 0u) << "no event behind the handle";
}

}  // namespace
}  // namespace hlxq::testing
