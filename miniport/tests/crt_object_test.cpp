// The analog-output object: which of CRT, CRT2 and CV each family offers,
// load detection that leaves the chip as it found it, position and size
// through the controller's timing callback, the component-video mode rules,
// the adapter control and the colour converter.
#include <cstring>
#include <string>
#include <vector>

#include "miniport/displays/shared.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

// Drives the analog-output display objects against a simulated board and compares their answers,
// timing requests and register writes with worked values. A test first loads a board, whose chip
// resources Adapter() then copies into the record that enabling needs. EnableAll() walks from the
// first object to its siblings and stores each object beside its context, and the test then calls
// the object's function pointers with that same context. Registry options are set after the load
// and before the enabling they are meant to affect. Timing changes come back through record(),
// which gathers them in an Asked that the fixture owns.
constexpr uint32_t kMt61 = 44, kKt51 = 8, kLt40 = 5, kLt41 = 6, kIx1 = 22;

// What the timing callback was asked.
struct Asked {
    // Both vectors grow in the same callback, so equal indexes belong to one request.
    std::vector<TimingAdjustmentRecord> records;
    std::vector<uint32_t> controllers;
};
// The object keeps this callback and its pointer after SetDisplayMode returns, since later
// SetPosition and SetSize calls arrive here too. The pointer must therefore name an Asked that
// outlives those calls. The timing record is copied, so it stays readable after the callback ends.
uint32_t record(void* vsl, uint32_t controller, const TimingAdjustmentRecord* r) {
    auto* a = static_cast<Asked*>(vsl);
    a->records.push_back(*r);
    a->controllers.push_back(controller);
    return 1;
}

class CrtObjectTest : public VslTest {
protected:
    // The hook table holds its entries as pointers to const void, so constness is cast away before
    // the conversion to a function pointer.
    DisplayEnableFn Crt() { return reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[0])); }
    // Family 0 stands for the loaded board's own family. Another value replaces the family alone:
    // registers, ROM image and BIOS table are still the board's, which lets one load serve several
    // families. A board must be loaded first.
    HcuAdapterRecord Adapter(uint32_t family = 0) {
        AdapterResourceRecord r{};
        hooks_->getAdapterResourceInfo(Handle(), &r);
        HcuAdapterRecord a{};
        a.chipFamily = family ? family : r.chipFamily;
        a.revision = 2;
        a.registers = r.registers;
        a.rom = r.romImage;
        a.romLength = r.romLength;
        a.biosTable = r.biosTable;
        return a;
    }
    // Every instance the object enables, in order.
    struct Enabled {
        // Index i of both arrays describes one instance. Later contexts point into context[0], so
        // an Enabled must stay where it is once it has been filled: a copy would still refer to
        // the old one.
        DisplayContext context[3]{};
        VslDisplayObject object[3]{};
        uint32_t count = 0;
    };
    // Stamps the sizes, enables the first object, then lets each object enable the next one from
    // its own context. The count is not reset here, so callers pass a fresh Enabled; if the first
    // enable returns 0, the count stays 0.
    void EnableAll(const HcuAdapterRecord& a, Enabled* e) {
        for (auto& o : e->object) o.Size = kDisplayObjectStamp;
        if (Crt()(Handle(), &e->context[0], &a, &e->object[0]) == 0) return;
        e->count = 1;
        // The bound is tested first, so that no slot past the third is touched, and the null test
        // comes before the call. The count rises after a successful enable, so a refused sibling
        // is left out.
        while (e->count < 3 && e->object[e->count - 1].EnableSibling &&
               e->object[e->count - 1].EnableSibling(Handle(), &e->context[e->count], &e->context[e->count - 1], &a,
                                                     &e->object[e->count]))
            ++e->count;
    }
    // The instance of `type` (enabled with every device offered), or null.
    int Find(const Enabled& e, uint32_t type) {
        for (uint32_t i = 0; i < e.count; ++i)
            if (e.object[i].DisplayType == type) return static_cast<int>(i);
        // Index 0 is a valid instance, so a missing type is reported as -1 and callers check for
        // that before indexing.
        return -1;
    }
    // The board numbers its registers in 32-bit words while the tests use byte offsets: 0xD04
    // becomes word 0x341.
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }
};

