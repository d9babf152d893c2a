// The extended escapes over the layer's own context on the default machine:
// size rules and bytes returned by code, then unit and stream reservations,
// BIOS blocks, CRCs, controller figures, register access and the video window.
#include <cstring>
#include <vector>

#include "include/vsl_escape.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

using namespace vslesc;

// What one escape gave back: its status, the byte count it reported, and the output buffer, with
// the filler still in the places that were not written.
struct Reply {
    uint32_t status;
    uint32_t returned;
    std::vector<uint8_t> out;
    // Reads a word at a byte offset. An offset whose four bytes do not fit in the buffer reads as
    // 0, so an expected 0 means something only when the output was large enough.
    uint32_t word(size_t offset) const {
        uint32_t v = 0;
        if (offset + 4 <= out.size()) std::memcpy(&v, out.data() + offset, 4);
        return v;
    }
};

// Filler for output bytes and for the returned count. A place that still holds it after a call was
// not written.
constexpr uint8_t kUntouched = 0xEE;
constexpr uint32_t kUntouchedWord = 0xEEEEEEEE;

// What the test object slots were asked and answer.
struct SlotLog {
    VslModeRecord streamAsked{};
    HcuFixed need{}, needAlt{};
    uint32_t calls = 0;
    uint32_t crcFlags = 0;
    HcuRegisterAccess access{};
    uint32_t biosAnswer = 1, biosLength = 0, biosKind = 0;
    VslModeRecord limitsAsked{};
};
// The slots are plain functions with no place for a test's own data, so they share this one log.
// It outlives a single test, which is why SetUp resets it.
SlotLog& Log() {
    static SlotLog log;
    return log;
}

// Keeps the mode it was asked about and answers with the need the test has set. The second slot
// below answers its own figure and keeps nothing.
uint32_t overlayNeed(HcuContext*, uint32_t, const VslModeRecord* m, HcuFixed* out) {
    Log().streamAsked = *m;
    *out = Log().need;
    return 1;
}
uint32_t overlayNeedAlt(HcuContext*, uint32_t, const VslModeRecord*, HcuFixed* out) {
    *out = Log().needAlt;
    return 1;
}
uint32_t crc(HcuContext*, uint32_t, const void* in, void*) {
    Log().calls++;
    // Keeps only the flag word, so a test can see which request bits were passed down to the
    // object.
    std::memcpy(&Log().crcFlags, in, 4);
    return 0xC0FFEE;
}
uint32_t accessRegister(HcuContext*, uint32_t, const void* in, void*) {
    Log().calls++;
    std::memcpy(&Log().access, in, sizeof(HcuRegisterAccess));
    return 0x1234;
}
// A block of `biosLength` bytes 1, 2, 3 ...; the table read records its kind.
uint32_t biosBlock(HcuContext*, uint32_t, const void* in, void* out) {
    Log().calls++;
    // The input may be absent, in which case the kind from an earlier call stays in the log.
    if (in) std::memcpy(&Log().biosKind, in, 4);
    auto* b = static_cast<HcuBiosBlock*>(out);
    b->length = Log().biosLength;
    // The whole block is filled whatever length is claimed, so a copy that runs past the claimed
    // length shows up as data.
    for (uint32_t i = 0; i < kHcuBiosBlockBytes; ++i) b->bytes[i] = static_cast<uint8_t>(i + 1);
    return Log().biosAnswer;
}
uint32_t hTimeLimits(HcuContext*, uint32_t, const void* in, void* out) {
    std::memcpy(&Log().limitsAsked, in, sizeof(VslModeRecord));
    // These values and the 21 to 24 of the next slot are all different, so a test can tell from a
    // number alone which slot filled which place in the reply.
    const uint32_t words[4] = {11, 12, 13, 14};
    std::memcpy(out, words, sizeof(words));
    return 1;
}
uint32_t hTimeFigures(HcuContext*, uint32_t, const void*, void* out) {
    const uint32_t words[4] = {21, 22, 23, 24};
    std::memcpy(out, words, sizeof(words));
    return 1;
}

