// The chip features detection gives each family and device. Only the four
// supported devices pass the supported-device check, so the other rows are
// reached through the test build's hook on the detection step itself, with
// the loaded instance's extension dressed as each chip.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// The AdapterFlags bits these cases look at, as the board's documentation
// gives them.
constexpr uint32_t kAgp = 0x2, kNotLt41Group = 0x400, kTwoControllers = 0x800, kSetA = 0x1000,
                   kLt41Group = 0x2000, kBoardB = 0x10000, kWithTwoControllers = 0x200000, kBoardA = 0x400000;
// Detection's result is cut down to these bits before the comparison, so other flags cannot fail a
// row. A constant added above must join this mask too, or the rows will not check it.
constexpr uint32_t kLooked = kAgp | kNotLt41Group | kTwoControllers | kSetA | kLt41Group | kBoardB |
                             kWithTwoControllers | kBoardA;

struct FeatureCase {
    const char* what;
    uint32_t family;
    uint16_t device;
    uint8_t revision;
    bool fullAdapterInitOff;
    uint32_t register10;
    bool agp;
    // The complete expected set within kLooked: a bit left out here must come back clear, not just
    // go unchecked.
    uint32_t flags;
};

TEST_F(MiniportTest, ChipFeaturesFollowFamilyDeviceRevisionAndStraps) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_NE(hooks_, nullptr);
    constexpr uint32_t IX1 = 22, LT44 = 23, LT40 = 5, KT51 = 8, KT52 = 47, PZ3 = 48, MT61 = 44;
    constexpr uint32_t kTwo = kTwoControllers | kWithTwoControllers;
    constexpr uint32_t kBit13 = 1u << 13;
    // Neighbouring rows mostly change one input to pin down a condition. PZ3 gets kSetA with strap
    // bit 13 set but not with ~kBit13, where every other bit is set, and MT61 at revision 0x80
    // gets it for device 0x6B21 but not for 0x6A31.
    const FeatureCase cases[] = {
        {"IX1 device 0x6F16", IX1, 0x6F16, 0, true, 0, false, kLt41Group | kTwo | kBoardA | kBoardB},
        {"LT44 device 0x6F17", LT44, 0x6F17, 0, true, 0, false, kLt41Group | kTwo | kBoardA | kBoardB},
        {"IX1 device 0x6F07", IX1, 0x6F07, 0, true, 0, false, kLt41Group | kTwo | kBoardA},
        {"IX1 other device", IX1, 0x6F10, 0, true, 0, false, kLt41Group | kTwo},
        {"0x6F16 outside IX1 and LT44", KT51, 0x6F16, 0, true, 0, false, kNotLt41Group | kTwo},
        {"0x6E58 with full adapter init", LT40, 0x6E58, 0, false, 0, false, kNotLt41Group | kSetA},
        {"0x6E58 without full adapter init", LT40, 0x6E58, 0, true, 0, false, kNotLt41Group},
        {"KT52 strap bit 13", KT52, 0x7D10, 0, true, kBit13, false, kNotLt41Group | kTwo | kSetA},
        {"PZ3 strap bit 13", PZ3, 0x7D18, 0, true, kBit13 | 0x1, true, kAgp | kNotLt41Group | kTwo | kSetA},
        {"PZ3 without the strap", PZ3, 0x7D18, 0, true, ~kBit13, false, kNotLt41Group | kTwo},
        {"KT51 ignores the strap", KT51, 0x7D10, 0, true, kBit13, false, kNotLt41Group | kTwo},
        {"MT61 0x6B21 revision 0x80", MT61, 0x6B21, 0x80, true, 0, false, kNotLt41Group | kTwo | kSetA},
        {"MT61 0x6A31 revision 0x80", MT61, 0x6A31, 0x80, true, 0, false, kNotLt41Group | kTwo},
        {"MT61 0x6A21 revision 0x7F", MT61, 0x6A21, 0x7F, true, 0, false, kNotLt41Group | kTwo},
    };
    HwDeviceExtension* e = Extension();
    // The rows overwrite the identity of the live, loaded instance, so its fixed part and register
    // 10 are put back after the loop. The loop uses EXPECT, not ASSERT, because a fatal failure
    // would return before the restore.
    const FixedPart saved = e->f;
    const uint32_t savedRegister10 = board_->peekRegister(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e->f.chipFamily = c.family;
        e->f.deviceId = c.device;
        e->f.revision = c.revision;
        // A reference into the live flag word: only this one bit changes, and it is written both
        // ways because the previous row's setting carries over.
        uint32_t& word = e->f.featureFlags[ff::DisableFullAdapterInit.word];
        word = c.fullAdapterInitOff ? word | ff::DisableFullAdapterInit.mask : word & ~ff::DisableFullAdapterInit.mask;
        board_->pokeRegister(10, c.register10);
        // The PZ3 row with AGP and strap bit 13 expects 0x2 | 0x400 | 0x800 | 0x1000 | 0x200000 =
        // 0x201C02.
        EXPECT_EQ(hooks_->detectChipFeatures(e, c.agp) & kLooked, c.flags);
    }
    e->f = saved;
    board_->pokeRegister(10, savedRegister10);
}

TEST_F(MiniportTest, EveryValidatedAdapterIsCounted) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_NE(hooks_, nullptr);
    EXPECT_EQ(hooks_->driver->adapterCount, vp::Instances().size());
}

}  // namespace
}  // namespace hlxqm::testing
