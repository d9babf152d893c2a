// The bus-capability result the miniport keeps across starts: written as
// the port writes every value (binary), read back by size, not by type.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

TEST_F(MiniportTest, PassedBusCapsAreWrittenAsFourBytes) {
    SetDword("RequestedBusCaps", 0x1F);
    ASSERT_EQ(Load(), 0u);
    kvl::BusCaps caps{};
    caps.size = sizeof(caps);
    caps.flags = 3;
    caps.pending = 1;
    caps.bits = 0x1F;
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_SET_BUS_CAPS, &caps, 96, 4).status, 0u);
    auto value = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "RequestedBusCaps");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(value->data, (std::vector<uint8_t>{0x1F, 0, 0, 0}));
    // The next start takes the value back: nothing is tested yet, so all five are pending again.
    vp::Unload();
    ASSERT_EQ(Load(), 0u);
    auto query = Ioctl(kvl::IOCTL_KVL_QUERY_BUS_CAPS, 0, 96);
    EXPECT_EQ(Word(query.bytes, 8), 1u);
    EXPECT_EQ(Word(query.bytes, 12), 0x1Fu);
}

// A value counts when it has exactly four bytes, whatever its type.
TEST_F(MiniportTest, RequestedBusCapsAreReadByTheirSize) {
    struct Case {
        const char* what;
        std::vector<uint8_t> binary;  // empty: a DWORD value of 0x1F
        uint32_t pending;
    };
    const Case cases[] = {
        {"a DWORD", {}, 0x1F},
        {"four binary bytes", {0x1F, 0, 0, 0}, 0x1F},
        {"eight binary bytes: absent", {0x1F, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"two binary bytes: absent", {0x1F, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.binary.empty()) SetDword("RequestedBusCaps", 0x1F);
        else SetBinary("RequestedBusCaps", c.binary);
        ASSERT_EQ(Load(), 0u);
        EXPECT_EQ(Word(Ioctl(kvl::IOCTL_KVL_QUERY_BUS_CAPS, 0, 96).bytes, 12), c.pending);
        TearDown();
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "RequestedBusCaps");
        SetUp();
    }
}

}  // namespace
}  // namespace hlxqm::testing