TEST_F(CrtObjectTest, FamiliesOfferTheirDisplays) {
    // The two lists run in enabling order and need equal lengths, because the loop below uses one
    // index for both. Empty lists mean that even the first enable must fail.
    struct Case {
        const char* what;
        uint32_t family;
        bool hdtvRule;
        std::vector<std::string> names;
        std::vector<uint32_t> exclusive;
    };
    const Case kCases[] = {
        {"LT40: CRT only", kLt40, true, {"V9 CRT"}, {dtype::kCv}},
        {"LT41: no CV even with the rule", kLt41, true, {"V9 CRT", "V9 CRT2"}, {0, 0}},
        {"IX1: CRT only", kIx1, true, {"V9 CRT"}, {0}},
        {"KT51 without the rule", kKt51, false, {"V9 CRT", "V9 CRT2"}, {dtype::kCv, dtype::kTv}},
        {"KT51", kKt51, true, {"V9 CRT", "V9 CRT2", "V9 CV"}, {dtype::kCv, dtype::kTv, dtype::kCrt}},
        // MT61 puts the CV on the second DAC unless told otherwise.
        {"MT61", kMt61, true, {"V9 CRT", "V9 CRT2", "V9 CV"},
         {0, dtype::kTv | dtype::kCv, dtype::kCrt | dtype::kTv | dtype::kCrt2}},
        {"unknown family", 99, true, {}, {}},
    };
    ASSERT_EQ(Load(BoardWithOutputs(0x0D, 0)), 0u);
    SetDword("EnableAllDevices", 1);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // The rule is removed before each row, or a row without it would inherit the one set by
        // the row before.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HDTVRULE_HDTVGDOENABLE");
        // Presence is what counts here: the value 0 is enough for KT51 to gain its CV, just as the
        // value 1 is in CvTest.
        if (k.hdtvRule) SetDword("HDTVRULE_HDTVGDOENABLE", 0);
        Enabled e;
        EnableAll(Adapter(k.family), &e);
        // This has to stop the test on a mismatch, since the loop indexes the expected lists by
        // the number actually enabled.
        ASSERT_EQ(e.count, k.names.size());
        for (uint32_t i = 0; i < e.count; ++i) {
            EXPECT_STREQ(e.object[i].DisplayObjectName, k.names[i].c_str());
            EXPECT_EQ(e.object[i].Version, 0x00731100u);
            EXPECT_EQ(e.object[i].ExclusiveDisplayTypes, k.exclusive[i]) << i;
            // All siblings share the instance list held in the first context.
            EXPECT_EQ(e.context[i].instances, &e.context[0].ownInstances);
        }
    }
}

TEST_F(CrtObjectTest, TheConnectorTableDecidesUnlessAllDevicesAreEnabled) {
    // The board lists a CRT (port 2, type 2) and no second CRT.
    ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt | dtype::kTv, 0)), 0u);
    {
        Enabled e;
        EnableAll(Adapter(), &e);
        ASSERT_EQ(e.count, 1u);
        EXPECT_EQ(e.object[0].DisplayType, dtype::kCrt);
        EXPECT_EQ(e.context[0].ddcPort, 2u);
        uint32_t info[6] = {};
        e.object[0].GetConnectorInfo(&e.context[0], info);
        EXPECT_EQ(info[0], 3u);
        EXPECT_EQ(info[2], 1u);
    }
    // The value 0 still brings out the second CRT, so the option works by being present. The board
    // is not reloaded; a new Enabled is filled because the old count would be stale.
    SetDword("EnableAllDevices", 0);
    Enabled e;
    EnableAll(Adapter(), &e);
    ASSERT_EQ(e.count, 2u);
    EXPECT_EQ(e.object[1].DisplayType, dtype::kCrt2);
    // Without an item the second CRT reads port 3 and reports no connector.
    EXPECT_EQ(e.context[1].ddcPort, 3u);
    uint32_t info[6] = {};
    e.object[1].GetConnectorInfo(&e.context[1], info);
    EXPECT_EQ(info[2], 0u);
}

