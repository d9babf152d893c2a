// Options: defaults, stored values, the VIA rule, the install rule and the
// report values.
#include <cstdint>
#include <string>
#include <vector>

#include "miniport/avlib/tests/avlib_fixture.h"

namespace avlib_testing {
namespace {

// Writes option values to the registry under the device key, starts the library and compares the
// options, feature flags and report values that result. Options are read during Start, so a value
// must be stored before the start it is meant to affect, and the tests start the library again for
// every new setting. Stored values survive from one start to the next, so loops over several cases
// delete or rewrite them each time round.
TEST_F(AvlibTest, OptionsStartFromTheirDefaults) {
    Load();
    const AvOptions& o = Start()->options;
    EXPECT_EQ(o.outDebugRegistry, 0u);
    EXPECT_EQ(o.bmFixOverride, 0u);
    EXPECT_EQ(o.useAVLibMemHandler, 1u);
    EXPECT_EQ(o.useAgpMemForDescriptor, 1u);
    EXPECT_EQ(o.useSysMemForDescriptor, 1u);
    EXPECT_EQ(o.useAgpMemForPhysicalList, 1u);
    EXPECT_EQ(o.useAgpMemcpyForSpdif, 1u);
    EXPECT_EQ(o.useAgpMemcpyForVidCap, 0u);
    EXPECT_EQ(o.useGuiForVidDma, 0u);
    EXPECT_EQ(o.forceOneField, 0u);
    EXPECT_EQ(o.philipsEnumId[0], 0);
}

struct StoredCase {
    const char* name;
    uint32_t value;
    // A pointer to member lets one loop check a different field for each row.
    uint32_t AvOptions::*field;
    uint32_t stored;
};

TEST_F(AvlibTest, OptionsStoreWhatTheirKindSays) {
    Load();
    // Three kinds of option are covered. The override turns 5 into 0x80000001, switches turn any
    // nonzero value into 1, and plain values such as ForceOneField keep the 7 they were given. The
    // value 0x100 shows that a switch looks beyond the low byte, and the two rows storing 0 turn
    // off options whose default is 1.
    const StoredCase cases[] = {
        {"EnableBMFixOverride", 5, &AvOptions::bmFixOverride, 0x80000001u},
        {"EnableMemcpyBM", 7, &AvOptions::memcpyBM, 1},
        {"EnableUseAVLibMemHandler", 0, &AvOptions::useAVLibMemHandler, 0},
        {"EnableUseAGPMemcpyForSPDIF", 0, &AvOptions::useAgpMemcpyForSpdif, 0},
        {"EnableUseGUIForVIDDMA", 0x100, &AvOptions::useGuiForVidDma, 1},
        {"ForceOneField", 7, &AvOptions::forceOneField, 7},
        {"HorMirror", 0x55, &AvOptions::horMirror, 0x55},
        {"DisableSWFlipFix", 2, &AvOptions::disableSwFlipFix, 1},
        {"EnablebNoBusMasterOnSourceDestInVidMem", 9, &AvOptions::noBusMasterOnSourceDestInVidMem, 1},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetOption(c.name, c.value);
        EXPECT_EQ(Start()->options.*c.field, c.stored);
        // Removed so that the next case starts with only its own option set. The full path is
        // needed here, while SetOption takes the bare name.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), std::string("AVLIB\\") + c.name);
    }
}

// The VIA form is read only when the plain option is absent.
TEST_F(AvlibTest, TheViaFormCountsOnlyWithoutThePlainOption) {
    Load();
    struct Row {
        // Signed, so that -1 can stand beside 0: a plain option stored as 0 is present and still
        // overrides the VIA form.
        int plain, via;  // -1: absent
        uint32_t stored;
    };
    // The result tells which form was used: 0x110001 comes from the VIA form alone, 0x80000001
    // from a nonzero plain option.
    constexpr Row kRows[] = {{-1, 1, 0x110001u}, {0, 1, 0}, {3, 0, 0x80000001u}, {-1, 0, 0}, {-1, -1, 0}, {1, 1, 0x80000001u}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.plain << " " << r.via);
        // Both values are removed first, or a row with -1 would see what the row before it stored.
        for (const char* name : {"AVLIB\\EnableUseAGPMemcpyForVidCap", "AVLIB\\EnableUseAGPMemcpyForVidCapVIAFix"})
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
        if (r.plain >= 0) SetOption("EnableUseAGPMemcpyForVidCap", static_cast<uint32_t>(r.plain));
        if (r.via >= 0) SetOption("EnableUseAGPMemcpyForVidCapVIAFix", static_cast<uint32_t>(r.via));
        AVLibContext* ctx = Start();
        EXPECT_EQ(ctx->options.useAgpMemcpyForVidCap, r.stored);
    }
}

// During installation only a secondary adapter (or a library switched off)
// gives up the I2C bus; the value is rewritten as 0 either way.
TEST_F(AvlibTest, InstallTimeKeepsTheSecondaryOffTheBus) {
    Load();
    struct Row {
        uint32_t featureWord, secondary;
        bool i2cOff;
    };
    constexpr Row kRows[] = {{0, 0, false}, {0, 1, true}, {kAvOffAll, 0, true}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.featureWord << " " << r.secondary);
        // Set again for each row, because every start rewrites it as 0.
        SetOption("AVLibDuringInstall", 1);
        AVLibContext* ctx = Start(r.featureWord, r.secondary);
        EXPECT_EQ((ctx->featureFlags & kAvOffI2c) != 0, r.i2cOff);
        EXPECT_EQ(Option("AVLibDuringInstall"), 0u);
    }
    // Already rewritten: the next start keeps the bus.
    EXPECT_EQ(Start(0, 1)->featureFlags & kAvOffI2c, 0u);
}