// Every test starts with a loaded and initialised layer and an empty log. Tests then replace slots
// and operation bits on the live controller object and talk to the layer through Send.
class ExtEscapeTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        Log() = {};
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
    }
    // Returns the object that controller 0 calls through. Where controllers share one object, a
    // slot or bit changed here changes for all of them.
    VslControllerObject& Object() { return *H().controllers[0].ops; }
    // Instance 0 enabled (controller 0 mirrors CRT and DFP) at 1024 x 768 x 32.
    void ShowDesktop() {
        ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
        const VslModeRecord mode{0, 1024, 768, 32, 60};
        ASSERT_NE(hooks_->setModeEx(&H(), 0, &mode, 0, 1024, 1), 0u);
    }
    // Header {size, code, index, instance}, then `payload` from byte 16,
    // cut or zero-padded to `inSize` (0: as long as the payload).
    Reply Send(uint32_t code, const std::vector<uint32_t>& payload = {}, uint32_t outSize = 8, uint32_t index = 0,
               uint32_t instance = 0, uint32_t inSize = 0) {
        // The size word is a placeholder until the input length is known; it is filled in below.
        std::vector<uint32_t> words = {0, code, index, instance};
        words.insert(words.end(), payload.begin(), payload.end());
        std::vector<uint8_t> in(inSize ? inSize : words.size() * 4, 0);
        words[0] = static_cast<uint32_t>(in.size());
        // Copies what fits: with an input size of 15 the last header word is cut by a byte, while
        // a larger size leaves zeros at the end.
        std::memcpy(in.data(), words.data(), std::min(in.size(), words.size() * 4));
        // The count is preset to the filler, so an escape that fails to report one is noticed.
        Reply r{0, kUntouchedWord, std::vector<uint8_t>(outSize, kUntouched)};
        r.status = hooks_->escapeExtended(&H(), in.data(), static_cast<uint32_t>(in.size()),
                                          outSize ? r.out.data() : nullptr, outSize, &r.returned);
        return r;
    }
};

constexpr uint32_t kServed[] = {0x140000, 0x140001, 0x140002, 0x140003, 0x140004, 0x140005, 0x140006, 0x140007,
                                0x14000a, 0x140010, 0x140011, 0x140012, 0x140017, 0x140018, 0x140019};
// Unused codes between the served ones, the one just past the last, and one far beyond.
constexpr uint32_t kGaps[] = {0x140008, 0x140009, 0x14000b, 0x14000f, 0x140013, 0x140016, 0x14001a, 0x150000};

// The order of the checks is input size, then instance, then code. That is why an unused code with
// instance 2 answers kVslBadIndex and not kVslUnsupported.
TEST_F(ExtEscapeTest, CommonChecksComeFirstAndGapsAreNotSupported) {
    for (uint32_t code : kServed) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        // One byte less than the 16-byte header, with an output that is large enough, so only the
        // input size can be at fault.
        Reply shortInput = Send(code, std::vector<uint32_t>(12, 0), 64, 0, 0, 15);
        EXPECT_EQ(shortInput.status, kVslShortInput);
        EXPECT_EQ(shortInput.returned, 0u);
        EXPECT_EQ(Send(code, std::vector<uint32_t>(12, 0), 256, 0, 2).status, kVslBadIndex);
    }
    for (uint32_t code : kGaps) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        Reply r = Send(code, std::vector<uint32_t>(12, 0), 256);
        EXPECT_EQ(r.status, kVslUnsupported);
        EXPECT_EQ(r.returned, 0u);
        EXPECT_EQ(r.out[0], kUntouched);
        EXPECT_EQ(Send(code, {}, 8, 0, 2).status, kVslBadIndex);
    }
}

// One row per size rule: input and output sizes, the status and bytes
// returned (a record's size, the caller's output size, or 0).
struct SizeCase {
    uint32_t code, in, out, status, returned;
};
// Neighbouring rows stand on either side of a limit. For 0x140001 an input of 27 is refused with
// 4; 28 passes that check, and the 7-byte output is then refused with 5. Codes 0x140000 to
// 0x140002 and 0x140005 report their record size even then, while 0x140010 to 0x140012 report the
// caller's output size when the output is short.
constexpr SizeCase kSizeCases[] = {
    {0x140000, 16, 4, 5, 8},      {0x140000, 16, 8, 0, 8},     {0x140001, 27, 8, 4, 8},
    {0x140001, 28, 7, 5, 8},      {0x140002, 47, 8, 4, 8},     {0x140002, 48, 7, 5, 8},
    {0x140003, 16, 0, 6, 0},      {0x140004, 16, 0, 6, 0},     {0x140005, 16, 11, 5, 12},
    // The object reads the default BIOS: its information block and (kind 0) its BIOS table.
    {0x140006, 16, 64, 0, 64},    {0x140007, 16, 64, 0, 64},   {0x14000a, 27, 0, 4, 0},
    {0x14000a, 28, 0, 0, 0},      {0x140010, 31, 8, 4, 8},     {0x140010, 32, 7, 5, 7},
    {0x140011, 16, 151, 5, 151},  {0x140011, 16, 152, 6, 152}, {0x140012, 51, 8, 4, 8},
    {0x140012, 52, 7, 5, 7},      {0x140017, 55, 0, 4, 0},     {0x140018, 55, 0, 4, 0},
    {0x140019, 16, 0, 7, 0},  // no window to leave
};