// Builds a valid image and then redirects one pointer in it. The CRT must still be enabled, but
// its connector code must read 0, the same answer as for an output without a connector item.
TEST_F(CrtObjectTest, AConnectorTablePastTheImageEndIsMissing) {
    auto config = BoardWithOutputs(dtype::kCrt, 0);
    auto image = platform::board::BuildBiosImage([&] {
        auto bios = config.bios;
        bios.connectorItems = {0x2200};
        return bios;
    }());
    // The directory's connector pointer names the last byte of the image.
    const uint32_t table = image.table;
    uint16_t directory = 0;
    std::memcpy(&directory, &image.bytes[table + 80], 2);
    // A zero here would make the copy below overwrite the start of the image instead of the
    // directory entry.
    ASSERT_NE(directory, 0);
    // The pointer has 16 bits, so the offset is capped before the cast to keep it from wrapping.
    // An image of 0x8000 bytes, for example, gives 0x7FFF.
    const uint16_t last = static_cast<uint16_t>(std::min<size_t>(image.bytes.size() - 1, 0xFFFF));
    std::memcpy(&image.bytes[directory], &last, 2);
    // One byte of the table is now inside the image; whatever follows it would lie past the end.
    image.bytes[last] = 0x10;
    config.romOverride = true;
    config.romImage = image.bytes;
    ASSERT_EQ(Load(config), 0u);
    Enabled e;
    EnableAll(Adapter(), &e);
    ASSERT_GE(e.count, 1u);
    EXPECT_EQ(e.object[0].DisplayType, dtype::kCrt);
    uint32_t info[6] = {};
    e.object[0].GetConnectorInfo(&e.context[0], info);
    EXPECT_EQ(info[2], 0u);
}

// Detection may change registers while it works; what counts is that the values afterwards equal
// those before. The last row loads the first CRT while asking the second, so a load on the wrong
// output must not be taken for a monitor.
TEST_F(CrtObjectTest, LoadDetectionFindsTheLoadAndRestoresEveryRegister) {
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t attached;
        uint32_t expected;
    };
    const Case kCases[] = {
        {"crt with a monitor", dtype::kCrt, dtype::kCrt, 1},
        {"crt without", dtype::kCrt, 0, 0},
        {"crt2 with a monitor (GPIO method)", dtype::kCrt2, dtype::kCrt2, 1},
        {"crt2 without", dtype::kCrt2, dtype::kCrt, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // What is attached belongs to the board's configuration, so each row loads its own board
        // and enables the objects again.
        ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt | dtype::kCrt2, k.attached)), 0u);
        Enabled e;
        EnableAll(Adapter(), &e);
        const int i = Find(e, k.type);
        ASSERT_GE(i, 0);
        const uint32_t watched[] = {0x054, 0x058, 0x280, 0xD04, 0xD64, 0x07C, 0x3F8, 0x88C, 0x198, 0x1A0, 0x19C};
        uint32_t before[std::size(watched)];
        // The snapshot follows EnableAll, so that the comparison covers DetectDisplay alone.
        for (size_t r = 0; r < std::size(watched); ++r) before[r] = Reg(watched[r]);
        const uint32_t pll8 = board_->pll(8);
        EXPECT_EQ(e.object[i].DetectDisplay(&e.context[i]), k.expected);
        for (size_t r = 0; r < std::size(watched); ++r) EXPECT_EQ(Reg(watched[r]), before[r]) << std::hex << watched[r];
        EXPECT_EQ(board_->pll(8), pll8);
    }
}

// Nothing is attached to this board, so the reported connection cannot come from sensing a load.
// The option is set before enabling because the object's DDC entries must already be absent when
// it is handed back.
TEST_F(CrtObjectTest, TestEnvironmentReportsConnectedWithoutTouchingTheChip) {
    ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt, 0)), 0u);
    SetDword("VSLTestEnvr", 1);
    Enabled e;
    EnableAll(Adapter(), &e);
    ASSERT_EQ(e.count, 1u);
    const VslDisplayObject& o = e.object[0];
    EXPECT_EQ(o.DisplayOperationMask & dispop::kDdcLines, 0u);
    EXPECT_EQ(o.PreDdcQuery, nullptr);
    EXPECT_EQ(o.ReadDdcLine, nullptr);
    // Enabling may have left entries, so the log is emptied to leave just what DetectDisplay does.
    board_->clearLog();
    EXPECT_EQ(o.DetectDisplay(&e.context[0]), 1u);
    EXPECT_TRUE(board_->accessLog().empty());
}

