// The layer's escape entry: the common checks, each function's size, index
// and access checks with the bytes it reports, and functions of each family
// end to end over the default machine (CRT 0, TV 1, DFP 2; two controllers).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "include/vsl_escape.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

using namespace vslesc;

// Drives the escape hook with hand-built byte buffers and checks three things: the status, the
// byte count and the reply's contents. A request is packed by Input, sent by Run and comes back as
// an Answer; Call joins the two steps for tests that need no odd buffers. Many tests first write
// straight into the records behind H(), so the base set-up, Load and Initialize must have run
// before them. Replies are mostly read as 32-bit words, and where a record has a size word it is
// word 0. The byte count starts at this marker, so a function that stores no count can be told
// from one that stores 0.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

// Holds the three results of one call. The output vector has exactly the size offered to the hook,
// whatever the hook reports in returned, so the two can be compared.
struct Answer {
    uint32_t status;
    uint32_t returned;
    std::vector<uint8_t> out;
    // Word i covers bytes 4i to 4i + 3, so an 8-byte reply has words 0 and 1. A word past the end
    // reads as 0 instead of overrunning, so check the status too where 0 is the expected value.
    // The copy avoids an unaligned or aliased read.
    uint32_t word(size_t i) const {
        uint32_t v = 0;
        if (out.size() >= 4 * i + 4) std::memcpy(&v, out.data() + 4 * i, 4);
        return v;
    }
};

class VslEscapeTest : public VslTest {
protected:
    // Load reports success with 0 but Initialize with 1. A failed ASSERT here makes the test
    // framework skip the test body, so no test runs on a layer that did not come up.
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
    }
    // An input of `inSize` bytes: the header, then the words given from byte 16.
    static std::vector<uint8_t> Input(uint32_t code, uint32_t index, uint32_t inSize,
                                      const std::vector<uint32_t>& words = {}, uint32_t instance = 0) {
        // The buffer starts with at least 16 bytes so that the whole header can be copied even
        // when a shorter input is asked for; the resize at the end then cuts it to the real
        // length.
        std::vector<uint8_t> in(std::max<uint32_t>(inSize, 16), 0);
        const uint32_t head[4] = {inSize, code, index, instance};
        std::memcpy(in.data(), head, 16);
        // Words that do not fit whole are dropped. With inSize 28 the words at bytes 16, 20 and 24
        // are kept and a fourth would be ignored, so a short input can be given the full word
        // list.
        for (size_t i = 0; i < words.size() && 16 + 4 * i + 4 <= in.size(); ++i)
            std::memcpy(in.data() + 16 + 4 * i, &words[i], 4);
        in.resize(inSize);
        return in;
    }
    // The length passed to the hook is the vector's real size, not the size word in the header, so
    // a test can make the two disagree. presetWord0 fills the first output word before the call,
    // for functions that read a size from the caller's output. An outSize of 0 passes a null
    // pointer.
    Answer Run(const std::vector<uint8_t>& in, uint32_t outSize, uint32_t presetWord0 = 0) {
        Answer a{0, kUntouched, std::vector<uint8_t>(outSize, 0)};
        if (outSize >= 4) std::memcpy(a.out.data(), &presetWord0, 4);
        a.status = hooks_->escape(&H(), in.data(), static_cast<uint32_t>(in.size()), outSize ? a.out.data() : nullptr,
                                  outSize, &a.returned);
        return a;
    }
    // The header's size word and the real length agree here, and the output starts as zeros. Tests
    // that need a false size word or a preset output build the input themselves and use Run.
    Answer Call(uint32_t code, uint32_t index, uint32_t inSize, uint32_t outSize,
                const std::vector<uint32_t>& words = {}, uint32_t instance = 0) {
        return Run(Input(code, index, inSize, words, instance), outSize);
    }
};

// Every code the layer knows, and the sizes the shortest good call needs.
struct CodeSizes {
    uint32_t code, in, out;
};
constexpr CodeSizes kFunctions[] = {
    {0x110000, 16, 8},     {0x110001, 16, 32},    {0x110002, 16, 20},    {0x110003, 16, 12},
    {0x110004, 16, 1288},  {0x110005, 16, 1288},  {0x110006, 24, 8},     {0x110007, 16, 528},
    {0x110009, 16, 40},    {0x11000a, 48, 32},    {0x11000b, 48, 0},     {0x11000c, 16, 224},
    {0x11000d, 16, 32},    {0x11000e, 48, 0},     {0x11000f, 16, 32},    {0x110010, 48, 0},
    {0x110011, 16, 48},    {0x110012, 316, 0},    {0x110013, 16, 80},    {0x110014, 48, 0},
    {0x110015, 16, 16},    {0x110016, 16, 16},    {0x110017, 16, 8},     {0x110018, 32, 0},
    {0x120000, 16, 20},    {0x120001, 16, 72},    {0x120002, 16, 76},    {0x120003, 92, 8},
    {0x120004, 52, 8},     {0x120005, 92, 0},     {0x120006, 16, 1032},  {0x120007, 1048, 0},
    {0x120008, 28, 28},    {0x120009, 24, 24},    {0x12000a, 16, 96},    {0x12000b, 16, 2056},
    {0x12000c, 2072, 0},   {0x12000d, 32, 32},    {0x12000e, 32, 8},     {0x12000f, 32, 0},
    {0x120010, 17, 0},     {0x130000, 16, 32},    {0x130001, 16, 404},   {0x130002, 16, 104},
    {0x130003, 120, 0},    {0x130004, 16, 296},   {0x130005, 16, 32},    {0x130006, 48, 0},
    {0x130007, 17, 0},     {0x130008, 32, 32},    {0x130009, 32, 8},     {0x13000a, 32, 0},
    {0x13000b, 16, 48},    {0x13000c, 16, 16},    {0x13000d, 32, 0},     {0x13000e, 16, 280},
    {0x13000f, 304, 288},  {0x130010, 16, 24},    {0x130011, 16, 124},   {0x130012, 16, 96},
    {0x130013, 48, 0},     {0x140000, 16, 8},     {0x140001, 16, 8},     {0x140002, 16, 8},
    {0x140003, 16, 8},     {0x140004, 16, 8},     {0x140005, 16, 8},     {0x140006, 16, 8},
    {0x140007, 16, 8},     {0x14000a, 16, 8},     {0x140010, 16, 8},     {0x140011, 16, 8},
    {0x140012, 16, 8},     {0x140017, 16, 8},     {0x140018, 16, 8},     {0x140019, 16, 8},
};
// The four families have 24, 17, 20 and 15 codes, which makes 76. Adding or dropping a row without
// changing this number stops the build.
static_assert(std::size(kFunctions) == 76);