TEST_F(ExtEscapeTest, SizesStatusesAndBytesReturnedByCode) {
    Give(0, 0, 0x1);
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << std::dec << " in " << c.in << " out " << c.out);
        // The index is controller 1, which drives nothing: the figures refuse it.
        Reply r = Send(c.code, std::vector<uint32_t>(12, 0), c.out, c.code == 0x140011 ? 1 : 0, 0, c.in);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.returned, c.returned);
        if (c.status == kVslShortOutput) {
            // An output that is too small is left alone, not partly filled.
            EXPECT_EQ(r.out.front(), kUntouched);
        }
    }
}

// Both replies begin with their own record size, 8 and 12. The 16-byte buffer for the adapter word
// shows that nothing is written past those 12 bytes.
TEST_F(ExtEscapeTest, VersionAndAdapterWord) {
    Reply v = Send(0x140000);
    EXPECT_EQ(v.word(0), 8u);
    EXPECT_EQ(v.word(4), 0x00010004u);
    Reply a = Send(0x140005, {}, 16);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.word(0), 12u);
    // Rules out a match between two zeros in the comparison that follows.
    ASSERT_NE(H().adapter.deviceId, 0u);
    EXPECT_EQ(a.word(4), H().adapter.deviceId);
    EXPECT_EQ(a.word(12), kUntouchedWord);
}

TEST_F(ExtEscapeTest, UnitSetsAreReservedAndReleasedTogether) {
    // Without these capability bits the reservation is refused, yet the reply is still filled in,
    // with no units granted.
    Object().ControllerCaps &= ~0x7000u;
    Reply missing = Send(0x140001, {0, 1, 0});
    EXPECT_EQ(missing.status, kVslUnsupported);
    EXPECT_EQ(missing.word(0), 8u);
    EXPECT_EQ(missing.word(4), 0u);
    Object().ControllerCaps |= 0x7000;
    // One request and what is held after it. The rows build on each other, so moving one changes
    // what later rows should expect.
    struct Step {
        uint32_t code, word, status, units, held;
    };
    // Set 1 is unit 1, set 2 is unit 2, and set 3 is all three units, mask 7. Set 3 is refused
    // while unit 1 is held. Once taken as a whole it can only be released as a whole: words 1 and
    // 2 are refused and 7 is accepted.
    const Step kSteps[] = {
        {0x140001, 4, 6, 0, 0},  // no such set
        {0x140001, 1, 0, 1, 1},  {0x140001, 1, 6, 0, 1}, {0x140001, 3, 6, 0, 1}, {0x140001, 2, 0, 2, 3},
        {0x140003, 7, 6, 0, 3},  // not all three held
        {0x140003, 1, 0, 0, 2},  {0x140003, 1, 6, 0, 2}, {0x140003, 2, 0, 0, 0}, {0x140001, 3, 0, 7, 7},
        {0x140003, 1, 6, 0, 7},  {0x140003, 2, 6, 0, 7}, {0x140003, 7, 0, 0, 0}, {0x140003, 0, 6, 0, 0},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(::testing::Message() << std::hex << s.code << " " << s.word);
        // Reservations name the set in p1, releases name units in the index word.
        Reply r = s.code == 0x140001 ? Send(s.code, {0, s.word, 0}) : Send(s.code, {}, 0, s.word);
        EXPECT_EQ(r.status, s.status);
        if (s.code == 0x140001) {
            EXPECT_EQ(r.word(4), s.units);
            EXPECT_EQ(r.returned, 8u);
        } else {
            EXPECT_EQ(r.returned, 0u);
        }
        EXPECT_EQ(H().unitReservations, s.held);
    }
}

