// The palette, power, TV-output, gamma and overlay TV-setting requests as
// the miniport passes them to the layer.
#include <vector>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Gives each test the loaded driver's VSL script through vsl_, to steer its answers and read what
// reached it. The script is copied after Load and written back in TearDown, so one test's forced
// failures and logged calls do not carry over to the next.
class DisplayRequestsTest : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        vsl_ = hooks_->vsl;
        saved_ = *vsl_;
    }
    void TearDown() override {
        *vsl_ = saved_;
        // Comes after the write through vsl_, which needs the driver the base fixture set up.
        MiniportTest::TearDown();
    }
    VslScript* vsl_ = nullptr;
    VslScript saved_;
};

TEST_F(DisplayRequestsTest, ColourRegistersCarryTheirEntriesAndNoMore) {
    // The input is a 16-bit count, a 16-bit first index and then 4 bytes per entry, so a full
    // palette takes 4 + 256 * 4 = 1028 bytes.
    std::vector<uint8_t> clut(4 + 256 * 4, 0);
    uint16_t count = 3, first = 10;
    std::memcpy(clut.data(), &count, 2);
    std::memcpy(clut.data() + 2, &first, 2);
    for (uint32_t i = 0; i < 12; ++i) clut[4 + i] = static_cast<uint8_t>(0x40 + i);
    // Three entries need 4 + 3 * 4 = 16 bytes, exactly the length passed.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), 16, 0).status, 0u);
    ASSERT_EQ(vsl_->paletteCalls.size(), 1u);
    const auto& call = vsl_->paletteCalls[0];
    EXPECT_EQ(call.first, 10u);
    EXPECT_EQ(call.count, 3u);
    EXPECT_EQ(call.instance, 0u);
    EXPECT_EQ(call.entries[0], 0x40u);
    EXPECT_EQ(call.entries[11], 0x4Bu);

    // A count whose entries the input does not hold, or a range past 256, is
    // short of its entries.
    count = 4;
    std::memcpy(clut.data(), &count, 2);
    // Four entries would need 20 bytes and only 16 are given: 122 is the Win32 code for an
    // insufficient buffer.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), 16, 0).status, 122u);
    count = 8;
    first = 250;
    std::memcpy(clut.data(), &count, 2);
    std::memcpy(clut.data() + 2, &first, 2);
    // All 1028 bytes are passed, so length is not the problem here: 250 + 8 = 258 runs past the
    // 256 entries.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), 1028, 0).status, 122u);
    EXPECT_EQ(vsl_->paletteCalls.size(), 1u) << "VSL never saw a refused request";
    first = 248;
    std::memcpy(clut.data() + 2, &first, 2);
    // 248 + 8 = 256 ends exactly at the limit and is accepted.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), 1028, 0).status, 0u) << "the last entry";
    vsl_->paletteFails = true;
    // A failure inside VSL comes back as 87, invalid parameter, which tells it apart from the 122
    // of a badly sized request.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), 1028, 0).status, 87u);
    // Seven bytes hold the header but no whole entry. The script is still set to fail, so 122
    // instead of 87 shows the length is checked before VSL is asked.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut.data(), 7, 0).status, 122u);
}

TEST_F(DisplayRequestsTest, PowerStateReadsBackWhatWasSet) {
    uint32_t standby = 2;
    ASSERT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &standby, 4, 0).status, 0u);
    auto r = Ioctl(kvl::IOCTL_VIDEO_GET_POWER_MANAGEMENT, 0, 4);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(Word(r.bytes, 0), 2u);
    // The state is one 4-byte word, and a smaller output buffer is refused.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_GET_POWER_MANAGEMENT, 0, 3).status, 122u);
}

TEST_F(DisplayRequestsTest, VideoParametersAnswerInPlace) {
    std::vector<uint8_t> record(356, 0);
    vsl_->videoParametersFlags = 1;
    // The same 356-byte size serves as input and output; the script's flags come back inside the
    // returned record.
    auto r = Ioctl(kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, record.data(), 356, 356);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 356u);
    EXPECT_EQ(Word(r.bytes, 24), 1u);  // dwFlags
    // A negative result from VSL becomes status 87 with no bytes reported.
    vsl_->videoParametersResult = -1;
    r = Ioctl(kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, record.data(), 356, 356);
    EXPECT_EQ(r.status, 87u);
    EXPECT_EQ(r.information, 0u);
    // The script still answers -1, so 122 shows that the short input is turned away before the
    // call.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, record.data(), 355, 356).status, 122u);
}

