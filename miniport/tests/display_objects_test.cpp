// The display objects' contract: table stamps, hook tables, instance
// enumeration with siblings, DDC lines on the GPIO ports; and the routines
// the objects share.
#include <string>

#include "miniport/displays/hcu_float.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

// Two ways into the display objects are used here. Some tests run Initialize and look at the
// displays it recorded in H(). Others call an object's enable routine directly, with a context,
// adapter record and object table they build themselves, which lets them vary one input at a time.
// Both need Load first, since the routines are reached through hooks_.
class DisplayObjectTest : public VslTest {
protected:
    // The hook table holds untyped const pointers, so the const has to be cast away before the
    // pointer can become a function. Slot 0 is the CRT object and slot 3 the DFP object.
    DisplayEnableFn Crt() { return reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[0])); }
    DisplayEnableFn Dfp() { return reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[3])); }
    // Copies the chip, register and ROM fields of the loaded adapter into the record an enable
    // routine takes; the rest stays zero. Each call returns a fresh copy, so a test may change a
    // field, such as the chip family, without affecting the next case.
    HcuAdapterRecord Adapter() {
        AdapterResourceRecord r{};
        hooks_->getAdapterResourceInfo(Handle(), &r);
        HcuAdapterRecord a{};
        a.chipFamily = r.chipFamily;
        a.registers = r.registers;
        a.rom = r.romImage;
        a.romLength = r.romLength;
        a.biosTable = r.biosTable;
        return a;
    }
    // The caller must fill in Size before enabling, because the object compares it with the table
    // size it was built for. 380 is the size that is accepted.
    static VslDisplayObject Stamped(uint32_t size = 380) {
        VslDisplayObject o{};
        o.Size = size;
        return o;
    }
};

// The size is checked before anything is written: with 379, one byte short, all four enable
// routines return 0 and the checked fields keep their initial zeros.
TEST_F(DisplayObjectTest, RefusesATableOfAnotherSizeAndFillsNothing) {
    ASSERT_EQ(Load(), 0u);
    HcuAdapterRecord a = Adapter();
    for (auto enable : {0u, 1u, 2u, 3u}) {
        auto fn = reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[enable]));
        DisplayContext c{};
        VslDisplayObject o = Stamped(379);
        EXPECT_EQ(fn(Handle(), &c, &a, &o), 0u) << enable;
        EXPECT_EQ(o.Version, 0u);
        EXPECT_EQ(o.DisplayType, 0u);
        EXPECT_EQ(o.DetectDisplay, nullptr);
    }
}

// Only a four-byte value is taken as a setting, and only 1 turns the hook on: 2 leaves it out just
// as 0 does. A missing value or one of three bytes falls back to the default, which is installed.
TEST_F(DisplayObjectTest, BlankHookOnlyOneInstallsAndOtherSizesTakeTheDefault) {
    struct Case {
        const char* what;
        std::vector<uint8_t> value;  // empty: missing
        bool installed;
    };
    const Case kCases[] = {
        {"missing", {}, true},
        {"0", {0, 0, 0, 0}, false},
        {"2", {2, 0, 0, 0}, false},
        {"1", {1, 0, 0, 0}, true},
        {"three bytes", {0, 0, 0}, true},
    };
    ASSERT_EQ(Load(), 0u);
    HcuAdapterRecord a = Adapter();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // Deleting first keeps the previous case's value from leaking into this one; an empty
        // vector then leaves the value missing.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "CRTHOOK_Blank");
        if (!k.value.empty()) SetBinary("CRTHOOK_Blank", k.value);
        DisplayContext c{};
        VslDisplayObject o = Stamped();
        ASSERT_EQ(Crt()(Handle(), &c, &a, &o), 1u);
        // The hook pointer and its bit in the mask must agree, or a caller going by the mask could
        // call a null pointer or overlook a hook that is there.
        EXPECT_EQ(o.BlankDisplay != nullptr, k.installed);
        EXPECT_EQ((o.DisplayAdjustmentMask & adjmask::kBlankDisplay) != 0, k.installed);
    }
}