// Follows the free bandwidth through refusals, a reservation and its release. Figures are whole
// units plus 256ths, and a stream must fit both the first and the second figure before anything is
// taken.
TEST_F(ExtEscapeTest, StreamBandwidthIsTakenFromAndGivenBackToTheObject) {
    Give(0, 0, 0x1);
    VslControllerObject& o = Object();
    o.GetOverlayBandwidth = &overlayNeed;
    o.GetOverlayBandwidthAlt = &overlayNeedAlt;
    o.OperationMask |= opmask::kBandwidth | opmask::kOverlayBandwidthAlt;
    o.AvailableBandwidth = {100, 0};
    o.AvailableBandwidthAlt = {50, 0};
    // The payload of a reservation: p1 is 16, p2 is 0x5, three more words follow, then the kind.
    // Kind 1 uses slot 0 and kind 2 uses slot 1; kind 3 is refused.
    auto stream = [](uint32_t kind) { return std::vector<uint32_t>{0, 16, 0x5, 3, 4, 5, kind, 0}; };

    EXPECT_EQ(Send(0x140002, stream(3)).status, kVslBadIndex);
    EXPECT_EQ(Send(0x140004, {}, 0, 3).status, kVslBadIndex);
    EXPECT_EQ(Send(0x140002, stream(1), 8, 0, 1).status, kVslBadIndex);  // instance 1 has no controller

    Log().need = {100, 128};  // half a unit too much
    Reply tooMuch = Send(0x140002, stream(1));
    EXPECT_EQ(tooMuch.status, kVslOutOfRange);
    EXPECT_EQ(tooMuch.word(0), 8u);
    EXPECT_EQ(tooMuch.word(4), 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 100u);
    EXPECT_EQ(H().streamSlots[0].inUse, 0u);

    Log().need = {60, 200};
    Log().needAlt = {10, 0};
    Reply taken = Send(0x140002, stream(1));
    EXPECT_EQ(taken.status, 0u);
    EXPECT_EQ(taken.word(4), 1u);
    EXPECT_EQ(taken.returned, 8u);
    // The object is asked for {p2, 0, 0, p1}.
    EXPECT_EQ(Log().streamAsked.flags, 0x5u);
    EXPECT_EQ(Log().streamAsked.bitsPerPixel, 16u);
    EXPECT_EQ(Log().streamAsked.width, 0u);
    // 100 less 60 and 200/256 leaves 39 and 56/256, with a unit borrowed for the parts. The second
    // figure goes from 50 to 40.
    EXPECT_EQ(o.AvailableBandwidth.whole, 39u);
    EXPECT_EQ(o.AvailableBandwidth.parts, 56u);
    EXPECT_EQ(o.AvailableBandwidthAlt.whole, 40u);
    const VslStreamSlot& slot = H().streamSlots[0];
    // The slot keeps the five request words from p1 on, and the amount needed, for as long as the
    // stream is reserved.
    EXPECT_EQ(slot.inUse, 1u);
    EXPECT_EQ(slot.words[0], 16u);
    EXPECT_EQ(slot.words[4], 5u);
    EXPECT_EQ(slot.required.parts, 200u);
    EXPECT_EQ(Send(0x140002, stream(1)).status, kVslBadIndex);  // the slot is taken

    // The second figure alone can refuse.
    Log().need = {0, 0};
    // One more than the 40 left in the second figure, while the first asks for nothing.
    Log().needAlt = {41, 0};
    EXPECT_EQ(Send(0x140002, stream(2)).status, kVslOutOfRange);
    EXPECT_EQ(H().streamSlots[1].inUse, 0u);
    EXPECT_EQ(o.AvailableBandwidthAlt.whole, 40u);

    // Marked by hand to show that releasing the stream clears this table entry as well.
    H().streamTable[3].inUse = 1;
    EXPECT_EQ(Send(0x140004, {}, 0, 1).status, 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 100u);
    EXPECT_EQ(o.AvailableBandwidth.parts, 0u);
    EXPECT_EQ(o.AvailableBandwidthAlt.whole, 50u);
    EXPECT_EQ(H().streamSlots[0].inUse, 0u);
    EXPECT_EQ(H().streamTable[3].inUse, 0u);
    // The slot is free again, so a second release finds nothing and cannot give the bandwidth back
    // twice.
    EXPECT_EQ(Send(0x140004, {}, 0, 1).status, kVslBadIndex);

    // With the bandwidth check off, a stream that does not fit is still reserved.
    EXPECT_EQ(Send(0x14000a, {0, 0, 0}).status, 0u);
    EXPECT_EQ(H().bandwidthCheck, 0u);
    EXPECT_EQ(H().hTimeCheck, 0u);
    Log().needAlt = {0, 0};
    // More than the 100 that are free. The release must bring the figure back to 100 and not to
    // 120.
    Log().need = {120, 0};
    EXPECT_EQ(Send(0x140002, stream(2)).status, 0u);
    EXPECT_EQ(Send(0x140004, {}, 0, 2).status, 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 100u);
    // Bit 0 of the word switches the bandwidth check and bit 1 the other one, so 2 leaves the
    // first off and turns the second on.
    EXPECT_EQ(Send(0x14000a, {0, 2, 0}).status, 0u);
    EXPECT_EQ(H().bandwidthCheck, 0u);
    EXPECT_EQ(H().hTimeCheck, 1u);
}

