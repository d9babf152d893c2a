// The board identity the display driver reads through the miniport.
#include "include/kvl_ioctl.h"
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

TEST_F(MiniportTest, PciIdsCarryTheBridgesBusStateSubsystemAndClocks) {
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_PCI_IDS, 0, 23).status, 122u);
    vp::IoctlResult r = Ioctl(kvl::IOCTL_KVL_QUERY_PCI_IDS, 0, 32);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 24u);
    kvl::PciIdRecord ids{};
    ASSERT_GE(r.bytes.size(), sizeof ids);
    std::memcpy(&ids, r.bytes.data(), sizeof ids);
    const FixedPart& f = Extension()->f;
    // The default board sits behind a host bridge and an AGP bridge.
    EXPECT_EQ(ids.hostVendor, 0x8086u);
    EXPECT_EQ(ids.hostDevice, 0x2550u);
    EXPECT_EQ(ids.agpVendor, 0x8086u);
    EXPECT_EQ(ids.agpDevice, 0x2552u);
    EXPECT_EQ(ids.busState, f.busCaps.state);
    EXPECT_EQ(ids.reserved, 0u);
    EXPECT_EQ(ids.subsystemId, f.subSystemId);
    EXPECT_EQ(ids.subsystemVendor, f.subVendorId);
    EXPECT_EQ(ids.agpWord20, f.memoryClock);
    EXPECT_EQ(ids.agpWord22, f.engineClock);
    EXPECT_NE(ids.agpWord20, 0u);
}

}  // namespace
}  // namespace hlxqm::testing
