// Services the miniport's libraries call back into.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// The buffer is filled with 0x7F first, so a zero found later must have been written by the call.
// Four digits plus 252 zeros account for all 256 bytes.
TEST_F(MiniportTest, DefaultInstanceNameIsZeroPadded) {
    ASSERT_EQ(Load(), 0u);
    char buffer[256];
    std::memset(buffer, 0x7F, sizeof(buffer));
    hooks_->copyDefaultInstanceName(&Extension()->f.cells[0], buffer);
    EXPECT_EQ(std::string(buffer, 4), "0000");
    EXPECT_EQ(std::count(buffer + 4, buffer + 256, 0), 252);
}

TEST_F(MiniportTest, CmosWriteTouchesOneByteOfTheSimulatedCmos) {
    ASSERT_EQ(Load(), 0u);
    std::vector<uint8_t> before(vp::CmosBytes(), vp::CmosBytes() + 256);
    // The value is wider than a byte on purpose: of 0x105 the low eight bits, 5, are stored, and
    // the hook answers 1 for success.
    EXPECT_EQ(hooks_->writeCmosByte(&Extension()->f.cells[0], 0x40, 0x105), 1u);
    std::vector<uint8_t> after(vp::CmosBytes(), vp::CmosBytes() + 256);
    EXPECT_EQ(after[0x40], 5u);
    // Putting the old byte back into the copy lets one comparison cover the other 255 bytes.
    after[0x40] = before[0x40];
    EXPECT_EQ(before, after);
    // Offsets run from 0 to 255, so 256 is the first one refused, with 0.
    EXPECT_EQ(hooks_->writeCmosByte(&Extension()->f.cells[0], 256, 1), 0u);
}

TEST_F(MiniportTest, DisabledDisplaysLeaveTheEnableList) {
    // Both values must be in the device key before Load, since the display list is examined as the
    // load left it. With the two disabled, the first entry remaining is the third enable routine.
    SetDword("DisableCRT", 1);
    SetDword("DisableLCD", 1);
    ASSERT_EQ(Load(), 0u);
    const auto& list = hooks_->vsl->displayList;
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], hooks_->displayEnables[2]);  // TvEnable
}

// A 32-byte value against a 16-byte buffer: the hook answers 0 and changes neither buffer nor
// size. The read request in registry_bios_test.cpp differs, as it leaves the first bytes of a
// value that is too long.
TEST_F(MiniportTest, TooLongRegistryValueLeavesBufferAndSize) {
    SetBinary("VSLLongValue", std::vector<uint8_t>(32, 0xAB));
    ASSERT_EQ(Load(), 0u);
    uint8_t buffer[16];
    std::memset(buffer, 0x11, sizeof(buffer));
    uint32_t size = sizeof(buffer);
    EXPECT_EQ(hooks_->readRegistryValue(&Extension()->f.cells[0], "VSLLongValue", buffer, &size), 0u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::count(buffer, buffer + 16, 0x11), 16);
    // A name of 128 characters is refused here as well, one more than the 127 the write request
    // accepts.
    std::string longName(128, 'N');
    EXPECT_EQ(hooks_->readRegistryValue(&Extension()->f.cells[0], longName.c_str(), buffer, &size), 0u);
}

TEST_F(MiniportTest, VideoBiosCallRestoresRegister837) {
    // The simulated call is made to disturb register 837. Without that, the 0x1234 written below
    // would survive whether or not the hook put it back.
    vp::Settings().int10Overwrites837 = true;
    ASSERT_EQ(Load(), 0u);
    board_->writeRegister(837, 0x1234);
    VIDEO_X86_BIOS_ARGUMENTS args{0xA08B, 0x8000, 0, 0, 0, 0, 0};
    EXPECT_EQ(hooks_->callVideoBios(&Extension()->f.cells[0], &args), 1u);
    EXPECT_EQ(board_->readRegister(837), 0x1234u);

    // The first board has to be unloaded before another is loaded. Without legacy decoding the
    // same arguments now get 0 instead of 1.
    vp::Unload();
    ASSERT_EQ(Load(platform::board::BoardBuilder().noLegacyDecoding().config()), 0u);
    EXPECT_EQ(hooks_->callVideoBios(&Extension()->f.cells[0], &args), 0u);
}