// The second head's stream is taken from its own controller and given back
// to controller 0's object: one object serves both CRTCs, so the figures
// come back whole.
TEST_F(ExtEscapeTest, TheSecondHeadsStreamComesBackToTheSharedObject) {
    Give(0, 0, 0x1);
    Give(1, 1, 0x4);
    ASSERT_EQ(H().controllerCount, 2u);
    // The test rests on both controllers calling through one object; with two objects the figure
    // checked below would not move.
    ASSERT_EQ(H().controllers[1].ops, H().controllers[0].ops);
    VslControllerObject& o = Object();
    o.GetOverlayBandwidth = &overlayNeed;
    o.OperationMask |= opmask::kBandwidth;
    // The second figure is taken out of play, so only the first one has to balance.
    o.OperationMask &= ~opmask::kOverlayBandwidthAlt;
    o.AvailableBandwidth = {100, 0};
    Log().need = {30, 0};
    ASSERT_EQ(Send(0x140002, {0, 16, 0x5, 3, 4, 5, 2, 0}, 8, 0, 1).status, 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 70u);
    // The release names kind 2 in the index word and comes from instance 1, the one that made the
    // reservation.
    ASSERT_EQ(Send(0x140004, {}, 0, 2, 1).status, 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 100u);
    EXPECT_EQ(o.AvailableBandwidth.parts, 0u);
}

// A stream reserved past what is free (checks off) empties the figures
// instead of wrapping them round, so later checks still refuse, and its
// release gives back exactly what it took.
TEST_F(ExtEscapeTest, AStreamPastTheFreeBandwidthEmptiesTheFiguresWithoutWrapping) {
    Give(0, 0, 0x1);
    VslControllerObject& o = Object();
    o.GetOverlayBandwidth = &overlayNeed;
    o.GetOverlayBandwidthAlt = &overlayNeedAlt;
    o.OperationMask |= opmask::kBandwidth | opmask::kOverlayBandwidthAlt;
    o.AvailableBandwidth = {100, 64};
    o.AvailableBandwidthAlt = {50, 0};
    auto stream = [](uint32_t kind) { return std::vector<uint32_t>{0, 16, 0x5, 3, 4, 5, kind, 0}; };

    ASSERT_EQ(Send(0x14000a, {0, 0, 0}).status, 0u);
    // Both needs exceed what is free, 100 and 64/256 in the first figure and 50 in the second, so
    // both drop to 0.
    Log().need = {120, 200};
    Log().needAlt = {60, 0};
    ASSERT_EQ(Send(0x140002, stream(1)).status, 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 0u);
    EXPECT_EQ(o.AvailableBandwidth.parts, 0u);
    EXPECT_EQ(o.AvailableBandwidthAlt.whole, 0u);
    EXPECT_EQ(o.AvailableBandwidthAlt.parts, 0u);

    // The figures escape has to report the emptied values too, in the words at bytes 4 and 8.
    Reply figures = Send(0x140011, {}, 152);
    EXPECT_EQ(figures.status, 0u);
    EXPECT_EQ(figures.word(4), 0u);
    EXPECT_EQ(figures.word(8), 0u);

    ASSERT_EQ(Send(0x14000a, {0, 1, 0}).status, 0u);
    EXPECT_EQ(H().bandwidthCheck, 1u);
    // The smallest possible need, 1/256 of a unit. It is refused only if the figure really stands
    // at 0 and has not wrapped to a huge number.
    Log().need = {0, 1};
    Log().needAlt = {0, 0};
    EXPECT_EQ(Send(0x140002, stream(2)).status, kVslOutOfRange);
    EXPECT_EQ(H().streamSlots[1].inUse, 0u);

    // The release returns the 100 and 64/256 that were taken, not the 120 and 200/256 that were
    // asked for.
    ASSERT_EQ(Send(0x140004, {}, 0, 1).status, 0u);
    EXPECT_EQ(o.AvailableBandwidth.whole, 100u);
    EXPECT_EQ(o.AvailableBandwidth.parts, 64u);
    EXPECT_EQ(o.AvailableBandwidthAlt.whole, 50u);
    EXPECT_EQ(o.AvailableBandwidthAlt.parts, 0u);
}