TEST_F(DisplayObjectTest, CrtSiblingsWalkCrtCrt2AndCv) {
    ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt | dtype::kCrt2 | dtype::kCv, dtype::kCrt)), 0u);
    SetDword("HDTVRULE_HDTVGDOENABLE", 1);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(H().displayCount, 3u);
    EXPECT_STREQ(H().displays[0].object->DisplayObjectName, "V9 CRT");
    EXPECT_STREQ(H().displays[1].object->DisplayObjectName, "V9 CRT2");
    EXPECT_STREQ(H().displays[2].object->DisplayObjectName, "V9 CV");
    EXPECT_EQ(H().displays[2].object->DongleAddressRange, 0x4E0040u);
    // Every sibling context shares the first one's instance list.
    EXPECT_EQ(H().displays[1].context->instances, H().displays[0].context->instances);
}

// Only the component-video display on chip family MT61 announces that a
// saved adapter setting may be taken back from another adapter address.
TEST_F(DisplayObjectTest, ComponentVideoOnMt61TakesBackAnyAdapterSetting) {
    ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt | dtype::kCv, 0)), 0u);
    SetDword("HDTVRULE_HDTVGDOENABLE", 1);
    struct Case {
        uint32_t family;
        uint32_t crtFeatures, cvFeatures;
    };
    // The CRT rows expect 0 on both families, so the feature must depend on display type and chip
    // family together.
    const Case kCases[] = {{family::MT61, 0, 0x8}, {family::KT51, 0, 0}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.family);
        HcuAdapterRecord a = Adapter();
        // Only the record is changed, so one loaded board serves both families.
        a.chipFamily = k.family;
        DisplayContext first{}, second{};
        VslDisplayObject crt = Stamped(), cv = Stamped();
        ASSERT_EQ(Crt()(Handle(), &first, &a, &crt), 1u);
        ASSERT_EQ(crt.DisplayType, dtype::kCrt);
        ASSERT_NE(crt.EnableSibling, nullptr);
        // The new context comes before the one it is a sibling of. This board has no CRT2, so the
        // walk from the CRT goes straight on to component video.
        ASSERT_EQ(crt.EnableSibling(Handle(), &second, &first, &a, &cv), 1u);
        ASSERT_EQ(cv.DisplayType, dtype::kCv);
        EXPECT_EQ(crt.DisplayFeatures, k.crtFeatures);
        EXPECT_EQ(cv.DisplayFeatures, k.cvFeatures);
    }
}

// The board has no CRT, so the object passes over its first instance and enables CRT2. With the
// sibling hook off the walk ends there, although component video is present.
TEST_F(DisplayObjectTest, WithoutSiblingsTheCrtObjectEnablesOnlyTheFirstAvailable) {
    ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt2 | dtype::kCv, 0)), 0u);
    SetDword("CRTHOOK_EnableSibling", 0);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(H().displayCount, 1u);
    EXPECT_EQ(H().displays[0].object->DisplayType, dtype::kCrt2);
    EXPECT_EQ(H().displays[0].object->DisplayOperationMask & dispop::kEnableSibling, 0u);
    const DisplayInstanceList* l = H().displays[0].context->instances;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->entries[0].status, kInstanceUnavailable);
    EXPECT_EQ(l->entries[1].status, kInstanceEnabled);
    // Zero differs from unavailable: the third instance was not tried at all.
    EXPECT_EQ(l->entries[2].status, 0u);
}