TEST_F(MiniportTest, BusConfigReadsOutsideTheSpaceAreRefused) {
    ASSERT_EQ(Load(), 0u);
    // Larger than the 257 bytes of the longest request, so even a read that was wrongly let
    // through would stay inside it.
    uint8_t buffer[300];
    uint32_t count = 0;
    struct Case {
        uint32_t offset, length, result;
    };
    // Here 1 means refused and 0 means done, the reverse of the hooks above. The space is 256
    // bytes: 257 is too long from offset 0, and 200 + 64 = 264 ends beyond it although both
    // numbers are in range alone.
    for (Case c : {Case{0, 0, 1}, Case{0, 257, 1}, Case{200, 64, 1}, Case{0, 4, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
        EXPECT_EQ(hooks_->readBusConfig(Extension(), 0, 0, c.offset, buffer, c.length, &count), c.result);
    }
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

// VSL's real-mode calls borrow 32 bytes of VGA memory; only a board that
// decodes the VGA ranges has any, and the test leaves its contents alone.
TEST_F(MiniportTest, VgaScratchWindowOnlyWithLegacyDecoding) {
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy);
        auto config = DefaultBoard();
        config.legacyDecoding = legacy;
        ASSERT_EQ(Load(config), 0u);
        uint8_t* vga = board_->vgaMemory();
        // The largest product is 31 * 7 = 217, so all 32 bytes differ and a shifted or partly
        // restored window would show.
        for (uint32_t i = 0; i < 32; ++i) vga[0x1A000 + i] = static_cast<uint8_t>(i * 7);
        AdapterResourceRecord r{};
        hooks_->getAdapterResourceInfo(&Extension()->f.cells[0], &r);
        if (legacy) {
            EXPECT_EQ(r.vgaScratch, Extension()->f.vgaMapped + 0x1A000);
            // Segment 0xBA00 is address 0xBA000, which is the VGA base 0xA0000 plus the offset
            // 0x1A000 used above.
            EXPECT_EQ(r.vgaScratchSegment, 0xBA00u);
            // The graphics controller was left in linear plane addressing.
            EXPECT_EQ(board_->readPort(0x3CE, 1), 8u);
            // Index 8, still selected in port 0x3CE, is the bit mask register; 0xFF lets all eight
            // bits of a byte be written.
            EXPECT_EQ(board_->readPort(0x3CF, 1), 0xFFu);
        } else {
            EXPECT_EQ(r.vgaScratch, nullptr);
            EXPECT_EQ(r.vgaScratchSegment, 0u);
        }
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(vga[0x1A000 + i], static_cast<uint8_t>(i * 7)) << i;
        // Each pass needs a fresh fixture, so it is rebuilt by hand. The SetUp after the last pass
        // gives the framework's own TearDown something to take down.
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

// VSL's settings go to the device key one by one until VSL has none left; a
// record whose length overruns its data is skipped, the rest still saved.
TEST_F(MiniportTest, VslSettingsAreSavedToTheDeviceKey) {
    ASSERT_EQ(Load(), 0u);
    // The overlong record stands in the middle, so that VslLast being saved proves the loop went
    // on after skipping it.
    hooks_->vsl->settings = {{"VslCrtTiming", {1, 2, 3, 4}},
                             {"VslOverlong", std::vector<uint8_t>(1025, 0xEE)},
                             {"VslLast", {9}}};
    // Load may have written to the registry too; clearing the record leaves just the names saved
    // by the call below, and their order is compared as well.
    vp::Record().registryWrites.clear();
    hooks_->saveVslSettings(Extension());
    EXPECT_EQ(vp::Record().registryWrites, (std::vector<std::string>{"VslCrtTiming", "VslLast"}));
    auto timing = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslCrtTiming");
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslOverlong").has_value());
    auto last = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslLast");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->data, (std::vector<uint8_t>{9}));
}

}  // namespace
}  // namespace hlxqm::testing
