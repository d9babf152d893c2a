/*
 * Checks what the adapter queries make of the display driver's escape replies. A fake driver
 * answers the escapes and logs them: a test sets a status, an override or a field in it, runs a
 * query on the screen DC, and compares the returned description or the logged calls. Values under
 * the adapter's private registry key take part too, since they can force the chip generation. The
 * log grows within a test, so checks of the last call depend on what ran before.
 */
#include <gtest/gtest.h>

#include "opengl/shell/adapter.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/registry/registry.h"

namespace {

using hlxtest::EscapeCall;
using hlxtest::ShellTest;

class AdapterInfo : public ShellTest {
protected:
    AdapterInfo() {
        screen_ = GetDC(0);
        // The display driver takes only the 96-byte display description.
        fake().setOverride(kDsDisplayDescription, [](const EscapeCall&, void*, int size) -> std::optional<int> {
            // The 192-byte attempt gets the bad-size status, which makes the query ask again with
            // 96; an empty optional leaves that second call to the fake's usual reply.
            if (size != 96) return static_cast<int>(kDsReplyBadSize);
            return std::nullopt;
        });
    }
    ~AdapterInfo() override { ReleaseDC(0, screen_); }
    std::string privateKey() { return fake().registryPath + "\\OpenGL\\Private"; }
    HDC screen_;
};

TEST_F(AdapterInfo, QueriesInOrderWithTheirReplySizes) {
    AdapterDescription d{};
    ASSERT_TRUE(icdQueryAdapterInfo(screen_, &d));
    struct Step {
        uint32_t function;
        uint32_t index;
        int replyBytes;
    };
    // The first two rows are one question asked twice: 192 bytes, refused by the fixture's rule,
    // then 96.
    const Step expected[] = {
        {kDsDisplayDescription, 0, 192}, {kDsDisplayDescription, 0, 96}, {kDsBoardDescription, 0, 64},
        {kDsCapabilityDescription, 0, 88}, {kDlControllerDisplayInfo, 0, 76}, {kDlControllerDisplayInfo, 1, 76},
        {kDlDeviceInformation, 0, 80},
    };
    auto calls = fake().calls();
    ASSERT_GE(calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].function, expected[i].function);
        EXPECT_EQ(calls[i].header().size, 16u);
        EXPECT_EQ(calls[i].header().index, expected[i].index);
        EXPECT_EQ(calls[i].outputSize, expected[i].replyBytes);
    }
    EXPECT_EQ(d.deviceIdentity, 0x6B21u);
    EXPECT_EQ(d.generation, 3);
    EXPECT_EQ(d.videoMemorySize, 128u << 20);
    EXPECT_EQ(d.boardValue, 1u);
    EXPECT_EQ(d.ddrMemory, 1);
    EXPECT_EQ(d.screenWidth, 1280u);
    EXPECT_EQ(d.bytesPerPixel, 4u);
    EXPECT_EQ(d.boardValueA, 0x11u);
    EXPECT_EQ(d.boardValueB, 0x22u);
    EXPECT_EQ(d.extraCapA, 1);
    EXPECT_EQ(d.extraCapB, 1);
    EXPECT_EQ(d.extraCapC, 1);
    EXPECT_EQ(d.serviceCapable, 1);
    EXPECT_EQ(d.singleDisplay, 1);
}

TEST_F(AdapterInfo, FailedDeviceInformationLeavesBoardValuesZero) {
    fake().setStatus(kDlDeviceInformation, 2);
    AdapterDescription d{};
    // Non-zero values beforehand show that the query itself clears both fields when the device
    // information is refused, while still succeeding as a whole.
    d.boardValueA = d.boardValueB = 0xDEAD;
    EXPECT_TRUE(icdQueryAdapterInfo(screen_, &d));
    EXPECT_EQ(d.boardValueA, 0u);
    EXPECT_EQ(d.boardValueB, 0u);
}

// Any refusal but "reply size not accepted", and a failed handshake, fail the description.
TEST_F(AdapterInfo, RefusalsFailTheDescription) {
    struct Case {
        uint32_t function;
        uint32_t status;
    };
    const Case cases[] = {
        {kDsDisplayDescription, 3}, {kDsBoardDescription, 1}, {kDsCapabilityDescription, 6}, {kQsSupportQuery, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.function);
        // Removes the constructor's size rule, so that a bad-size reply cannot mix with the status
        // under test.
        fake().clearOverrides();
        fake().setStatus(c.function, c.status);
        AdapterDescription d{};
        EXPECT_FALSE(icdQueryAdapterInfo(screen_, &d));
    }
}