TEST_F(ExtEscapeTest, BiosBlocksCopyNoMoreThanTheOutputAndTheBlockHold) {
    Give(0, 0, 0x1);
    VslControllerObject& o = Object();
    o.GetBiosInfoBlock = o.GetBiosTable = &biosBlock;
    o.OperationMask |= opmask::kBiosTables;
    Log().biosLength = 10;
    // Two words come first, the output size and the block's length, so 12 bytes leave room for
    // four of the ten. The reply still names the full length of 10.
    Reply small = Send(0x140006, {}, 12);
    EXPECT_EQ(small.status, 0u);
    EXPECT_EQ(small.returned, 12u);
    EXPECT_EQ(small.word(0), 12u);
    EXPECT_EQ(small.word(4), 10u);
    EXPECT_EQ(small.word(8), 0x04030201u);

    EXPECT_EQ(Send(0x140006, {}, 4).status, kVslShortOutput);
    // A length beyond what the block holds is cut to the block.
    Log().biosLength = 600;
    // The second payload word is the kind of table, which has to reach the object's slot
    // unchanged.
    Reply big = Send(0x140007, {0, 9}, 1024);
    EXPECT_EQ(big.status, 0u);
    EXPECT_EQ(Log().biosKind, 9u);
    EXPECT_EQ(big.word(4), kHcuBiosBlockBytes);
    EXPECT_EQ(big.out[8 + kHcuBiosBlockBytes - 1], static_cast<uint8_t>(kHcuBiosBlockBytes));
    // The buffer is larger than the cut block, so a copy that used the claimed 600 bytes would
    // overwrite this filler.
    EXPECT_EQ(big.out[8 + kHcuBiosBlockBytes], kUntouched);

    // A refusal by the object becomes kVslBadIndex, and the returned count is still the caller's
    // output size.
    Log().biosAnswer = 0;
    Reply refused = Send(0x140006, {}, 64);
    EXPECT_EQ(refused.status, kVslBadIndex);
    EXPECT_EQ(refused.returned, 64u);
    Log().biosAnswer = 1;
    // The information block and the table have separate operation bits, so the table is still
    // served when this one is off.
    o.OperationMask &= ~opmask::kBiosInfoBlock;
    EXPECT_EQ(Send(0x140006, {}, 64).status, kVslBadIndex);
    EXPECT_EQ(Send(0x140007, {}, 64).status, 0u);
    EXPECT_EQ(Send(0x140007, {}, 64, 0, 1).status, kVslBadIndex);  // instance 1 has no controller
}

// A request needs a usable flag word, a controller that the instance holds or that is free, and an
// object that offers the operation. The last line counts the calls: only the two accepted requests
// reached the slot.
TEST_F(ExtEscapeTest, FrameCrcOfAControllerTheInstanceMayUse) {
    Give(0, 0, 0x1);
    VslControllerObject& o = Object();
    o.GetCrc = &crc;
    o.OperationMask |= opmask::kGetCrc;
    Reply none = Send(0x140010, {0, 0, 0, 0});
    EXPECT_EQ(none.status, kVslBadIndex);
    EXPECT_EQ(none.word(0), 8u);
    EXPECT_EQ(none.word(4), 0u);
    // Of the flag word 5 only bit 0 reaches the object, as the logged 1 shows.
    Reply ok = Send(0x140010, {0, 5, 0, 0}, 12);
    EXPECT_EQ(ok.status, 0u);
    EXPECT_EQ(ok.word(4), 0xC0FFEEu);
    EXPECT_EQ(ok.returned, 12u);
    EXPECT_EQ(Log().crcFlags, 1u);
    // Controller 1 is free until the other instance holds it.
    EXPECT_EQ(Send(0x140010, {0, 2, 0, 0}, 8, 1).status, 0u);
    // Now instance 1 holds controller 1, so the request that instance 0 was just granted is
    // refused.
    Give(1, 1, 0x4);
    H().controllers[1].flags |= ctlflag::kAssigned;
    EXPECT_EQ(Send(0x140010, {0, 2, 0, 0}, 8, 1).status, kVslBadIndex);
    EXPECT_EQ(Send(0x140010, {0, 2, 0, 0}, 8, 2).status, kVslBadIndex);
    o.OperationMask &= ~opmask::kGetCrc;
    EXPECT_EQ(Send(0x140010, {0, 1, 0, 0}).status, kVslUnsupported);
    EXPECT_EQ(Log().calls, 2u);
}