// Here the object comes up as the second type, DFPX, because the board has nothing for the first.
// The sibling bit must then be clear, or the enumeration would ask for an instance after it.
TEST_F(DisplayObjectTest, OnlyTheFirstDfpInstanceOffersASibling) {
    ASSERT_EQ(Load(BoardWithOutputs(dtype::kDfpx, 0)), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(H().displayCount, 1u);
    EXPECT_EQ(H().displays[0].object->DisplayType, dtype::kDfpx);
    EXPECT_EQ(H().displays[0].object->DisplayOperationMask & dispop::kEnableSibling, 0u);
    EXPECT_EQ(H().displays[0].object->HotplugSource, 0x20020000u);
}

// A set bit pulls its line low and a clear bit releases it: 0x20000 is the clock, 0x10000 the
// data. In WriteDdcLine the first number is the level and the second picks the line, 1 for clock
// and 0 for data. The low bits, 0x3, stay clear throughout, so no line is driven high.
TEST_F(DisplayObjectTest, DdcLinesAreOpenDrainBitsOfTheirGpioPort) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    struct Port {
        uint32_t display;
        uint32_t reg;  // dword index of the GPIO register
        uint32_t afterQuery;
    };
    // After the query the CRT keeps what it found (it puts back only what it
    // saved); so does the DFP, whose query end only reports the hot-plug sense.
    const Port kPorts[] = {{0, 0x064 / 4, 0x10000}, {2, 0x068 / 4, 0x10000}};  // CRT on port 2, DFP on port 1
    for (const Port& p : kPorts) {
        SCOPED_TRACE(p.display);
        const VslDisplayRecord& d = H().displays[p.display];
        // Comparing with the whole mask requires every DDC bit, where a plain non-zero test would
        // accept just one of them.
        ASSERT_EQ(d.object->DisplayOperationMask & dispop::kDdcLines, dispop::kDdcLines);
        ASSERT_EQ(d.object->PreDdcQuery(d.context), 1u);
        EXPECT_EQ(board_->readRegister(p.reg) & 0x30003, 0u);
        d.object->WriteDdcLine(d.context, 0, 1);  // clock low
        EXPECT_EQ(board_->readRegister(p.reg) & 0x30003, 0x20000u);
        d.object->WriteDdcLine(d.context, 0, 0);  // data low too
        EXPECT_EQ(board_->readRegister(p.reg) & 0x30003, 0x30000u);
        d.object->WriteDdcLine(d.context, 1, 1);  // clock released
        EXPECT_EQ(board_->readRegister(p.reg) & 0x30003, 0x10000u);
        // Data was still held low by the last write, so 0x10000 remaining shows that ending the
        // query left the port as it was.
        d.object->PostDdcQuery(d.context, 0);
        EXPECT_EQ(board_->readRegister(p.reg) & 0x30003, p.afterQuery);
    }
    // The TV output has no DDC lines.
    EXPECT_EQ(H().displays[1].object->DisplayOperationMask & dispop::kDdcLines, 0u);
}

// The setting has to be in place before Initialize, which builds the operation masks checked here.
TEST_F(DisplayObjectTest, ATestEnvironmentDrivesNoDdcLines) {
    ASSERT_EQ(Load(), 0u);
    SetDword("VSLTestEnvr", 1);
    ASSERT_EQ(Initialize(), 1u);
    for (uint32_t i = 0; i < H().displayCount; ++i)
        EXPECT_EQ(H().displays[i].object->DisplayOperationMask & dispop::kDdcLines, 0u) << i;
}

// The TV case passes at 1024x768 and fails at 1280x1024; the DFP passes at 1280x1024 and fails at
// 1400x1050. Each pair brackets that output's limit.
TEST_F(DisplayObjectTest, InterimModeLimitsFollowTheOutput) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    struct Case {
        uint32_t display;
        VslModeRecord mode;
        uint32_t supported;
    };
    const Case kCases[] = {
        // The CRT takes every mode; its monitor's limits come from its EDID.
        {0, {0, 1600, 1200, 32, 85}, 1}, {0, {0, 1920, 1200, 32, 60}, 1},
        {1, {0, 1024, 768, 16, 60}, 1},  {1, {0, 1280, 1024, 16, 60}, 0},
        {2, {0, 1280, 1024, 32, 60}, 1}, {2, {0, 1400, 1050, 32, 60}, 0},
    };
    for (const Case& c : kCases) {
        const VslDisplayRecord& d = H().displays[c.display];
        EXPECT_EQ(d.object->IsModeSupported(d.context, &c.mode, 0), c.supported)
            << c.display << ": " << c.mode.width << "x" << c.mode.height;
    }
}