TEST_F(AdapterInfo, SingleDisplayNeedsOneControllerForTheWholeDesktop) {
    struct Case {
        uint32_t width0, state0, state1;
        int32_t single;
    };
    // The desktop is 1280 wide. One controller of that width gives 1; at 640 it covers half the
    // width and gives 0, and a second controller in state 1 gives 0 even though the first spans
    // the desktop.
    const Case cases[] = {{1280, 1, 0, 1}, {640, 1, 0, 0}, {1280, 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width0);
        fake().controllerWidth[0] = c.width0;
        fake().controllerState[0] = c.state0;
        fake().controllerState[1] = c.state1;
        AdapterDescription d{};
        ASSERT_TRUE(icdQueryAdapterInfo(screen_, &d));
        EXPECT_EQ(d.singleDisplay, c.single);
    }
}

TEST_F(AdapterInfo, ChipFamilyCodes) {
    struct Case {
        uint32_t identity;
        uint32_t code;
    };
    const Case cases[] = {{0x4C40, 5}, {0x4B51, 8}, {0x6B21, 44}, {0x1234, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.identity);
        EXPECT_EQ(icdChipFamilyCode(c.identity), c.code);
    }
}

TEST_F(AdapterInfo, PrivateValuesForceTheGeneration) {
    // An identity without a code of its own (0 for 0x1234) takes generation 4 and code 50 from the
    // override.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), kGenerationOverrideNames[2], 1);
    EXPECT_EQ(icdDetectChipFamily(0x1234), 4);
    EXPECT_EQ(icdChipFamilyCode(0x1234), 50u);
    // The value set above stays in place, so this also shows that name 0 wins over name 2, and
    // that an override replaces the generation 3 that 0x6B21 has by itself.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), kGenerationOverrideNames[0], 1);
    EXPECT_EQ(icdDetectChipFamily(0x6B21), 2);
}

TEST_F(AdapterInfo, ScanoutTilingReportsAFailureEitherWay) {
    EXPECT_TRUE(icdSetScanoutTiling(screen_, 1 | 0x80000000));
    EXPECT_TRUE(icdSetScanoutTiling(screen_, 0));
    fake().setStatus(kDsScanoutTiling, 2);
    EXPECT_FALSE(icdSetScanoutTiling(screen_, 1));
    EXPECT_FALSE(icdSetScanoutTiling(screen_, 0)) << "leaving flip scan-out failed too";
    auto calls = fake().calls();
    // The 16-byte header fills words 0 to 3, so word 4 is the first one after it; this last call
    // is the failed request with 0.
    EXPECT_EQ(calls.back().word(4), 8u);
    EXPECT_EQ(calls.back().input.size(), 24u);
}

TEST_F(AdapterInfo, SmallQueries) {
    bool macro = false, micro = false;
    EXPECT_TRUE(icdQueryTiledScanout(screen_, &macro, &micro));
    EXPECT_TRUE(macro);
    EXPECT_FALSE(micro);
    uint32_t value = 0;
    EXPECT_TRUE(icdEscReadDisplayValue(screen_, true, 138, &value));
    EXPECT_EQ(value, 276u);
    EXPECT_EQ(fake().calls().back().input.size(), 28u);
    fake().displayMask = 3;
    EXPECT_EQ(icdQueryDisplayConfigSerial(), 1);
    // Empties the log, so that finding it empty afterwards proves the null window was turned down
    // before an escape went out.
    fake().clear();
    EXPECT_FALSE(icdEscSetOverlayWindow(screen_, nullptr));
    EXPECT_TRUE(fake().calls().empty());
    uint32_t formatClass = 0;
    EXPECT_TRUE(icdEscDesktopFormatClass(screen_, &formatClass));
    EXPECT_EQ(formatClass, 5u);
    EXPECT_FALSE(icdEscSetLayerPalette(screen_, 1, 1, 257, 0, nullptr)) << "more entries than the record holds";
}

}  // namespace