// Unknown codes are mixed in with the known ones because they must fail in the same way here: the
// input length and the instance word are checked before the code is looked up. Otherwise the
// unknown ones would answer kVslUnsupported.
TEST_F(VslEscapeTest, CommonChecksComeFirstForEveryCode) {
    std::vector<uint32_t> codes;
    for (const auto& f : kFunctions) codes.push_back(f.code);
    for (uint32_t unknown : {0x110008u, 0x110019u, 0x120011u, 0x130014u, 0x14000bu, 0x140013u, 0x150000u, 0x0u})
        codes.push_back(unknown);
    for (uint32_t code : codes) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        std::vector<uint8_t> in = Input(code, 0, 4096);
        // The header still declares 4096 bytes while 15 are passed, which cuts into its fourth
        // word. The refusal must therefore come from the real length, not from the declared one.
        in.resize(15);
        EXPECT_EQ(Run(in, 4096).status, kVslShortInput);
        EXPECT_EQ(Call(code, 0, 4096, 4096, {}, 2).status, kVslBadIndex);
    }
}

// With a valid header, index 0 and 4096 bytes each way, nothing but the code itself is left to
// refuse. A zero byte count is required just for codes below kVslExtendedFirst; for the others
// this test leaves the count open.
TEST_F(VslEscapeTest, CodesOutsideTheTableAreNotSupported) {
    for (uint32_t code : {0x110008u, 0x110019u, 0x120011u, 0x130014u, 0x14000bu, 0x14000fu, 0x140013u, 0x140016u,
                          0x14001au, 0x100000u}) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        const Answer a = Call(code, 0, 4096, 4096);
        EXPECT_EQ(a.status, kVslUnsupported);
        if (code < kVslExtendedFirst) {
            EXPECT_EQ(a.returned, 0u);
        }
    }
}

// A failed check reports the function's output size all the same; the
// order of the checks decides which status a call with several faults gets.
TEST_F(VslEscapeTest, ChecksRunInTheFunctionsOrder) {
    struct Case {
        const char* what;
        uint32_t code, index, in, out;
        uint32_t status, returned;
    };
    // Rows with two faults show which check wins. Code 0x110006 with index 9 and 23 input bytes
    // answers kVslShortInput; with 24 bytes in and 7 out it answers kVslShortOutput; the index is
    // refused once both sizes are good. Code 0x120009 goes the other way: index 2 with 23 bytes
    // answers kVslBadIndex. Reordering checks in a function changes the status its callers see.
    const Case kCases[] = {
        {"version, short output", 0x110000, 0, 16, 4, kVslShortOutput, 8},
        {"saved map: input before index", 0x110006, 9, 23, 8, kVslShortInput, 8},
        {"saved map: output before index", 0x110006, 9, 24, 7, kVslShortOutput, 8},
        {"saved map: controller beyond the count", 0x110006, 2, 24, 8, kVslBadIndex, 8},
        {"option: short input", 0x11000b, 0, 47, 0, kVslShortInput, 0},
        {"controller info: index before output", 0x120001, 2, 16, 0, kVslBadIndex, 72},
        {"controller info: short output", 0x120001, 0, 16, 71, kVslShortOutput, 72},
        {"enumerate modes: input before index", 0x120004, 7, 51, 8, kVslShortInput, 8},
        {"next mode: index before input", 0x120009, 2, 23, 24, kVslBadIndex, 24},
        {"next mode: a 23-byte output is refused", 0x120009, 0, 24, 23, kVslShortOutput, 24},
        {"set gamma: short input", 0x120007, 0, 1047, 0, kVslShortInput, 0},
        // Two controllers: 4 + 24 x 2, whatever the call would have written.
        {"try displays: short input", 0x120008, 0, 27, 28, kVslShortInput, 52},
        {"try displays: short output", 0x120008, 0, 28, 27, kVslShortOutput, 52},
        {"display info: display beyond the count", 0x130000, 3, 16, 32, kVslBadIndex, 32},
        {"set adjustments: index before input", 0x130003, 3, 119, 0, kVslBadIndex, 0},
        {"set adjustments: short input", 0x130003, 0, 119, 0, kVslShortInput, 0},
        {"adjustment range: input before index", 0x130008, 3, 31, 32, kVslShortInput, 32},
        {"adjustment range: short output", 0x130008, 0, 32, 31, kVslShortOutput, 32},
        {"private request: input before index", 0x130007, 9, 16, 0, kVslShortInput, 0},
        {"DDC: input before output", 0x13000f, 0, 303, 0, kVslShortInput, 288},
        {"DDC: short output", 0x13000f, 0, 304, 287, kVslShortOutput, 288},
        {"EDID: short output", 0x13000e, 0, 16, 279, kVslShortOutput, 280},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Answer a = Call(c.code, c.index, c.in, c.out);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.returned, c.returned);
    }
    // The message function stores no byte count at all.
    EXPECT_EQ(Call(0x110012, 0, 315, 0).returned, kUntouched);
}

