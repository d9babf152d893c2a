// The board's TV encoder core: the loads its DAC comparators report under
// the detect pattern, and the timing-code memory the encoder reads its
// line and frame codes from.
#include <gtest/gtest.h>

#include "platform/board/board.h"
#include "platform/machine/config.h"

namespace {

using namespace platform::board;

// Encoder registers as dwords of the register file.
constexpr uint32_t kDacControl = 547, kCodeOut = 528, kCodeIn = 529, kCodeCommand = 530;

BoardConfig WithTv(uint32_t fitted, uint32_t attached, uint32_t connectors) {
    return BoardBuilder()
        .with([&](BoardConfig& c) {
            c.outputsFitted = fitted;
            c.outputsAttached = attached;
            c.tvConnectors = connectors;
        })
        .config();
}

TEST(BoardTv, TheDacReportsItsLoadsOnlyUnderTheDetectPattern) {
    struct Case {
        const char* what;
        uint32_t fitted, attached, connectors;
        uint32_t sensed;  // bits 31 and 30 under the pattern
    };
    const Case kCases[] = {
        {"nothing attached", 0x0D, 0x09, 0, 0},
        {"a TV attached loads the composite output", 0x0D, 0x0D, 0, 0x80000000},
        {"S-video", 0x0D, 0x09, 2, 0x40000000},
        {"both", 0x0D, 0x09, 3, 0xC0000000},
        {"no TV output fitted", 0x09, 0x09, 3, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        Board b(WithTv(k.fitted, k.attached, k.connectors));
        ASSERT_TRUE(b.ok());
        for (uint32_t pattern : {0x680200u, 0x680100u}) {
            b.writeRegister(kDacControl, pattern | 0x13);
            EXPECT_EQ(b.readRegister(kDacControl) & 0xC0000000u, k.sensed);
        }
        // Without the sense bits, or with another pattern, the comparators read 0.
        b.writeRegister(kDacControl, 0x680200);
        EXPECT_EQ(b.readRegister(kDacControl) & 0xC0000000u, 0u);
        b.writeRegister(kDacControl, 0x780213);
        EXPECT_EQ(b.readRegister(kDacControl) & 0xC0000000u, 0u);
    }
}

TEST(BoardTv, TheTimingCodeMemoryReadsBackWhatWasWritten) {
    Board b(BoardBuilder().config());
    ASSERT_TRUE(b.ok());
    for (uint32_t address : {0u, 257u, 511u}) {
        b.writeRegister(kCodeIn, 0xF0000000u | address * 3);
        b.writeRegister(kCodeCommand, address);
        b.writeRegister(kCodeCommand, address | 0x4000);
        EXPECT_EQ(b.readRegister(kCodeCommand) & 0x8000u, 0x8000u);  // written
        b.writeRegister(kCodeCommand, 0);
    }
    for (uint32_t address : {0u, 257u, 511u}) {
        b.writeRegister(kCodeCommand, address);
        b.writeRegister(kCodeCommand, address | 0x1000);
        EXPECT_EQ(b.readRegister(kCodeCommand) & 0x2000u, 0x2000u);  // read done
        // The memory keeps 28 bits.
        EXPECT_EQ(b.readRegister(kCodeOut), address * 3) << address;
        b.writeRegister(kCodeCommand, 0);
    }
}

TEST(BoardTv, TheMachineConfigurationNamesTheTvLoads) {
    struct Case {
        const char* value;
        uint32_t loads;
    };
    const Case kCases[] = {{"none", 0}, {"composite", 1}, {"S-Video", 2}, {"both", 3}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.value);
        platform::MachineConfig c;
        std::string error;
        ASSERT_TRUE(platform::ParseMachineConfig(std::string("[machine]\ntv = ") + k.value + "\n", "m.cfg", &c, &error))
            << error;
        EXPECT_EQ(c.tvConnectors, k.loads);
    }
}

}  // namespace