class CrtAdjustTest : public CrtObjectTest {
protected:
    // The base set-up must run first, since loading and enabling depend on it. The tests below use
    // instance 0, which is why one enabled object is enough.
    void SetUp() override {
        CrtObjectTest::SetUp();
        ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt, dtype::kCrt)), 0u);
        EnableAll(Adapter(), &e_);
        ASSERT_GE(e_.count, 1u);
    }
    // The expected results come from these four registers, not from the 1024 x 768 record, which
    // stays the same for each test. The low halves hold the totals (0x200, 0x208) and the sync
    // starts (0x204, 0x20C); the high halves of 0x200 and 0x208 hold the display ends. This must
    // run before SetPosition or SetSize, as it also hands over the timing callback.
    void ModeSet(uint32_t h0, uint32_t h1, uint32_t v0, uint32_t v1) {
        Poke(0x200, h0), Poke(0x204, h1), Poke(0x208, v0), Poke(0x20C, v1);
        VslModeRecord m{0, 1024, 768, 32, 60};
        ASSERT_EQ(o().SetDisplayMode(c(), &m, 0, &record, &asked_), 1u);
    }
    DisplayContext* c() { return &e_.context[0]; }
    VslDisplayObject& o() { return e_.object[0]; }
    Enabled e_;
    Asked asked_;
};

// Each offset is multiplied by the step and subtracted from the mode's own sync start, not from
// the last result. With step 2, horizontal -3 gives 1048 + 6 = 1054 and vertical 2 gives 770 - 4 =
// 766; the last row again counts from 770.
TEST_F(CrtAdjustTest, PositionMovesTheSyncStartsByScaledSteps) {
    // Display end 127 characters: 4 x 127 = 508, a step of (508 + 4) >> 8 = 2.
    ModeSet(0x007F00A7, 0x00910418, 0x02FF0325, 0x00860302);
    struct Step {
        int32_t v, h;
        uint16_t hSync, vSync;
        // An offset of 0 is reported as sync start 0 together with that axis's restore flag,
        // rather than as the unshifted number.
        uint8_t flags;
    };
    const Step kSteps[] = {
        {2, -3, 1048 + 6, 770 - 4, 0},
        {0, 5, 1048 - 10, 0, adjflag::kRestoreVSync},
        {-7, 0, 0, 770 + 14, adjflag::kRestoreHSync},
    };
    for (const Step& s : kSteps) {
        asked_.records.clear();
        // The vertical offset comes first, then the horizontal one.
        ASSERT_EQ(o().SetPosition(c(), s.v, s.h), 1u);
        ASSERT_EQ(asked_.records.size(), 1u);
        EXPECT_EQ(asked_.records[0].hSyncStart, s.hSync);
        EXPECT_EQ(asked_.records[0].vSyncStart, s.vSync);
        EXPECT_EQ(asked_.records[0].flags, s.flags);
        EXPECT_EQ(asked_.records[0].hTotal, 0);
    }
    // The same two values again program nothing.
    asked_.records.clear();
    EXPECT_EQ(o().SetPosition(c(), -7, 0), 1u);
    EXPECT_TRUE(asked_.records.empty());
    AdjustmentRange r[2] = {};
    // The range functions are numbered from 17, so number 21 is entry 4. One call fills both
    // records.
    ASSERT_EQ(o().ranges[21 - 17](c(), r), 1u);
    EXPECT_EQ(r[0].lower, -7);
    EXPECT_EQ(r[1].upper, 25);
}

// Both calls count from the mode's totals: the second starts from 400 again, although the first
// had asked for 397. Unlike a sync start in SetPosition, the total of an unchanged axis is sent as
// a real number along with its restore flag.
TEST_F(CrtAdjustTest, SizeShortensTheTotalsAndKeepsTheFrameLength) {
    // Display end 39: 4 x 39 = 156, below 260, so both steps are 1.
    ModeSet(0x00270190, 0x0005014A, 0x00500064, 0x0002005A);
    // Horizontal 3: 400 - 3; vertical unchanged.
    ASSERT_EQ(o().SetSize(c(), 0, 3), 1u);
    ASSERT_EQ(asked_.records.size(), 1u);
    EXPECT_EQ(asked_.records[0].hTotal, 397);
    EXPECT_EQ(asked_.records[0].vTotal, 100);
    EXPECT_EQ(asked_.records[0].flags, adjflag::kRestoreVTotal);
    // Vertical 10 with horizontal 0: 100 - 10 = 90 lines; the correction
    // (90 - 100) / (-8 x 100 / 400 = -2) = 5 lengthens the line to 405.
    asked_.records.clear();
    ASSERT_EQ(o().SetSize(c(), 10, 0), 1u);
    ASSERT_EQ(asked_.records.size(), 1u);
    EXPECT_EQ(asked_.records[0].vTotal, 90);
    EXPECT_EQ(asked_.records[0].hTotal, 405);
    EXPECT_EQ(asked_.records[0].flags, adjflag::kRestoreHTotal);
    // Unchanged values program nothing.
    asked_.records.clear();
    EXPECT_EQ(o().SetSize(c(), 10, 0), 1u);
    EXPECT_TRUE(asked_.records.empty());
}