TEST_F(VslEscapeTest, AControllerOfTheOtherInstanceIsRefused) {
    Give(1, 1, 0x4);
    H().controllers[1].flags |= ctlflag::kAssigned;
    // Controller 0 is released in both places that record its owner, the flag on the controller
    // and the entry of instance 0. The third call below needs it to belong to neither instance.
    H().controllers[0].flags &= ~ctlflag::kAssigned;
    H().instanceControllers[0] = 0;
    EXPECT_EQ(Call(0x120001, 1, 16, 72, {}, 0).status, kVslBadIndex);
    EXPECT_EQ(Call(0x120001, 1, 16, 72, {}, 1).status, kVslOk);
    // A controller no instance holds is open to either.
    EXPECT_EQ(Call(0x120001, 0, 16, 72, {}, 1).status, kVslOk);
    // Supported displays need no access.
    EXPECT_EQ(Call(0x120000, 1, 16, 20, {}, 0).status, kVslOk);
}

TEST_F(VslEscapeTest, ControllerViewOriginComesFromTheStartOffset) {
    Give(0, 0, 0x1);
    VslControllerRecord& c = H().controllers[0];
    VslControllerObject& o = H().controllerObjects[0];
    // With this bit cleared, the view's origin has to follow from the surfaceOffset stored in the
    // record, which the test controls.
    o.OperationMask2 &= ~opmask2::kGetCrtc2Offset;
    c.flags |= ctlflag::kInUse | ctlflag::kAssigned;
    c.currentMode = {0, 800, 600, 32, 75};
    c.pitch = 1024;
    H().instances[0].frameBufferBase = 0x10000;
    // The pitch counts pixels, and 32 bpp means 4 bytes each. Row 10, column 20 is (10 x 1024 +
    // 20) x 4 = 41040 bytes past the frame buffer base. Going back, 41040 / 4 = 10260, and 10260 /
    // 1024 gives 10 with remainder 20, the y and x expected in words 5 and 4. The window's bottom
    // is then 10 + 600 = 610.
    c.surfaceOffset = 0x10000 + (10 * 1024 + 20) * 4;
    const Answer a = Call(0x120002, 0, 16, 76);
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ((std::vector<uint32_t>{a.word(0), a.word(1), a.word(2), a.word(3), a.word(4), a.word(5), a.word(10),
                                     a.word(11)}),
              (std::vector<uint32_t>{76, 0, 800, 600, 20, 10, 0x1, 75}));
    EXPECT_EQ(c.displayWindow.left, 20);
    EXPECT_EQ(c.displayWindow.bottom, 610);
    // Below 8 bpp the origin is not computed.
    c.currentMode.bitsPerPixel = 4;
    EXPECT_EQ(Call(0x120002, 0, 16, 76).word(4), 0u);
}

TEST_F(VslEscapeTest, AdapterSummaryCarriesAnIdNotTheAddress) {
    EXPECT_EQ(Call(0x110000, 0, 16, 8).word(1), kVslEscapeVersion);
    const Answer a = Call(0x110001, 0, 16, 32);
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ(a.word(0), 32u);
    EXPECT_NE(a.word(1), 0u);
    // The reply word has 32 bits, so the address is cut to its low half before comparing; on a
    // 64-bit build a comparison with the full address would prove nothing.
    EXPECT_NE(a.word(1), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&H())));
    EXPECT_EQ((std::vector<uint32_t>{a.word(2), a.word(3), a.word(4), a.word(5), a.word(6), a.word(7)}),
              (std::vector<uint32_t>{2, 3, 1, 3, 0, 0}));
}

TEST_F(VslEscapeTest, RegistryPathIsRelativeToTheMachineKey) {
    const std::vector<uint8_t> in = Input(0x110004, 0, 16);
    Answer a = Run(in, 1288);
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ(a.word(0), 1288u);
    char full[256] = {};
    hooks_->getDeviceRegistryPath(Handle(), full);
    const std::string path = reinterpret_cast<const char*>(a.out.data() + 4);
    ASSERT_FALSE(path.empty());
    // The returned path must be the tail of the full device path. The check after it uses rfind
    // with position 0, which tests for a prefix: it gives 0 just when the path still begins with
    // the \Registry root.
    EXPECT_EQ(std::string(full).substr(std::string(full).size() - path.size()), path);
    EXPECT_NE(path.rfind("\\Registry", 0), 0u);
    // Length and data are the caller's.
    std::vector<uint8_t> out(1288, 0x33);
    uint32_t returned = 0;
    ASSERT_EQ(hooks_->escape(&H(), in.data(), 16, out.data(), 1288, &returned), kVslOk);
    // The path starts at byte 4 and has 256 bytes, so byte 260 is the first one after it and 1287
    // the last of the record. Filling the buffer with 0x33 beforehand shows that the function
    // leaves both as the caller had them.
    EXPECT_EQ(out[260], 0x33);
    EXPECT_EQ(out[1287], 0x33);
}

