// Option tables, RQM options and the bus-capability protocol.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

TEST_F(MiniportTest, UntestedBusCapsAreHeldBackAndAccelerationOff) {
    SetDword("RequestedBusCaps", 0x1F);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Extension()->f.hostBridgeVendor, 0x8086u);
    EXPECT_EQ(Extension()->f.hostBridgeDevice, 0x2550u);
    auto caps = Ioctl(kvl::IOCTL_KVL_QUERY_BUS_CAPS, 0, 96);
    ASSERT_EQ(caps.status, 0u);
    EXPECT_EQ(caps.information, 96u);
    EXPECT_EQ(Word(caps.bytes, 0), 96u);
    EXPECT_EQ(Word(caps.bytes, 4), 3u);
    EXPECT_EQ(Word(caps.bytes, 8), 1u);
    EXPECT_EQ(Word(caps.bytes, 12), 0x1Fu);
    auto flags = Ioctl(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, 0, 16);
    EXPECT_EQ(flags.information, 16u);
    EXPECT_EQ(Word(flags.bytes, 0) & 0x4000BEFFu, 0x4000BEFFu);
    EXPECT_TRUE(Word(flags.bytes, 12) & 0x1000u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_BUS_CAPS, 0, 95).status, 87u);
}

TEST_F(MiniportTest, SetBusCapsWithNothingPendingChangesNothing) {
    ASSERT_EQ(Load(), 0u);
    std::vector<uint8_t> in(96, 0x77);
    auto r = Ioctl(kvl::IOCTL_KVL_SET_BUS_CAPS, in.data(), 96, 4);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 0u);
    EXPECT_EQ(Word(r.bytes, 0), 0x77777777u);
}

TEST_F(MiniportTest, FeatureFlagWordsFollowTheOutputSize) {
    ASSERT_EQ(Load(), 0u);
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
    EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.begin() + 80, longString.begin()));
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