// Each pair of inputs straddles a boundary, and the boundaries lie 51 apart. The result is the
// nearest multiple of 51, held at 4: 76 is nearer 51 and gives 1, 77 is nearer 102 and gives 2,
// while 255 gives 4 and not 5.
TEST_F(DisplayObjectTest, QuantiseLevelThresholds) {
    ASSERT_EQ(Load(), 0u);
    const uint32_t kCases[][2] = {{0, 0},   {25, 0},  {26, 1},  {76, 1},  {77, 2},
                                  {127, 2}, {128, 3}, {178, 3}, {179, 4}, {255, 4}};
    for (const auto& c : kCases) EXPECT_EQ(hooks_->quantiseLevel(c[0]), c[1]) << c[0];
}

// The code is a single bit, 1 shifted left by the index: 85 Hz has index 8 and bit 0x100. Indexes
// don't follow the rate, as 30 Hz comes at 17, after 200 Hz at 15.
TEST_F(DisplayObjectTest, RefreshRateCodes) {
    ASSERT_EQ(Load(), 0u);
    struct Case {
        uint32_t hz, bit, index;
    };
    const Case kCases[] = {{50, 0x1, 0}, {60, 0x4, 2}, {85, 0x100, 8}, {200, 0x8000, 15}, {30, 0x20000, 17}};
    for (const Case& c : kCases) {
        uint32_t index = 99;
        EXPECT_EQ(hooks_->refreshRateToCode(c.hz, &index), c.bit) << c.hz;
        EXPECT_EQ(index, c.index) << c.hz;
        EXPECT_EQ(hooks_->refreshRateFromCode(c.index), c.hz);
        // The added 256 lies outside the low byte of the index and must not change the rate found.
        EXPECT_EQ(hooks_->refreshRateFromCode(c.index + 256), c.hz);
    }
    uint32_t index = 99;
    EXPECT_EQ(hooks_->refreshRateToCode(55, &index), 0u);
    // An unknown rate returns 0 and leaves the index untouched, so callers must test the returned
    // bit before using the index.
    EXPECT_EQ(index, 99u);
}

TEST_F(DisplayObjectTest, HdtvTableOffsetIsCheckedAgainstTheRom) {
    ASSERT_EQ(Load(), 0u);
    uint8_t rom[256] = {};
    for (uint32_t i = 0; i < 12; ++i) rom[200 + i] = static_cast<uint8_t>(0xA0 + i);
    HcuAdapterRecord a{};
    a.rom = rom;
    a.romLength = sizeof(rom);
    a.biosTable = 16;
    // The byte 56 into the BIOS table holds the HDTV table's offset, counted from the start of the
    // image and not from the BIOS table.
    rom[16 + 56] = 200;
    uint8_t out[12] = {};
    uint32_t size = 99;
    ASSERT_EQ(hooks_->getBiosHdtvTable(&a, out, &size), 1u);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(out[11], 0xAB);
    rom[16 + 56] = 250;  // twelve bytes from 250 run past the image
    // 250 + 12 is 262, past the 256-byte image. The size is cleared as well, so the 12 left by the
    // earlier call can't be mistaken for a result.
    EXPECT_EQ(hooks_->getBiosHdtvTable(&a, out, &size), 0u);
    EXPECT_EQ(size, 0u);
    rom[16 + 56] = 0;
    // Twelve bytes from offset 0 would fit in the image, so this shows that zero is taken to mean
    // no table.
    EXPECT_EQ(hooks_->getBiosHdtvTable(&a, out, &size), 0u);
}

// ---- software floating point ----

HcuFloat F(uint32_t n) { return FloatFromUnsigned(n); }

// Powers of two share the mantissa 0x400000 and differ only in the exponent, which starts at bit
// 23. 512 is nine steps above 1: 0x35400000 + 9 * 0x800000 = 0x39C00000. The sign is the top bit.
TEST(HcuFloatTest, EncodingOfOneHalfAndPowersOfTwo) {
    EXPECT_EQ(F(1), 0x35400000u);
    EXPECT_EQ(F(512), 0x39C00000u);
    EXPECT_EQ(F(0), kFloatZero);
    EXPECT_EQ(FloatToInt(F(1)), 1);
    EXPECT_EQ(FloatDiv(F(1), F(2)), 0x34C00000u);  // 0.5: one exponent step below 1.0
    EXPECT_EQ(FloatFromSigned(-1), 0xB5400000u);
}