// The line correction divides by -8 x vTotal / hTotal in whole numbers. With 100 lines, a
// horizontal total of 800 still gives -1, but a larger one gives 0. SetSize must then return 0
// without reaching the callback.
TEST_F(CrtAdjustTest, SizeWithoutAUsableDivisorChangesNothing) {
    struct Case {
        const char* what;
        uint32_t h0, v0;
    };
    const Case kCases[] = {
        {"zero totals", 0, 0},
        // -8 x 100 / 1023 truncates to 0.
        {"quotient truncating to 0", 0x002703FF, 0x00500064},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ModeSet(k.h0, 0x0005014A, k.v0, 0x0002005A);
        asked_.records.clear();
        EXPECT_EQ(o().SetSize(c(), 1, 0), 0u);
        EXPECT_TRUE(asked_.records.empty());
    }
}

TEST_F(CrtAdjustTest, PowerStatesSwitchThePrimaryDac) {
    struct Case {
        uint32_t state;
        bool writes;
        bool on;
    };
    // The first three rows go off, on, off, so the on row and the off row after it must really
    // change the bits. States 5 and 6 return success but write no register.
    const Case kCases[] = {{2, true, false}, {1, true, true}, {4, true, false}, {5, false, false}, {6, false, false}};
    ASSERT_NE(o().SetPowerState, nullptr);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.state);
        board_->clearLog();
        EXPECT_EQ(o().SetPowerState(c(), k.state), 1u);
        EXPECT_EQ(!board_->writeLog().empty(), k.writes);
        // Without a write the registers still show an earlier row's state, so checking them would
        // say nothing about this one.
        if (!k.writes) continue;
        // MT61: the newer DAC power bit 15 of 0x54 and bits 16-18 of 0xD04.
        EXPECT_EQ((Reg(0x054) >> 15) & 1, k.on ? 1u : 0u);
        // These bits run opposite to bit 15 of 0x54: on reads 1, 0, 0, 0 across the four checks,
        // and off reads 0, 1, 1, 7.
        EXPECT_EQ((Reg(0x054) >> 11) & 1, k.on ? 0u : 1u);
        EXPECT_EQ((Reg(0x058) >> 15) & 1, k.on ? 0u : 1u);
        EXPECT_EQ((Reg(0xD04) >> 16) & 7, k.on ? 0u : 7u);
    }
}

class CvTest : public CrtObjectTest {
protected:
    // Each test calls this itself rather than through SetUp, because the family differs. The rule
    // must be set before EnableAll for a CV to appear, and its index varies, so it is looked up by
    // type.
    void Enable(uint32_t family = kMt61) {
        ASSERT_EQ(Load(BoardWithOutputs(dtype::kCrt, 0)), 0u);
        SetDword("HDTVRULE_HDTVGDOENABLE", 1);
        EnableAll(Adapter(family), &e_);
        cv_ = Find(e_, dtype::kCv);
        ASSERT_GE(cv_, 0);
    }
    DisplayContext* c() { return &e_.context[cv_]; }
    VslDisplayObject& o() { return e_.object[cv_]; }
    // The request is the pair {length, operation}. The data buffer serves as input or output
    // depending on the operation, and must hold at least `length` bytes.
    uint32_t Dongle(uint32_t operation, uint8_t* data, uint32_t length = 1) {
        const uint32_t request[2] = {length, operation};
        return o().DongleControl(c(), request, data);
    }
    // The address goes first, because it decides how many mask bits operation 2 keeps. That
    // operation takes the complement, so the mask is inverted here to arrive as given. This
    // overload would hide the base class's Adapter(family), which the using declaration below
    // brings back.
    void Adapter(uint8_t address, uint8_t mask) {
        uint8_t a = address;
        Dongle(3, &a);
        uint8_t m = static_cast<uint8_t>(~mask);
        Dongle(2, &m);
    }
    using CrtObjectTest::Adapter;
    Enabled e_;
    int cv_ = -1;
};