TEST_F(VslEscapeTest, OptionsAreSetQueriedAndMarkedForSaving) {
    // The words after the header are an unread 0, the selector and, for the setter, the value.
    // Word 2 of the reply is the option's value: 0 before the set call and 1 after it. The set
    // call also raises a write flag in stateFlags, which marks the option for saving.
    EXPECT_EQ(Call(0x11000a, 0, 48, 32, {0, 1}).word(2), 0u);
    EXPECT_EQ(Call(0x11000b, 0, 48, 0, {0, 1, 1}).status, kVslOk);
    EXPECT_NE(H().stateFlags & vslstate::kWriteRestrictModes, 0u);
    const Answer q = Call(0x11000a, 0, 48, 32, {0, 1});
    EXPECT_EQ(q.status, kVslOk);
    EXPECT_EQ(q.word(0), 32u);
    EXPECT_EQ(q.word(1), 1u);
    EXPECT_EQ(q.word(2), 1u);
    // The large-desktop state can be read, not set; unknown selectors are bad parameters.
    EXPECT_EQ(Call(0x11000a, 0, 48, 32, {0, 4}).status, kVslOk);
    EXPECT_EQ(Call(0x11000b, 0, 48, 0, {0, 4, 1}).status, kVslBadIndex);
    EXPECT_EQ(Call(0x11000a, 0, 48, 32, {0, 6}).status, kVslBadIndex);
    EXPECT_EQ(Call(0x11000b, 0, 48, 0, {0, 0, 1}).status, kVslBadIndex);
}

TEST_F(VslEscapeTest, MessagesArePostedOnlyWithinTheirLimits) {
    // The message words are an unread 0, the message number and the data length, with the data
    // from byte 28. That leaves 316 - 28 = 288 bytes, so 257 would fit the request and is refused
    // by a lower limit, while 289 runs past the request's end. The last call has length 0, so its
    // number alone causes the refusal.
    EXPECT_EQ(Call(0x110012, 0, 316, 0, {0, 0x30001, 257}).status, kVslBadIndex);
    // A length beyond what the request carries.
    EXPECT_EQ(Call(0x110012, 0, 316, 0, {0, 0x30001, 289}).status, kVslBadIndex);
    // The layer's own messages cannot be forged.
    EXPECT_EQ(Call(0x110012, 0, 316, 0, {0, 0x11002, 0}).status, kVslBadIndex);
}

TEST_F(VslEscapeTest, SavedDisplayMapRefusesDisplaysBeyondTheCount) {
    // The machine has three displays, so valid masks use bits 0 to 2, and 0x8 names a fourth.
    EXPECT_EQ(Call(0x110006, 0, 24, 8, {0, 0x8}).status, kVslBadIndex);
    // Mask 0x5 is displays 0 and 2, the CRT and the DFP. The saved record is therefore planted
    // under the two display types combined, not under the display mask, and the request below must
    // translate one into the other to find it.
    H().selectObjectData[0][dtype::kCrt | dtype::kDfp].bytes[1] = 0x5;
    H().selectObjectData[0][dtype::kCrt | dtype::kDfp].bytes[2] = 0x0;
    const Answer a = Call(0x110006, 0, 24, 8, {0, 0x5});
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ(a.word(0), 8u);
    EXPECT_EQ(a.word(1), 0x5u);
}

TEST_F(VslEscapeTest, InstanceNamesNeedAnEnabledInstance) {
    // Instance 1 has been given nothing yet, so its names are refused; the Give call below enables
    // instance 0. The reply holds two strings, at bytes 4 and 260.
    EXPECT_EQ(Call(0x110007, 0, 16, 528, {}, 1).status, kVslBadIndex);
    Give(0, 0, 0x1);
    const Answer a = Call(0x110007, 0, 16, 528);
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ(a.word(0), 528u);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.out.data() + 4), "0000");
    EXPECT_STREQ(reinterpret_cast<const char*>(a.out.data() + 260), "VSLDriver0");
}

// The matches for a walk over the table, worked out independently.
std::vector<uint32_t> RefreshesOf(const Hvsl& h, uint32_t c, uint32_t w, uint32_t ht, uint32_t bpp) {
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < h.modeCount; ++i) {
        const VslModeTableEntry& e = h.modeTable[i];
        if (e.Mode.width == w && e.Mode.height == ht && e.Mode.bitsPerPixel == bpp && (e.ControllerMask & (1u << c)))
            r.push_back(e.Mode.refreshRate);
    }
    return r;
}

TEST_F(VslEscapeTest, RefreshWalkContinuesOnlyAtTheNextPosition) {
    const std::vector<uint32_t> expected = RefreshesOf(H(), 0, 1024, 768, 32);
    // Fatal on purpose: the loop and the restart check below read entries 0 to 2 of this list.
    ASSERT_GE(expected.size(), 3u);
    // The third word, the display mask, is 0 here, and the expected rates come from the layer's
    // mode table. The position n counts matches from 0, so n equal to the number of matches is the
    // first one out of range.
    auto ask = [&](uint32_t n) { return Call(0x120004, 0, 52, 8, {0, n, 0, 1024, 768, 32}); };
    for (uint32_t n = 0; n < 3; ++n) {
        const Answer a = ask(n);
        ASSERT_EQ(a.status, kVslOk);
        EXPECT_EQ(a.word(1), expected[n]);
    }
    // 0 then 2: the walk starts over and still finds the third match.
    EXPECT_EQ(ask(0).word(1), expected[0]);
    EXPECT_EQ(ask(2).word(1), expected[2]);
    EXPECT_EQ(ask(static_cast<uint32_t>(expected.size())).status, kVslOutOfRange);
    // A rebuilt table forgets the walk.
    EXPECT_EQ(ask(1).word(1), expected[1]);
    hooks_->buildModeTable(&H());
    EXPECT_EQ(H().enumModeWalk.started, 0u);
}