TEST(HcuFloatTest, ArithmeticOnIntegers) {
    EXPECT_EQ(FloatToInt(FloatAdd(F(5), F(8))), 13);
    EXPECT_EQ(FloatToInt(FloatSub(F(5), F(8))), -3);
    EXPECT_EQ(FloatToInt(FloatMul(F(3), F(7))), 21);
    EXPECT_EQ(FloatToInt(FloatMul(F(1000), F(1000))), 1000000);
    EXPECT_EQ(FloatToInt(FloatDiv(F(21), F(7))), 3);
    EXPECT_EQ(FloatToInt(FloatDiv(F(7), F(2))), 3);  // truncated toward zero
    EXPECT_EQ(FloatToInt(FloatDiv(FloatFromSigned(-7), F(2))), -3);
    EXPECT_EQ(FloatSub(F(5), F(5)), kFloatZero);
    EXPECT_EQ(FloatMul(F(0), F(5)), kFloatZero);
    // Division by zero yields the zero encoding, so a caller that must tell the two apart has to
    // check the divisor itself.
    EXPECT_EQ(FloatDiv(F(5), F(0)), kFloatZero);
    // Zero is encoded with a large exponent, so addition must pass the other operand through
    // instead of aligning it to that exponent.
    EXPECT_EQ(FloatAdd(F(0), F(5)), F(5));
}

TEST(HcuFloatTest, CompareOrdersBySignExponentThenMantissa) {
    EXPECT_EQ(FloatCompare(F(3), F(3)), 0);
    EXPECT_EQ(FloatCompare(F(3), F(4)), -1);
    EXPECT_EQ(FloatCompare(F(4), F(3)), 1);
    EXPECT_EQ(FloatCompare(FloatFromSigned(-4), F(3)), -1);
    // Between two negatives the order of magnitudes is reversed: -4 has the larger exponent, yet
    // compares lower.
    EXPECT_EQ(FloatCompare(FloatFromSigned(-4), FloatFromSigned(-3)), -1);
    // The zero encoding sits at exponent 128, above every positive number below it.
    EXPECT_EQ(FloatCompare(kFloatZero, F(1000)), 1);
    // Flipping the sign bit would make a second zero, which a comparison with kFloatZero would
    // miss.
    EXPECT_EQ(FloatNeg(kFloatZero), kFloatZero);
}

// The number after the underscore counts fraction bits, so with 11 of them 1.0 is 0x800. Negative
// values come out as two's complement within the field: -1 is 0x8000 - 0x800 = 0x7800 in the 15
// bits of 4_11.
TEST(HcuFloatTest, FractionAndFixedPointFields) {
    HcuFloat half = FloatDiv(F(1), F(2));
    HcuFloat minusOne = FloatFromSigned(-1);
    EXPECT_EQ(FloatFraction256(FloatAdd(F(2), half)), 128u);
    EXPECT_EQ(FloatFraction256(F(3)), 0u);
    EXPECT_EQ(FloatToFix4_11(minusOne), 0x7800u);
    EXPECT_EQ(FloatToFix1_11(half), 0x400u);
    EXPECT_EQ(FloatToFix1_11(minusOne), 0x800u);   // sign bit alone: 1 + (-1) = 0
    EXPECT_EQ(FloatToFix2_11(minusOne), 0x1800u);  // 2 + (-1) = 1.0 under the sign bit
    EXPECT_EQ(FloatToFix12_1(F(3)), 6u);
    // With one fraction bit -2 is -4 half steps; in twelve bits that is 0x1000 - 4 = 0xFFC,
    // written here as the sign bit plus 2048 - 4.
    EXPECT_EQ(FloatToFix11_1(FloatFromSigned(-2)), 0x800u | (2048u - 4u));
}

}  // namespace
}  // namespace hlxqm::testing