TEST_F(CvTest, ModeRulesByAdapterAndMask) {
    struct Case {
        const char* what;
        uint8_t address, mask;  // address 0: none found; the mask stays the enable value 0x18
        VslModeRecord mode;
        uint32_t expected;
    };
    // A mode passes when the mask holds a bit for it, and the address decides what a bit means:
    // 0x01 admits 1080i at 0x44 but 720p at 0x42. The starting mask 0x18 holds 0x10 and 0x08,
    // hence 480i and 480p but not 720p. The refresh of 30 marks the interlaced modes.
    const Case kCases[] = {
        {"none: 480i by 0x10", 0, 0, {0, 720, 480, 0, 30}, 1},
        {"none: 480p by 0x08", 0, 0, {0, 720, 480, 0, 60}, 1},
        {"none: 720p not in 0x18", 0, 0, {0, 1280, 720, 0, 60}, 0},
        {"none: 856 wide needs 0x20", 0, 0, {0, 856, 480, 0, 60}, 0},
        {"no table timing", 0, 0, {0, 800, 600, 0, 60}, 0},
        {"other: 856 wide with 0x20", 0x44, 0x28, {0, 856, 480, 0, 60}, 1},
        {"other: 856 wide without", 0x44, 0x08, {0, 856, 480, 0, 60}, 0},
        {"other: 720p by 0x02", 0x44, 0x02, {0, 1280, 720, 0, 60}, 1},
        {"other: 1080i by 0x01", 0x44, 0x01, {0, 1920, 1080, 0, 30}, 1},
        {"other: 480i by the rule", 0x44, 0x01, {0, 720, 480, 0, 30}, 1},
        {"other: 480p not by default", 0x44, 0x01, {0, 720, 480, 0, 60}, 0},
        {"other: mask 0 refuses", 0x44, 0x00, {0, 720, 480, 0, 30}, 0},
        {"0x42: 0x10 is 480i only", 0x42, 0x10, {0, 640, 480, 0, 60}, 0},
        {"0x42: 0x04 takes 1080i", 0x42, 0x04, {0, 1920, 1080, 0, 30}, 1},
        {"0x42: 0x01 takes 720p", 0x42, 0x01, {0, 1280, 720, 0, 60}, 1},
        {"0x42: 0x08 not 720p", 0x42, 0x08, {0, 1280, 720, 0, 60}, 0},
    };
    Enable();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        uint8_t a = k.address;
        // The address is written even when it is 0, so that no adapter is carried over from the
        // row before.
        Dongle(3, &a);
        if (k.address != 0) Adapter(k.address, k.mask);
        else c()->crt.adapterMask = 0x18;
        EXPECT_EQ(o().IsModeSupported(c(), &k.mode, 0), k.expected);
    }
}

TEST_F(CvTest, The480iRuleNeedsAnAdapter) {
    Enable();
    SetDword("CRTRULE_480IALWAYSSUPPORTED", 1);
    const VslModeRecord m{0, 720, 480, 0, 30};
    uint8_t none = 0;
    Dongle(3, &none);
    // Mask 0x01 lacks the 0x10 bit that would admit 480i by itself, so acceptance could come from
    // the rule alone. With address 0x44 the same mask and mode are accepted.
    c()->crt.adapterMask = 0x01;
    EXPECT_EQ(o().IsModeSupported(c(), &m, 0), 0u);
}

// On MT61 the starting mask admits this same mode without an adapter; KT51 must refuse it.
TEST_F(CvTest, Kt51WithoutAnAdapterRefusesEveryMode) {
    Enable(kKt51);
    const VslModeRecord m{0, 720, 480, 0, 30};
    EXPECT_EQ(o().IsModeSupported(c(), &m, 0), 0u);
}

