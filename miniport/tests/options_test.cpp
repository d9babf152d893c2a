// Option tables, RQM options and the bus-capability protocol.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Checks what the miniport reports after loading with given registry settings. Where a test needs
// settings it writes them to the registry before Load, then sends requests through Ioctl and reads
// the raw answer with Word, whose second argument is a byte offset. The bus-capability tests also
// send a result back and then query the feature flag words again, because the answer to one
// request changes what the other reports. A second configuration needs a fresh load, so the
// looping tests tear down or unload between cases.
TEST_F(MiniportTest, UntestedBusCapsAreHeldBackAndAccelerationOff) {
    SetDword("RequestedBusCaps", 0x1F);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Extension()->f.hostBridgeVendor, 0x8086u);
    EXPECT_EQ(Extension()->f.hostBridgeDevice, 0x2550u);
    auto caps = Ioctl(kvl::IOCTL_KVL_QUERY_BUS_CAPS, 0, 96);
    ASSERT_EQ(caps.status, 0u);
    EXPECT_EQ(caps.information, 96u);
    EXPECT_EQ(Word(caps.bytes, 0), 96u);
    // These words at offsets 0 to 12 hold the same 96, 3, 1 and 0x1F that the release test below
    // sends back as size, flags, pending and bits.
    EXPECT_EQ(Word(caps.bytes, 4), 3u);
    EXPECT_EQ(Word(caps.bytes, 8), 1u);
    EXPECT_EQ(Word(caps.bytes, 12), 0x1Fu);
    auto flags = Ioctl(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, 0, 16);
    EXPECT_EQ(flags.information, 16u);
    // 0x4000BEFF is the engine mask 0x40001EFF with the DirectDraw bit 0x2000 and the Direct3D bit
    // 0x8000 added, so one comparison covers the three groups.
    EXPECT_EQ(Word(flags.bytes, 0) & 0x4000BEFFu, 0x4000BEFFu);
    EXPECT_TRUE(Word(flags.bytes, 12) & 0x1000u);
    // One byte short of the 96-byte record is refused outright with 87 rather than answered in
    // part.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_BUS_CAPS, 0, 95).status, 87u);
}

TEST_F(MiniportTest, SetBusCapsWithNothingPendingChangesNothing) {
    ASSERT_EQ(Load(), 0u);
    // The fill makes even the size field nonsense (0x77777777), yet the request succeeds because
    // no capabilities were requested at load. The output word still showing the fill proves that
    // no answer was written.
    std::vector<uint8_t> in(96, 0x77);
    auto r = Ioctl(kvl::IOCTL_KVL_SET_BUS_CAPS, in.data(), 96, 4);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 0u);
    EXPECT_EQ(Word(r.bytes, 0), 0x77777777u);
}

// Untested capabilities hold the engine off; once the display driver reports
// which passed, the engine switches come from the registry again.
struct PassedCase {
    const char* what;
    uint32_t passed;
    std::vector<std::pair<const char*, uint32_t>> registry;
    uint32_t answer;
    // A bit in neither mask is not checked, so a case can leave open what it does not decide.
    uint32_t word1Set, word1Clear;  // bits of feature word 1 after the set
    bool openGl;                    // DisableOpenGL (word 4) after the set
};