TEST_F(VslEscapeTest, NextModeWalksTheDepthOfTheController) {
    // The request carries no depth; the function takes it from the controller's current mode.
    // Setting 16 bpp here is what makes the filter below look for 16.
    H().controllers[0].currentMode = {0, 1024, 768, 16, 60};
    std::vector<std::vector<uint32_t>> expected;
    for (uint32_t i = 0; i < H().modeCount; ++i) {
        const VslModeTableEntry& e = H().modeTable[i];
        // The filter mirrors the request: bit 0 of ControllerMask for controller 0, and bit 0 of
        // DisplayMask0 for the display mask 0x1 that is sent. Entries with flag 0x8 are left out
        // because the walk skips them; without that test the positions would drift apart.
        if (e.Mode.bitsPerPixel == 16 && (e.ControllerMask & 1) && (e.DisplayMask0 & 1) && !(e.Mode.flags & 0x8))
            expected.push_back({e.Mode.width, e.Mode.height, e.Mode.refreshRate});
    }
    ASSERT_FALSE(expected.empty());
    for (uint32_t n = 0; n < expected.size(); ++n) {
        const Answer a = Call(0x120009, 0, 24, 24, {n, 0x1});
        ASSERT_EQ(a.status, kVslOk) << n;
        EXPECT_EQ((std::vector<uint32_t>{a.word(0), a.word(1), a.word(2), a.word(3), a.word(4)}),
                  (std::vector<uint32_t>{24, 0, expected[n][0], expected[n][1], expected[n][2]}));
    }
    EXPECT_EQ(Call(0x120009, 0, 24, 24, {static_cast<uint32_t>(expected.size()), 0x1}).status, kVslOutOfRange);
}

// The refresh rates of one resolution come from the controller object's
// table: 1280 x 1024 at every rate the default board's 350 MHz allows but
// the interlaced 43 Hz (flag 0x80, not on the non-standard list), fastest first.
TEST_F(VslEscapeTest, RefreshRatesOfAResolutionFollowTheControllersTable) {
    constexpr uint32_t kRates[] = {160, 120, 100, 90, 85, 75, 74, 72, 70, 60, 47};
    for (uint32_t n = 0; n < std::size(kRates); ++n) {
        // The same code as in the mode table walk, but with display mask 0x1 in the third word,
        // which makes the controller object's table the source of the rates. There are 11 rates,
        // so positions 0 to 10 succeed and 11 is out of range.
        const Answer a = Call(0x120004, 0, 52, 8, {0, n, 0x1, 1280, 1024, 32});
        ASSERT_EQ(a.status, kVslOk) << n;
        EXPECT_EQ(a.word(0), 8u);
        EXPECT_EQ(a.word(1), kRates[n]) << n;
    }
    EXPECT_EQ(Call(0x120004, 0, 52, 8, {0, static_cast<uint32_t>(std::size(kRates)), 0x1, 1280, 1024, 32}).status,
              kVslOutOfRange);
}

TEST_F(VslEscapeTest, GammaSettersMarkTheThreeColoursForSaving) {
    Give(0, 0, 0x1);
    std::vector<uint32_t> words(1 + 256);
    // Each entry packs red in the low byte, then green, then blue, with a different curve for each
    // so that swapped colours show up. Entry 200 is red 200, green 55 and blue 100. The entries
    // start at byte 20, after the header and one word, and 20 + 4 x 256 = 1048.
    for (uint32_t i = 0; i < 256; ++i) words[1 + i] = i | (255 - i) << 8 | (i / 2) << 16;
    ASSERT_EQ(Call(0x120007, 0, 1048, 0, words).status, kVslOk);
    EXPECT_EQ(H().instances[0].flags & instflag::kSaveGamma, instflag::kSaveGamma);
    const Answer a = Call(0x12000b, 0, 16, 2056);
    ASSERT_EQ(a.status, kVslOk);
    uint16_t red200 = 0;
    std::memcpy(&red200, a.out.data() + 4 + 200 * 8, 2);
    // The setter took 8 bits per colour, while this reply has 16, in entries of 8 bytes from byte
    // 4. Multiplying by 257 repeats the byte in both halves, so 200 (0xC8) becomes 51400 (0xC8C8)
    // and 255 would reach the full 65535.
    EXPECT_EQ(red200, 200 * 257);
    const Answer s = Call(0x120006, 0, 16, 1032);
    EXPECT_EQ(s.out[4 + 4 * 10 + 1], 245);  // green of entry 10
    // The settings walk hands the three colours out once.
    std::vector<std::string> names;
    // Each call hands out the next setting waiting to be saved, until one answers with another
    // status. Other settings may be waiting too, so names without the gamma prefix are passed
    // over. The bound of 100 ends the loop if the walk never runs dry.
    for (int i = 0; i < 100; ++i) {
        const Answer w = Call(0x110005, 0, 16, 1288);
        if (w.status != kVslOk) break;
        const std::string name = reinterpret_cast<const char*>(w.out.data() + 4);
        if (name.rfind("VSLDriverGamma", 0) != 0) continue;
        names.push_back(name);
        // Word 65 is byte 260, the length that follows the 256-byte name: 256 entries of 2 bytes
        // for one colour.
        EXPECT_EQ(w.word(65), 512u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"VSLDriverGammaData_Index0Red", "VSLDriverGammaData_Index0Green",
                                               "VSLDriverGammaData_Index0Blue"}));
    EXPECT_EQ(H().instances[0].flags & instflag::kSaveGamma, 0u);
}