TEST_F(ExtEscapeTest, RegisterIndexesOutsideTheRegisterFileTouchNothing) {
    Give(0, 0, 0x1);
    VslControllerObject& o = Object();
    o.AccessRegister = &accessRegister;
    o.OperationMask |= opmask::kAccessRegister;
    // The payload is flags, register index, mask, value, shift and the index to read back; the
    // unused words fill up the 52-byte input.
    auto access = [](uint32_t index, uint32_t readBack) {
        return std::vector<uint32_t>{kRegisterWrite, index, 0xFF, 0x12, 8, readBack, 0, 0, 0};
    };
    // The first index past the end is tried as the target and as the read-back, then the largest
    // possible number. A bad read-back index must stop the write as well, so the slot may not be
    // called at all.
    for (const auto& [index, readBack] : {std::pair{kHcuRegisterDwords, 0u}, std::pair{0u, kHcuRegisterDwords},
                                          std::pair{0xFFFFFFFFu, 0u}}) {
        Reply r = Send(0x140012, access(index, readBack));
        EXPECT_EQ(r.status, kVslBadIndex);
        EXPECT_EQ(r.word(4), 0u);
    }
    EXPECT_EQ(Log().calls, 0u);
    // The last valid index, to show that the limit does not shut out a register that exists.
    Reply ok = Send(0x140012, access(kHcuRegisterDwords - 1, 0x10));
    EXPECT_EQ(ok.status, 0u);
    EXPECT_EQ(ok.word(4), 0x1234u);
    EXPECT_EQ(Log().access.flags, kRegisterWrite);
    EXPECT_EQ(Log().access.index, kHcuRegisterDwords - 1);
    EXPECT_EQ(Log().access.value, 0x12u);
    EXPECT_EQ(Log().access.shift, 8u);
    EXPECT_EQ(Log().access.readBackIndex, 0x10u);
    o.OperationMask &= ~opmask::kAccessRegister;
    EXPECT_EQ(Send(0x140012, access(1, 1)).status, kVslUnsupported);
    EXPECT_EQ(Log().calls, 1u);
}

// The reply gathers the free bandwidth, the mode's load, the two slots' figures and the mode
// itself at fixed byte offsets. The output is 8 bytes larger than the 152-byte record, so writing
// past it would show.
TEST_F(ExtEscapeTest, ControllerFiguresOfTheCurrentMode) {
    ShowDesktop();
    VslControllerObject& o = Object();
    o.GetHTimeLimits = &hTimeLimits;
    o.GetHTimeDisplayFigures = &hTimeFigures;
    o.OperationMask |= opmask::kHTime;
    Reply r = Send(0x140011, {}, 160);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.returned, 160u);
    // The first word is not filled in, unlike the size word of other replies, so a caller cannot
    // read a record size here.
    EXPECT_EQ(r.word(0), kUntouchedWord);
    EXPECT_EQ(r.word(4), o.AvailableBandwidth.whole);
    EXPECT_EQ(r.word(8), o.AvailableBandwidth.parts);
    // The mode's load: the 1024 x 768 timing has 1344 pixels a line at 6500,
    // so ((127 x 32 / 64 x 8 + 36) / 167 x 6500) / 100 = 211.7.
    EXPECT_EQ(r.word(12), 211u);
    // The four limits fill bytes 44 to 59 and the display figures begin at 60.
    EXPECT_EQ(r.word(44), 11u);
    EXPECT_EQ(r.word(56), 14u);
    EXPECT_EQ(r.word(60), 21u);
    // The object was asked about the mode now shown, not about an empty one.
    EXPECT_EQ(Log().limitsAsked.width, 1024u);
    EXPECT_EQ(r.word(128), 1024u);
    EXPECT_EQ(r.word(132), 768u);
    EXPECT_EQ(r.word(136), 32u);
    EXPECT_EQ(r.word(140), 60u);
    EXPECT_EQ(r.word(144), 0x9u);  // CRT and DFP
    EXPECT_EQ(r.word(152), kUntouchedWord);
    EXPECT_EQ(Send(0x140011, {}, 152, 2).status, kVslBadIndex);
}