TEST_F(CvTest, AdapterControlTranslatesFormatAndMask) {
    struct Case {
        const char* what;
        uint8_t address;
        uint32_t operation;
        uint8_t in;
        uint32_t mask;     // after the operation (4), or before it (5, 7)
        uint32_t result;   // returned (7) or data[0] (5)
    };
    // Format and mask hold the same five low bits in reverse order: format 0x10 is mask 0x01, and
    // 0x0F becomes 0x1E. Format 0x40 pairs with mask 0x20, but is reported just when another
    // format is present: 0x28 gives 0x42, while 0x20 alone gives 0. Address 0x42 handles a single
    // bit, so format 0x0A keeps 0x08 and yields mask 0x02.
    const Case kCases[] = {
        {"other 4: format 0x10 -> mask 0x01", 0x44, 4, 0x10, 0x01, 0},
        {"other 4: 0x41 -> 0x30", 0x44, 4, 0x41, 0x30, 0},
        {"other 4: all five", 0x44, 4, 0x1F, 0x1F, 0},
        {"0x42 4: the highest format bit only", 0x42, 4, 0x0A, 0x02, 0},
        {"other 5: mask 0x30 -> 0x41", 0x44, 5, 0, 0x30, 0x41},
        {"other 5: 0x20 alone gives no 0x40", 0x44, 5, 0, 0x20, 0},
        {"other 5: 0x28 -> 0x42", 0x44, 5, 0, 0x28, 0x42},
        {"0x42 5: the lowest mask bit only", 0x42, 5, 0, 0x06, 0x08},
        {"other 7: not 0xF0 in 63 -> 0x0F -> 0x1E", 0x44, 7, 0xF0, 0, 0x1E},
        {"0x42 7: not 0xF0 in 31 -> lowest 0x01 -> 0x10", 0x42, 7, 0xF0, 0, 0x10},
    };
    Enable();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        uint8_t a = k.address;
        Dongle(3, &a);
        uint8_t data = k.in;
        if (k.operation == 4) {
            EXPECT_EQ(Dongle(4, &data), 1u);
            EXPECT_EQ(c()->crt.adapterMask, k.mask);
        } else if (k.operation == 5) {
            // The mask is set directly, so this checks the translation back without relying on
            // operations 2 or 4.
            c()->crt.adapterMask = k.mask;
            EXPECT_EQ(Dongle(5, &data), 1u);
            EXPECT_EQ(data, k.result);
        } else {
            // Operation 7 gives the format as its return value, not through the data byte, which
            // carries the complemented mask in.
            EXPECT_EQ(Dongle(7, &data), k.result);
        }
    }
    // 1 and 3 read and set the address; 2 sets the mask from its complement.
    uint8_t a = 0x4A;
    Dongle(3, &a);
    uint8_t read = 0;
    EXPECT_EQ(Dongle(1, &read), 1u);
    EXPECT_EQ(read, 0x4A);
    uint8_t m = 0xC5;
    Dongle(2, &m);
    EXPECT_EQ(c()->crt.adapterMask, 0x3Au);
    a = 0x42;
    Dongle(3, &a);
    Dongle(2, &m);
    // The complement of 0xC5 is 0x3A. Address 0x4A kept six bits of it; 0x42 keeps five, and 0x3A
    // & 0x1F is 0x1A.
    EXPECT_EQ(c()->crt.adapterMask, 0x1Au);
    // 6: the formats the adapter may take, as a 32-bit value.
    uint8_t wide[4] = {};
    // Address 0x42 is still set, hence 31. The return value is the number of bytes written, so the
    // buffer needs room for four.
    EXPECT_EQ(Dongle(6, wide, 4), 4u);
    EXPECT_EQ(wide[0], 31);
    // A zero length does nothing.
    EXPECT_EQ(Dongle(1, &read, 0), 0u);
}

TEST_F(CvTest, FormatMessagesFollowTheModeHeight) {
    Enable();
    uint8_t a = 0x44;
    Dongle(3, &a);
    struct Case {
        VslModeRecord mode;
        std::vector<uint8_t> message;
    };
    const Case kCases[] = {
        {{0, 1920, 1080, 0, 30}, {0x44, 3, 0x1F, 0x44, 1, 0xE0}},
        {{0, 720, 480, 0, 60}, {0x44, 3, 0x1F, 0x44, 1, 0}},
        {{0, 1280, 720, 0, 60}, {0x44, 3, 0xFF}},
        {{0, 864, 648, 0, 60}, {}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.mode.height);
        // Operation 0 answers for the mode last set, so the mode must be set first. No timing
        // callback is needed for this.
        ASSERT_EQ(o().SetDisplayMode(c(), &k.mode, 0, nullptr, nullptr), 1u);
        uint8_t out[6] = {};
        const uint32_t n = Dongle(0, out, 6);
        // The length must match before the bytes are compared, because it also bounds the read
        // from the six-byte buffer.
        ASSERT_EQ(n, k.message.size());
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), k.message);
    }
}