TEST_F(VslEscapeTest, TryDisplaysChecksEveryEntryBeforeChoosingModes) {
    Give(0, 0, 0x1);
    // The mode set on the instance is what the accepted call returns as width and height in words
    // 3 and 4.
    H().instances[0].currentMode = {0, 1024, 768, 32, 60};
    // {unread, controller, displays} entries from byte 16.
    EXPECT_EQ(Call(0x120008, 0, 28, 28, {0, 2, 0x1}).status, kVslBadIndex);
    EXPECT_EQ(Call(0x120008, 0, 28, 28, {0, 0, 0x8}).status, kVslBadIndex);
    EXPECT_EQ(Call(0x120008, 0, 28, 28, {0, 0, 0x0}).status, kVslBadIndex);
    const Answer a = Call(0x120008, 0, 28, 28, {0, 0, 0x1});
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ(a.word(0), 28u);
    // An accepted call reports what its entries need, 4 + 24 x 1 = 28 bytes. A refused one reports
    // room for both controllers, 52.
    EXPECT_EQ(a.returned, 28u);
    EXPECT_EQ(a.word(1), 24u);
    EXPECT_EQ(a.word(2), 0u);
    EXPECT_EQ(a.word(3), 1024u);
    EXPECT_EQ(a.word(4), 768u);
}

// The controller object weighs the expansion bit with the display types; the
// rules that compare display types are not tripped by it.
// The fake gathers every mask it is asked about and, when told, refuses only
// masks that carry the expansion bit (the plain configuration test passes).
uint32_t g_mappingAsked = 0;
bool g_refuseExpanded = false;
uint32_t RecordMapping(HcuContext*, uint32_t, uint32_t types) {
    g_mappingAsked |= types;
    return (g_refuseExpanded && (types & 0x20000000u)) ? 0 : 1;
}

TEST_F(VslEscapeTest, TryDisplaysHandsTheExpansionBitToTheControllerObject) {
    Give(0, 0, 0x1);
    H().instances[0].currentMode = {0, 1024, 768, 32, 60};
    VslControllerObject& o = H().controllerObjects[0];
    o.OperationMask |= opmask::kDeviceMapping;
    o.IsDeviceMappingSupported = &RecordMapping;
    // These rules forbid pairs of display types, yet the request lights the CRT alone. If the
    // expansion bit were taken for a second display type, one of them could refuse the request,
    // and the accepted case would fail.
    H().rules1 |= maprule::kNoTvAndLcdOnCrtc1 | maprule::kNoCrtAndLcd1 | maprule::kNoTvAndCrt1;
    H().rules3 |= maprule::kNoCrtAndDfp3;
    struct Case {
        const char* what;
        bool expansion, refuseExpanded;
        uint32_t asked, status, returned;
    };
    // The second row tells the fake to refuse expanded masks but leaves expansion off, so success
    // shows that the bit was not sent. The third gets kVslBadIndex although its entry is valid, so
    // the controller object's answer reaches the caller.
    const Case kCases[] = {
        {"expansion on, accepted", true, false, dtype::kCrt | 0x20000000u, kVslOk, 28},
        {"expansion off, accepted", false, true, dtype::kCrt, kVslOk, 28},
        {"expansion on, refused", true, true, dtype::kCrt | 0x20000000u, kVslBadIndex, 52},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.expansion) H().controllers[0].flags |= ctlflag::kExpansion;
        else H().controllers[0].flags &= ~ctlflag::kExpansion;
        // The fake only ever adds bits, so without this reset a later row would still see the
        // expansion bit of the first.
        g_mappingAsked = 0;
        g_refuseExpanded = c.refuseExpanded;
        const Answer a = Call(0x120008, 0, 28, 28, {0, 0, 0x1});
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(g_mappingAsked, c.asked);
        EXPECT_EQ(a.returned, c.returned);
    }
}

TEST_F(VslEscapeTest, AVideoWindowViewStartsAtTheOrigin) {
    Give(0, 0, 0x1);
    VslControllerRecord& c = H().controllers[0];
    H().controllerObjects[0].OperationMask2 &= ~opmask2::kGetCrtc2Offset;
    c.flags |= ctlflag::kInUse | ctlflag::kAssigned | ctlflag::kVideoWindow;
    c.currentMode = {0, 800, 600, 32, 75};
    c.pitch = 1024;
    H().instances[0].frameBufferBase = 0x10000;
    c.surfaceOffset = 0x10000 + (10 * 1024 + 20) * 4;
    // The surface offset is the one that gives the origin 20, 10 for an ordinary view. The window
    // is preset to that old position so that the call has to rewrite it: a call that left it alone
    // would fail the last check.
    c.displayWindow = {20, 10, 820, 610};
    const Answer a = Call(0x120002, 0, 16, 76);
    ASSERT_EQ(a.status, kVslOk);
    EXPECT_EQ(a.word(4), 0u);
    EXPECT_EQ(a.word(5), 0u);
    EXPECT_EQ((std::vector<int32_t>{c.displayWindow.left, c.displayWindow.top, c.displayWindow.right,
                                    c.displayWindow.bottom}),
              (std::vector<int32_t>{0, 0, 800, 600}));
}