TEST_F(MiniportTest, PassedBusCapsReleaseTheEngineSwitches) {
    constexpr uint32_t kEngine = 0x40001EFF, kDDraw = 0x2000, kD3D = 0x8000, kDmaCopy = 0x40000000;
    // kTranslation (0x100) lies outside kEngine, whose low part is 0x1EFF, while kStretchBlt and
    // kDmaCopy lie inside it. That is why the first case has to take kStretchBlt out of the bits
    // it expects clear.
    constexpr uint32_t kAgpDfb = 0x400000, kAgpTexture = 0x800000, kTranslation = 0x100, kStretchBlt = 0x20;
    const PassedCase cases[] = {
        // DisableDrvStretchBlt is set by default; the others come back off.
        {"all passed", 0x1F, {}, 2, kStretchBlt, (kEngine & ~kStretchBlt) | kDDraw | kD3D, false},
        {"a translation switch set before stays", 0x1F, {{"DisableBitbltTranslation", 1}}, 2, kTranslation | kStretchBlt,
         kDDraw | kD3D, false},
        {"DisableEngine stays", 0x1F, {{"DisableEngine", 1}}, 2, kEngine, kDDraw | kD3D, false},
        {"DisableD3D stays", 0x1F, {{"DisableD3D", 1}}, 2, kD3D, kDDraw, false},
        {"PCI only: no DMA copy, no AGP memory", 0x1, {}, 2, kDmaCopy | kAgpDfb | kAgpTexture, kDDraw | kD3D, false},
        {"nothing the engine uses passed", 0x1C, {}, 4, 0x4000BEFF, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetDword("RequestedBusCaps", 0x1F);
        for (const auto& [name, value] : c.registry) SetDword(name, value);
        ASSERT_EQ(Load(), 0u);
        kvl::BusCaps caps{};
        caps.size = 96;
        caps.flags = 3;
        caps.pending = 1;
        caps.bits = c.passed;
        auto r = Ioctl(kvl::IOCTL_KVL_SET_BUS_CAPS, &caps, 96, 4);
        ASSERT_EQ(r.status, 0u);
        EXPECT_EQ(Word(r.bytes, 0), c.answer);
        // The result is sent once, but both instances must show the released switches.
        for (size_t instance : {0u, 1u}) {
            SCOPED_TRACE(instance);
            auto flags = Ioctl(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, 0, 16, instance);
            uint32_t word1 = Word(flags.bytes, 0);
            EXPECT_EQ(word1 & c.word1Set, c.word1Set);
            EXPECT_EQ(word1 & c.word1Clear, 0u);
            EXPECT_EQ((Word(flags.bytes, 12) & 0x1000u) != 0, c.openGl);
        }
        // Running the fixture by hand gives each case its own load. The closing SetUp leaves the
        // fixture ready for the TearDown the test framework runs after the body.
        TearDown();
        // A DisableD3D of 1 left in the registry would set the bit that the PCI-only case expects
        // clear.
        for (const auto& [name, value] : c.registry) SetDword(name, 0);
        SetUp();
    }
}

TEST_F(MiniportTest, FeatureFlagWordsFollowTheOutputSize) {
    ASSERT_EQ(Load(), 0u);
    // The answer is cut to the words that fit and stops at four: 8 bytes out give 8, 20 give 16.
    for (uint32_t out : {4u, 8u, 12u, 16u, 20u}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, 0, out).information, std::min(out, 16u));
    }
}

TEST_F(MiniportTest, RqmOptionRecordsCarryPresenceAndType) {
    std::vector<uint8_t> longString(100);
    for (size_t i = 0; i < longString.size(); ++i) longString[i] = static_cast<uint8_t>('a' + i % 26);
    SetBinary("DbgRingDumpLocation", longString);
    SetDword("DRM_timeout", 7000);
    SetBinary("WmRptrWriteBackSize", {1, 2, 3});
    ASSERT_EQ(Load(), 0u);
    struct Case {
        uint32_t index, present, value, type;
    };
    // Record 38 reads as not present with value 0 although its text is returned, so for type 2 the
    // presence word does not tell whether a string was set.
    const Case cases[] = {{38, 0, 0, 2}, {51, 1, 7000, 1}, {23, 0, 0, 1}, {13, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_RQM_OPTION, &c.index, 4, 92);
        ASSERT_EQ(r.status, 0u);
        EXPECT_EQ(r.information, 92u);
        EXPECT_EQ(Word(r.bytes, 80), c.present);
        EXPECT_EQ(Word(r.bytes, 84), c.value);
        EXPECT_EQ(Word(r.bytes, 88), c.type);
    }
    uint32_t index = 38;
    auto s = Ioctl(kvl::IOCTL_KVL_QUERY_RQM_OPTION, &index, 4, 92);
    // The text field takes 80 of the 100 bytes and has no terminator, since the presence word
    // starts right at offset 80. A reader must stop by length.
    EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.begin() + 80, longString.begin()));
    // 0xFFFFFFFF would be -1 to a signed comparison and slip under an upper limit, so it is tried
    // beside 53.
    for (uint32_t bad : {53u, 0xFFFFFFFFu}) {
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_RQM_OPTION, &bad, 4, 92);
        EXPECT_EQ(r.status, 87u);
        EXPECT_EQ(r.information, 0u);
    }
}

TEST_F(MiniportTest, DynamicModeIsClamped) {
    struct Case {
        uint32_t value, expected;
    };
    // The limits are 0 and 5, with the value taken as signed: 9 comes down to 5, while 0xFFFFFFFF
    // counts as -1 and comes up to 0.
    for (Case c : {Case{9, 5}, Case{0xFFFFFFFF, 0}, Case{3, 3}}) {
        SCOPED_TRACE(c.value);
        vp::Unload();
        SetDword("WmDynamicMode", c.value);
        ASSERT_EQ(Load(), 0u);
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_WM_OPTIONS, 0, 28);
        EXPECT_EQ(Word(r.bytes, 16), c.expected);
    }
}

}  // namespace
}  // namespace hlxqm::testing