// Code 0x140017 only checks a window, 0x140018 enters it and 0x140019 leaves it. The test runs
// them in that order on one desktop and reads the controller record between the steps.
TEST_F(ExtEscapeTest, VideoWindowEnteredAndLeftThroughTheEscapes) {
    ShowDesktop();
    // Ten words after the 16-byte header make the full 56-byte request.
    auto window = [](uint32_t w, uint32_t ht) { return std::vector<uint32_t>{0, 0, w, ht, 32, 60, 0, 0, 0, 0}; };
    // A size word that disagrees with the request is refused by the window code.
    std::vector<uint8_t> in(56, 0);
    const uint32_t head[4] = {55, 0x140018, 0, 0};
    std::memcpy(in.data(), head, sizeof(head));
    // Starts at 9 so that the 0 afterwards is known to have been written by the call.
    uint32_t returned = 9;
    EXPECT_EQ(hooks_->escapeExtended(&H(), in.data(), 56, nullptr, 0, &returned), kVslShortInput);
    EXPECT_EQ(returned, 0u);

    EXPECT_EQ(Send(0x140017, window(800, 600), 0).status, 0u);
    EXPECT_EQ(Send(0x140018, window(800, 600), 0).status, 0u);
    // A reference to the live record, so the checks after each escape see its current state.
    const VslControllerRecord& c = H().controllers[0];
    EXPECT_EQ(c.flags & ctlflag::kVideoWindow, ctlflag::kVideoWindow);
    EXPECT_EQ(c.currentMode.width, 800u);
    EXPECT_EQ(Send(0x140011, {}, 152).word(128), 800u);
    EXPECT_EQ(Send(0x140017, window(800, 600), 0).status, kVslFailed);  // already in a window
    // The answer is kVslBadIndex even though a window is open, so a size beyond the desktop is
    // found before the open window is.
    EXPECT_EQ(Send(0x140018, window(1280, 1024), 0).status, kVslBadIndex);
    EXPECT_EQ(Send(0x140019, {}, 0).status, 0u);
    EXPECT_EQ(c.flags & ctlflag::kVideoWindow, 0u);
    EXPECT_EQ(c.currentMode.width, 1024u);
    EXPECT_EQ(Send(0x140019, {}, 0).status, kVslFailed);
}

// The controller object's own register access and frame CRC behind the escapes.
TEST_F(ExtEscapeTest, TheControllerObjectAnswersRegisterAndCrcRequests) {
    Give(0, 0, 0x1);
    board_->pokeRegister(0x400 / 4, 0xAAAA5555);
    board_->pokeRegister(0x404 / 4, 0x600D);
    // The mask 0xFF0 clears bits 4 to 11 of 0xAAAA5555, and 0x3C shifted left by 4 is 0x3C0, which
    // gives 0xAAAA53C5. The answer is the value of the read-back register, 0x600D, not of the one
    // written.
    Reply write = Send(0x140012, {kRegisterWrite, 0x400 / 4, 0xFF0, 0x3C, 4, 0x404 / 4, 0, 0, 0});
    EXPECT_EQ(write.status, 0u);
    EXPECT_EQ(write.word(4), 0x600Du);
    EXPECT_EQ(board_->peekRegister(0x400 / 4), 0xAAAA53C5u);
    // Without the write flag nothing is changed, and the answer comes from the indexed register
    // itself; the read-back index of 0 plays no part.
    Reply read = Send(0x140012, {0, 0x400 / 4, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(read.word(4), 0xAAAA53C5u);
    // Arming alone answers 1 and leaves the CRC running.
    Reply armed = Send(0x140010, {0, 1, 0, 0});
    EXPECT_EQ(armed.status, 0u);
    EXPECT_EQ(armed.word(4), 1u);
    EXPECT_NE(board_->peekRegister(0x058 / 4) & (1u << 19), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