TEST_F(VslEscapeTest, DisplayInfoReportsKindAndMovesAdjustmentBits) {
    const Answer dfp = Call(0x130000, 2, 16, 32);
    ASSERT_EQ(dfp.status, kVslOk);
    EXPECT_EQ(dfp.word(1), 3u);
    EXPECT_EQ(dfp.word(6), 1u);
    const Answer crt = Call(0x130000, 0, 16, 32);
    EXPECT_EQ(crt.word(1), 0u);
    EXPECT_EQ(crt.word(6), 1u);
    VslDisplayObject* o = H().displays[0].object;
    o->DisplayAdjustmentMask = (1u << 13) | (1u << 14) | (1u << 3) | (1u << 20);
    // The reply is a translation of the object's mask, not a copy. Bits 3 and 20 keep their
    // places, while the pair 13 and 14 comes back as bits 13 and 16. The exact comparison also
    // catches stray bits.
    EXPECT_EQ(Call(0x130000, 0, 16, 32).word(4), 0x10000u | 0x2000u | 0x8u | (1u << 20));
}

TEST_F(VslEscapeTest, AdjustmentIdsSelectTheirBits) {
    VslDisplayRecord& d = H().displays[0];
    // Just two adjustments are offered, bits 16 and 18, and their places in the arrays follow the
    // bit number. An id need not equal its bit: 18 selects bit 18, but 17 selects bit 16. Ids 0,
    // 19 and 22 select neither and are refused as unsupported.
    d.object->DisplayAdjustmentMask = (1u << 16) | (1u << 18);
    d.ranges[18] = {5, 0, 10, 1};
    d.ranges[16] = {1, 0, 1, 1};
    d.adjustments[18] = 7;
    const Answer r = Call(0x130008, 0, 32, 32, {0, 18});
    ASSERT_EQ(r.status, kVslOk);
    EXPECT_EQ((std::vector<uint32_t>{r.word(0), r.word(1), r.word(2), r.word(3), r.word(4)}),
              (std::vector<uint32_t>{32, 5, 0, 10, 1}));
    EXPECT_EQ(Call(0x130009, 0, 32, 8, {0, 18}).word(1), 7u);
    EXPECT_EQ(Call(0x130009, 0, 32, 8, {0, 17}).status, kVslOk);  // id 17 is bit 16
    for (uint32_t id : {0u, 22u, 19u}) EXPECT_EQ(Call(0x13000a, 0, 32, 0, {0, id, 1}).status, kVslUnsupported) << id;
    // Outside the range: refused, nothing changes.
    EXPECT_EQ(Call(0x13000a, 0, 32, 0, {0, 18, 11}).status, kVslBadIndex);
    EXPECT_EQ(d.adjustments[18], 7u);
    // The whole set: bit 16 travels in slot 16, bit 18 in slot 17.
    const Answer set = Call(0x130002, 0, 16, 104);
    // Word 0 is the record's size, so slot n is word n + 1. Slot 17 is word 18, and it holds the 7
    // planted above, which the refused set call left in place.
    EXPECT_EQ(set.word(1 + 17), 7u);
}

TEST_F(VslEscapeTest, SetAdjustmentsNeedsTheRecordSizeWord) {
    std::vector<uint32_t> words(1 + 21, 0);
    // The input has its full 120 bytes, 104 of them after the header, so the real length passes.
    // The refusal comes from this word, which declares 100.
    words[0] = 100;
    EXPECT_EQ(Call(0x130003, 0, 120, 0, words).status, kVslShortInput);
}

TEST_F(VslEscapeTest, OverrideIsRefusedOnComponentVideoAndKeptElsewhere) {
    VslDisplayObject* o = H().displays[0].object;
    const uint32_t type = o->DisplayType;
    o->DisplayType = dtype::kCv;
    EXPECT_EQ(Call(0x130006, 0, 48, 0, {32, 1, 800, 600, 60}).status, kVslUnsupported);
    // The type must be put back before the next calls; otherwise they would meet the component
    // video refusal instead of the size check and the store.
    o->DisplayType = type;
    EXPECT_EQ(Call(0x130006, 0, 48, 0, {31, 1, 800, 600, 60}).status, kVslShortInput);
    ASSERT_EQ(Call(0x130006, 0, 48, 0, {32, 1, 800, 600, 60}).status, kVslOk);
    const Answer s = Call(0x130005, 0, 16, 32);
    EXPECT_EQ((std::vector<uint32_t>{s.word(0), s.word(1), s.word(2), s.word(3), s.word(4)}),
              (std::vector<uint32_t>{32, 1, 800, 600, 60}));
    EXPECT_NE(H().displays[0].flags & 0x4000, 0u);
}

TEST_F(VslEscapeTest, PanelRefreshNeedsThePresetSizeWord) {
    const std::vector<uint8_t> in = Input(0x13000c, 0, 16);
    // The size word is read from the caller's output before anything is written there. A buffer of
    // 20 bytes that declares 20 is refused although it is longer than the 16 needed, so the word
    // has to match and not merely be large enough.
    EXPECT_EQ(Run(in, 20, 20).status, kVslShortOutput);
    // The CRT is not lit: no current rate.
    const Answer a = Run(in, 16, 16);
    EXPECT_EQ(a.status, kVslFailed);
    EXPECT_EQ(a.word(1), 0u);
}