TEST_F(AvlibTest, ReportValuesShowTheSettingsInForce) {
    Load();
    SetOption("EnableMemcpyBM", 1);
    // This start has OutDebugRegistry at its default of 0, so it must not write any report values.
    Start();
    EXPECT_FALSE(Option("ROMemcpyBMEnabled").has_value());  // not asked for
    SetOption("OutDebugRegistry", 1);
    AVLibContext* ctx = Start();
    struct Row {
        const char* name;
        uint32_t value;
    };
    // The memcpy value comes from the option stored above, the memory handler, SPDIF and capture
    // values from defaults, and the video size from the context.
    const Row rows[] = {
        {"ROMemcpyBMEnabled", 1},           {"ROUseAVLibMemHandlerEnabled", 1},
        {"ROUseNonInterruptDrivenBMEnabled", 0}, {"ROV9WriteCombineFixDisabled", 1},
        {"ROV9WriteCombineEnabled", 0},     {"ROUseAGPMemcpyForSPDIFEnabled", 1},
        {"ROUseAGPMemcpyForVidCapEnabled", 0}, {"ROLocalVideoSize", ctx->localMemorySize},
    };
    // A report value that was not written compares unequal to every number, so it fails here too.
    for (const Row& r : rows) EXPECT_EQ(Option(r.name), r.value) << r.name;
}

// With the memory handler off the library lists nothing and keeps working in
// the two system areas it was given.
TEST_F(AvlibTest, WithoutTheMemoryHandlerTheSystemAreasStay) {
    Load();
    SetOption("EnableUseAVLibMemHandler", 0);
    AVLibContext* ctx = Start();
    // Remembered before the placement call, to show afterwards that the area was not replaced.
    uint8_t* descriptors = ctx->descriptorArea;
    uint32_t reserved = 32;
    AVLibMemoryRequest list{sizeof(AVLibMemoryRequest), kAvMemListRequirements, 0, nullptr};
    // Listing nothing is still a success; the caller learns it from the zero count and the null
    // list.
    EXPECT_EQ(AVLibNegotiateMemory(&reserved, ctx, &list), kAvOk);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.first, nullptr);
    // Real memory larger than the 160016 bytes offered, so the placement is not refused for want
    // of space.
    std::vector<uint8_t> agp(200000);
    AVLibMemoryDescriptor d{sizeof(AVLibMemoryDescriptor), kAvMemDescriptorTables, kAvPlaceAgp, nullptr, 160016,
                            agp.data()};
    AVLibMemoryRequest place{sizeof(AVLibMemoryRequest), kAvMemAcceptPlacements, 1, &d};
    EXPECT_EQ(AVLibNegotiateMemory(&reserved, ctx, &place), kAvOk);
    // The offer is answered with success but not taken up, so the AGP area stays null and the
    // descriptors remain in system memory.
    EXPECT_EQ(ctx->agpDescriptorArea, nullptr);
    EXPECT_EQ(ctx->descriptorArea, descriptors);
    EXPECT_NE(descriptors, nullptr);
}

}  // namespace
}  // namespace avlib_testing