TEST_F(DisplayRequestsTest, GammaTablesAndGameGamma) {
    std::vector<uint8_t> table(2048);
    // The product is cut to a byte, so neighbouring bytes differ and a shifted or partly copied
    // table would not compare equal.
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_SET_GAMMA_TABLE, table.data(), 2048, 0).status, 0u);
    EXPECT_EQ(vsl_->gammaTable[0], table);
    auto back = Ioctl(kvl::IOCTL_KVL_VSL_GET_GAMMA_TABLE, 0, 2048);
    EXPECT_EQ(back.status, 0u);
    EXPECT_EQ(back.information, 2048u);
    // Only the 2048 bytes reported are compared, whatever the size of the returned buffer.
    EXPECT_EQ(std::vector<uint8_t>(back.bytes.begin(), back.bytes.begin() + 2048), table);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_GAMMA_TABLE, table.data(), 2047, 0).status, 122u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_GET_GAMMA_TABLE, 0, 2047).status, 122u);

    uint32_t on = 1;
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_SET_GAME_GAMMA, &on, 4, 0).status, 0u);
    auto q = Ioctl(kvl::IOCTL_KVL_QUERY_GAME_GAMMA, 0, 4);
    EXPECT_EQ(q.status, 0u);
    EXPECT_EQ(q.information, 4u);
    EXPECT_EQ(Word(q.bytes, 0), 1u);
    EXPECT_EQ(vsl_->gameGammaCalls, (std::vector<uint32_t>{1}));
    // Every gamma request named this head's driver instance.
    for (uint32_t instance : vsl_->gammaInstances) EXPECT_EQ(instance, Extension()->f.controllerIndex);

    // Reading the table back depends on the system version: at 0x500 the request ends with status
    // 1. The version is set back to kOsXp right after the check.
    hooks_->driver->osVersion = 0x500;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_GET_GAMMA_TABLE, 0, 2048).status, 1u);
    hooks_->driver->osVersion = kOsXp;
}

TEST_F(DisplayRequestsTest, OverlayTvSettingsKeepTheirValues) {
    // Filled with 0xEE so that the zeros expected at offsets 8 and 20 can only come from the
    // reply, not from the input.
    std::vector<uint8_t> out(32, 0xEE);
    auto r = Ioctl(kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, out.data(), 32, 32);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 32u);
    EXPECT_EQ(Word(r.bytes, 0), 32u);
    EXPECT_EQ(Word(r.bytes, 8), 0u);    // no cinema mode saved
    EXPECT_EQ(Word(r.bytes, 16), 17u);  // the default saved settings
    EXPECT_EQ(Word(r.bytes, 20), 0u);

    // Word 0 is the structure's size, and words 2, 4 and 5 are the values read back below at byte
    // offsets 8, 16 and 20.
    uint32_t set[8] = {32, 0, 3, 0, 9, 0x55, 0, 0};
    r = Ioctl(kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, set, 32, 32);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 32u);
    // The cinema mode is stored under the device's registry key, where the first query found
    // nothing.
    auto cinema = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "OvlCinemaMode");
    ASSERT_TRUE(cinema.has_value());
    EXPECT_EQ(Word(cinema->data, 0), 3u);
    r = Ioctl(kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, out.data(), 32, 32);
    EXPECT_EQ(Word(r.bytes, 8), 3u);
    EXPECT_EQ(Word(r.bytes, 16), 9u);
    EXPECT_EQ(Word(r.bytes, 20), 0x55u);
    // A set without room for the reply claims none.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, set, 24, 0).information, 0u);
    // The reply is 32 bytes, so an output buffer of 31 is refused.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, out.data(), 32, 31).status, 122u);
}

}  // namespace
}  // namespace hlxqm::testing