TEST_F(VslEscapeTest, DdcRequestsAreCheckedBeforeTheBus) {
    // Both transfers differ in the fourth word alone. A value of 300, more than the 288 bytes
    // after the header, answers kVslBadIndex, while 3 gets as far as kVslUnsupported, so the size
    // is judged first.
    std::vector<uint32_t> words = {0, ddcop::kTransfer, 0, 300};
    EXPECT_EQ(Call(0x13000f, 0, 304, 288, words).status, kVslBadIndex);
    words = {0, ddcop::kWriteClock, 0, 1};
    EXPECT_EQ(Call(0x13000f, 0, 304, 288, words).status, kVslUnsupported);
    words = {0, ddcop::kTransfer, 0, 3};
    EXPECT_EQ(Call(0x13000f, 0, 304, 288, words).status, kVslUnsupported);
}

TEST_F(VslEscapeTest, DetailsAndEdidOfTheCrt) {
    const VslDisplayRecord& d = H().displays[0];
    const Answer details = Call(0x130004, 0, 16, 296);
    ASSERT_EQ(details.status, kVslOk);
    EXPECT_EQ(details.word(0), 296u);
    // The remaining checks compare the reply with the parsed identification block, so they need
    // one. The size check above does not and runs on any machine.
    if (!(d.flags & dspflag::kEdidParsed)) GTEST_SKIP() << "no identification block on this machine's CRT";
    EXPECT_EQ(details.word(1), 1u);
    EXPECT_EQ(details.word(2), d.monitor.ManufacturerId);
    EXPECT_EQ(details.word(3), d.monitor.ProductCode);
    EXPECT_EQ(std::memcmp(details.out.data() + 16, d.monitor.MonitorName, 20), 0);
    // A header size of 39 reads the block now even with the cached-only bit.
    for (uint32_t size : {39u, 40u}) {
        std::vector<uint8_t> in = Input(0x13000e, 0, 40, {0, 1});
        const uint32_t declared = size;
        // Input has already written 40 as the declared size. Overwriting that word alone keeps 40
        // real bytes in the buffer, so the two rounds differ in nothing but the header.
        std::memcpy(in.data(), &declared, 4);
        const Answer e = Run(in, 280);
        ASSERT_EQ(e.status, kVslOk) << size;
        EXPECT_EQ(e.word(1), 128u);
        EXPECT_EQ(std::memcmp(e.out.data() + 8, d.edid.bytes, 128), 0);
    }
}

// The object writes into a scratch record; the caller's smaller output
// gets only what fits, and the bytes reported never pass it.
uint32_t chattyCommand(DisplayContext*, const void*, void* out) {
    std::vector<uint8_t> record(1024, 0x5A);
    const uint32_t claimed = 5000;
    std::memcpy(record.data(), &claimed, 4);
    std::memcpy(out, record.data(), record.size());
    return 0;
}

TEST_F(VslEscapeTest, PrivateRequestsReportAtMostTheOutput) {
    EXPECT_EQ(Call(0x120010, 0, 17, 64).status, kVslUnsupported);
    VslDisplayObject* o = H().displays[0].object;
    EXPECT_EQ(Call(0x130007, 0, 17, 64).status, kVslUnsupported);
    // The pointer and the mask bit are set together, as the object offers the command through
    // both. Before this the same code answered kVslUnsupported.
    o->ObjectCommand = &chattyCommand;
    o->DisplayOperationMask |= dispop::kObjectCommand;
    const Answer a = Call(0x130007, 0, 20, 64);
    EXPECT_EQ(a.status, kVslOk);
    // The object's claim of 5000 is cut to the 64 bytes of the output. Byte 63 holding 0x5A shows
    // that the copy filled the buffer to its last byte.
    EXPECT_EQ(a.returned, 64u);
    EXPECT_EQ(a.out[63], 0x5A);
}

TEST_F(VslEscapeTest, SharingDisplaysReportsTheWholeOutput) {
    const Answer a = Call(0x130011, 0, 16, 200);
    ASSERT_EQ(a.status, kVslOk);
    // The two sizes differ here: the record declares its own 124 bytes, while the byte count is
    // that of the whole 200-byte buffer.
    EXPECT_EQ(a.word(0), 124u);
    EXPECT_EQ(a.returned, 200u);
}

// The overlay adjustment escapes reach the controller object's own ranges
// and setters (brightness 1, alpha 6).
TEST_F(VslEscapeTest, OverlayAdjustmentsReachTheControllerObject) {
    const Answer range = Call(0x12000d, 0, 32, 32, {0, 1});
    ASSERT_EQ(range.status, kVslOk);
    EXPECT_EQ(range.word(1), 0u);
    // Words come back unsigned, so the lower bound arrives as 0xFFFFFF9C and has to be cast to
    // compare as -100.
    EXPECT_EQ(static_cast<int32_t>(range.word(2)), -100);
    EXPECT_EQ(range.word(3), 100u);
    EXPECT_EQ(range.word(4), 1u);
    // Registers are addressed by 32-bit word, hence the byte offset divided by 4. Clearing it
    // first means the value read back is the work of the setter.
    board_->pokeRegister(0xD60 / 4, 0);
    EXPECT_EQ(Call(0x12000f, 0, 32, 0, {0, 6, 128}).status, kVslOk);
    EXPECT_EQ(board_->peekRegister(0xD60 / 4), 0x80000002u);  // alpha in bits 24-31, blending on
    // Alpha has 8 bits, so 128 became 0x80 in the top byte, while 300 does not fit. The register
    // must still hold the earlier value, which shows that the range is checked before the write.
    EXPECT_EQ(Call(0x12000f, 0, 32, 0, {0, 6, 300}).status, kVslBadIndex);
    EXPECT_EQ(board_->peekRegister(0xD60 / 4), 0x80000002u);
}

}  // namespace
}  // namespace hlxqm::testing