TEST_F(CvTest, ConnectorCodeFollowsTheAdapter) {
    Enable();
    struct Case {
        uint8_t address;
        uint32_t code;
    };
    // The code follows the address last written and changes without enabling the object again.
    for (const Case& k : {Case{0x42, 5}, Case{0x44, 4}, Case{0, 6}}) {
        uint8_t a = k.address;
        Dongle(3, &a);
        uint32_t info[6] = {};
        o().GetConnectorInfo(c(), info);
        EXPECT_EQ(info[0], 3u);
        EXPECT_EQ(info[2], k.code) << int(k.address);
    }
}

TEST_F(CvTest, TablesGiveTheStandardAndCentredTimings) {
    Enable();
    VslModeRecord modes[30] = {};
    // The array has room for 30 records, and the return value says how many were filled.
    ASSERT_EQ(o().GetDisplayModes(c(), modes, 30), 15u);
    EXPECT_EQ(modes[0].flags, 0x1181u | 0x8000u);
    EXPECT_EQ(modes[14].width, 1920u);
    const VslModeRecord m{0, 720, 480, 0, 60};
    VslCrtcTiming t{};
    ASSERT_EQ(o().GetDisplayModeTiming(c(), &m, &t), 1u);
    EXPECT_EQ(t.hTotal, 857);
    EXPECT_EQ(t.hActive, 721);
    EXPECT_EQ(t.pixelClock, 2694);
    // Operation 8 switches to the centred table while the standard one is installed.
    uint8_t on = 1;
    Dongle(8, &on);
    ASSERT_EQ(o().GetDisplayModeTiming(c(), &m, &t), 1u);
    // The centred picture is smaller than the mode: 640 x 432 within 720 x 480 leaves 40 pixels at
    // each side and 24 lines above and below.
    EXPECT_EQ(t.hActive, 640);
    EXPECT_EQ(t.vActive, 432);
    const VslModeRecord none{0, 864, 648, 0, 60};
    EXPECT_EQ(o().GetDisplayModeTiming(c(), &none, &t), 0u);
}

TEST_F(CvTest, SignalFormatOneProgramsTheConverterAndLevels) {
    Enable();
    const VslModeRecord m{0, 720, 480, 0, 60};
    ASSERT_EQ(o().SetDisplayMode(c(), &m, 0, nullptr, nullptr), 1u);
    // The eighth level depends on bit 8 of this register, so it is cleared to make 435 the
    // expected value.
    Poke(0xD60, 0);
    // These setters are numbered from 65, so number 70 is entry 5. The 480-line mode has to be set
    // beforehand, because the levels depend on the height.
    ASSERT_EQ(o().setters65[70 - 65](c(), 1, 0), 1u);
    // Contrast 90, saturation 100: t = 6147.9. Entry 0 = 0.4379 t / 10000 =
    // 0.26922, 551 in 2.11; entry 1 = -0.3667 t / 10000 = -0.22544, -461 in
    // 1.11 (sign bit over 2048 - 461 = 1587).
    EXPECT_EQ((Reg(0xD80) >> 19) & 0x1FFF, 551u);
    // Fractions are cut toward zero: 0.22544 x 2048 = 461.7 becomes 461. The 12-bit field then
    // reads 4096 - 461 = 3635, which is this sum.
    EXPECT_EQ((Reg(0xD80) >> 3) & 0xFFF, 2048u + 1587u);
    // Entry 3 = 512 x 0.6831 = 349.75, 699 in 11.1.
    EXPECT_EQ(Reg(0xD84) & 0x1FFF, 699u);
    // Entry 7 = 64 x 0.6987 + 217.6 = 262.32, 524 in 11.1.
    EXPECT_EQ(Reg(0xD8C) & 0x1FFF, 524u);
    // Levels for 480 lines; the eighth becomes 435 with bit 8 of 0xD60 clear.
    EXPECT_EQ((Reg(0xD98) >> 19) & 0x1FFF, 699u);
    EXPECT_EQ((Reg(0xD98) >> 3) & 0xFFF, 3510u);
    EXPECT_EQ(Reg(0xDA4) & 0x1FFF, 435u);
    EXPECT_EQ(Reg(0xDC0), 17u);
    // The mask picks out two ten-bit fields, 0x6F = 111 in the upper half and 0x64 = 100 in the
    // lower.
    EXPECT_EQ(Reg(0xDCC) & 0x03FF03FF, 0x006F0064u);
    // A colour value outside its range is stored as the default.
    ASSERT_EQ(o().setters47[0](c(), 101, 0), 1u);
    EXPECT_EQ(c()->crt.brightness, 0);
}

}  // namespace
}  // namespace hlxqm::testing
