// Reading identification blocks over the board's DDC lines, checked on the
// bus as the monitor's side decodes it.
#include <cstring>
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

using platform::board::AnalogMonitorEdid;
using platform::board::DdcEvent;
using platform::board::DdcMonitor;
using platform::board::DigitalPanelEdid;
using platform::board::EdidBuilder;
using Kind = DdcEvent::Kind;

constexpr uint32_t kDfpPort = 1, kCrtPort = 2;
constexpr uint32_t kCrt = 0, kDfp = 2;  // display numbers on the default board

// The board with a changed monitor on one port; outputs fitted and attached as given.
platform::board::BoardConfig BoardWithMonitor(uint32_t port, const DdcMonitor& m, uint32_t attached = 0x09) {
    auto c = BoardWithOutputs(0x0D, attached);
    c.ddc.port[port - 1] = m;
    return c;
}

DdcMonitor Eeprom(const std::vector<uint8_t>& bytes) {
    DdcMonitor m;
    m.eepromA0 = bytes;
    return m;
}

std::vector<uint8_t> CorruptChecksum(std::vector<uint8_t> b) {
    b[127] ^= 0x01;
    return b;
}

// Counts of the decoded events of one kind, and of writes of one byte.
size_t CountOf(const std::vector<DdcEvent>& log, Kind kind) {
    size_t n = 0;
    for (const DdcEvent& e : log) n += e.kind == kind;
    return n;
}
size_t WritesOf(const std::vector<DdcEvent>& log, uint8_t byte) {
    size_t n = 0;
    for (const DdcEvent& e : log) n += e.kind == Kind::Write && e.byte == byte;
    return n;
}

class DdcTest : public VslTest {
protected:
    uint32_t ReadEdid(uint32_t display, EdidRecord* out) {
        board_->clearDdcLog();
        *out = EdidRecord{};
        return hooks_->readDisplayEdid(&H(), &H().displays[display], out);
    }
};

// A complete read: eleven starts, the offset written, eleven starts, the
// read address, 128 bytes acknowledged but the last, stop.
TEST_F(DdcTest, AnAnalogMonitorIsReadAsOneBlockOfOneTwentyEightBytes) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EdidRecord e{};
    uint64_t before = board_->now();
    ASSERT_EQ(ReadEdid(kCrt, &e), 1u);
    EXPECT_EQ(e.length, 128u);
    EXPECT_EQ(e.version, 0x0103u);
    std::vector<uint8_t> expected = AnalogMonitorEdid();
    EXPECT_EQ(std::vector<uint8_t>(e.bytes, e.bytes + 128), expected);
    // The wake-up alone holds the clock low twice for 1.5 ms.
    EXPECT_GE(board_->now() - before, 3000u);

    std::vector<DdcEvent> log = board_->ddcLog(kCrtPort);
    size_t i = 0;
    auto expect = [&](Kind kind, uint8_t byte, bool ack) {
        ASSERT_LT(i, log.size());
        EXPECT_EQ(log[i].kind, kind) << "event " << i;
        if (kind == Kind::Write || kind == Kind::Read) {
            EXPECT_EQ(log[i].byte, byte) << "event " << i;
            EXPECT_EQ(log[i].ack, ack) << "event " << i;
        }
        ++i;
    };
    for (int s = 0; s < 11; ++s) expect(Kind::Start, 0, false);
    expect(Kind::Write, 0xA0, true);
    expect(Kind::Write, 0x00, true);
    expect(Kind::Stop, 0, false);
    for (int s = 0; s < 11; ++s) expect(Kind::Start, 0, false);
    expect(Kind::Write, 0xA1, true);
    for (int b = 0; b < 128; ++b) expect(Kind::Read, expected[b], b != 127);
    expect(Kind::Stop, 0, false);
    EXPECT_EQ(i, log.size());
    // The other buses stayed quiet.
    EXPECT_TRUE(board_->ddcLog(kDfpPort).empty());
}

TEST_F(DdcTest, ADigitalPanelAnsweringOnlyAtA0IsFoundAfterA2) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EdidRecord e{};
    ASSERT_EQ(ReadEdid(kDfp, &e), 1u);
    EXPECT_EQ(e.length, 128u);
    std::vector<DdcEvent> log = board_->ddcLog(kDfpPort);
    ASSERT_GE(log.size(), 13u);
    EXPECT_EQ(log[11].kind, Kind::Write);
    EXPECT_EQ(log[11].byte, 0xA2);
    EXPECT_FALSE(log[11].ack);
    EXPECT_EQ(log[12].kind, Kind::Stop);
    EXPECT_EQ(WritesOf(log, 0xA2), 1u);  // one offset write per address by default
    EXPECT_EQ(WritesOf(log, 0xA1), 1u);
}

TEST_F(DdcTest, ABaseBlockWithAnExtensionIsReadAsItsFirstBlock) {
    auto bytes = EdidBuilder().extension({0x02, 0x03}).bytes();
    ASSERT_EQ(bytes.size(), 256u);
    ASSERT_EQ(Load(BoardWithMonitor(kCrtPort, Eeprom(bytes))), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EdidRecord e{};
    ASSERT_EQ(ReadEdid(kCrt, &e), 1u);
    EXPECT_EQ(e.length, 128u);
    EXPECT_EQ(CountOf(board_->ddcLog(kCrtPort), Kind::Read), 128u);
    EXPECT_EQ(e.bytes[128], 0);  // nothing of the extension
}

// One row per monitor that yields no block on the CRT's port.
struct NoEdidCase {
    const char* what;
    DdcMonitor monitor;
    size_t starts;  // start conditions the monitor sees (0: the bus never got going)
};

TEST_F(DdcTest, BadOrMissingBlocksAreNoEdid) {
    DdcMonitor corrupt = Eeprom(CorruptChecksum(AnalogMonitorEdid()));
    DdcMonitor zeros = Eeprom(std::vector<uint8_t>(128, 0));
    DdcMonitor digital = Eeprom(DigitalPanelEdid());  // claims the other kind of input
    std::vector<uint8_t> second(256, 0);
    second[0] = 0x20;
    second[255] = static_cast<uint8_t>(0x100 - 0x20);
    DdcMonitor version2 = Eeprom(second);
    DdcMonitor none;
    DdcMonitor ddc1 = Eeprom(AnalogMonitorEdid());
    ddc1.ddc1Only = true;
    DdcMonitor dataLow = Eeprom(AnalogMonitorEdid());
    dataLow.holdData = true;
    DdcMonitor clockLow = Eeprom(AnalogMonitorEdid());
    clockLow.holdClock = true;
    const NoEdidCase kCases[] = {
        {"corrupt checksum", corrupt, 44},
        {"all zeros", zeros, 44},
        // Whole blocks end each series' attempts; the kind of display refuses them afterwards.
        {"digital input", digital, 22},
        {"second version", version2, 22},
        {"nothing at 0xA0", none, 22},
        {"answers DDC1 only", ddc1, 22},
        {"data held low", dataLow, 0},
        {"clock held low", clockLow, 0},
    };
    for (const NoEdidCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(BoardWithMonitor(kCrtPort, c.monitor)), 0u);
        ASSERT_EQ(Initialize(), 1u);
        EdidRecord e{};
        EXPECT_EQ(ReadEdid(kCrt, &e), 0u);
        EXPECT_EQ(H().displays[kCrt].flags & dspflag::kEdidRead, 0u);
        // The BIOS connector table gives the CRT one connector; it gets two
        // attempts of eleven starts per transfer.
        EXPECT_EQ(CountOf(board_->ddcLog(kCrtPort), Kind::Start), c.starts);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(DdcTest, RetriesAndPollingFollowTheirOptions) {
    DdcMonitor ddc1 = Eeprom(AnalogMonitorEdid());
    ddc1.ddc1Only = true;
    struct Row {
        const char* option;
        uint32_t value;
        size_t addressWrites;
    };
    const Row kRows[] = {
        // On the one connector the BIOS table gives the CRT:
        {nullptr, 0, 2},                         // two attempts, one offset write each
        {"VSLOPTION_RETRYDDCWRITETIMES", 2, 6},  // three offset writes per attempt
        {"VSLRULE_DDC1SUPPORT", 1, 401},         // a CRT is polled 401 times
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.option ? r.option : "defaults");
        ASSERT_EQ(Load(BoardWithMonitor(kCrtPort, ddc1)), 0u);
        if (r.option) SetDword(r.option, r.value);
        ASSERT_EQ(Initialize(), 1u);
        EdidRecord e{};
        EXPECT_EQ(ReadEdid(kCrt, &e), 0u);
        EXPECT_EQ(WritesOf(board_->ddcLog(kCrtPort), 0xA0), r.addressWrites);
        vp::Unload();
        platform::board::RemoveBoard();
        if (r.option) platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), r.option);
    }
}

// Without a block the object's own test decides: an analog output senses
// its load, a digital one has nothing to sense.
TEST_F(DdcTest, DetectionFallsBackToTheObjectsTest) {
    auto c = BoardWithOutputs(0x0D, dtype::kCrt);
    c.ddc.port[kCrtPort - 1] = Eeprom(CorruptChecksum(AnalogMonitorEdid()));
    c.ddc.port[kDfpPort - 1] = Eeprom(std::vector<uint8_t>(128, 0));
    ASSERT_EQ(Load(c), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().connectedMask, 0x1u);
    EXPECT_EQ(H().displays[kCrt].flags & dspflag::kEdidParsed, 0u);
    EXPECT_EQ(H().displays[kCrt].flags & dspflag::kConnected, dspflag::kConnected);
    EXPECT_EQ(H().displays[kDfp].flags & dspflag::kConnected, 0u);
}

TEST_F(DdcTest, DefaultMachineReadsBothMonitorsAtStart) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().connectedMask, 0x5u);
    for (uint32_t d : {kCrt, kDfp}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(H().displays[d].flags & (dspflag::kEdidParsed | dspflag::kConnected),
                  dspflag::kEdidParsed | dspflag::kConnected);
        EXPECT_EQ(H().displays[d].edid.length, 128u);
    }
    EXPECT_STREQ(H().displays[kCrt].monitor.MonitorName, "HLX CRT 21");
    EXPECT_STREQ(H().displays[kDfp].monitor.MonitorName, "HLX DFP 19");
    EXPECT_EQ(H().displays[1].flags & (dspflag::kEdidParsed | dspflag::kConnected), 0u);  // TV: nothing attached
}

// A CRT whose lines carry a digital monitor's block: with the rule the
// mismatch means not connected, without it the load decides.
TEST_F(DdcTest, AMismatchedBlockRestrictsAnalogDetectionOnlyWithItsRule) {
    for (bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        ASSERT_EQ(Load(BoardWithMonitor(kCrtPort, Eeprom(DigitalPanelEdid()))), 0u);
        if (rule) SetDword("VSLRULE_RESTRICTCRTANALOGDETECTIONONEDIDMISMATCH", 1);
        ASSERT_EQ(Initialize(), 1u);
        EXPECT_EQ(hooks_->detectDisplay(&H(), &H().displays[kCrt]), rule ? 0u : 1u);
        vp::Unload();
        platform::board::RemoveBoard();
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(),
                                      "VSLRULE_RESTRICTCRTANALOGDETECTIONONEDIDMISMATCH");
    }
}

// The component-video adapter's control operations as the CV object sees
// them: {operation, the byte handed over}; the format answer is scripted.
struct AdapterCall {
    uint32_t operation;
    uint8_t byte;
    bool operator==(const AdapterCall&) const = default;
};
struct AdapterScript {
    uint32_t format = 0x21;
    std::vector<AdapterCall> calls;
};
AdapterScript& Adapter() {
    static AdapterScript script;
    return script;
}
uint32_t recordAdapter(DisplayContext*, const void* in, void* data) {
    uint32_t request[2];
    std::memcpy(request, in, sizeof(request));
    Adapter().calls.push_back({request[1], *static_cast<uint8_t*>(data)});
    return request[1] == 7 ? Adapter().format : 1;
}

// An adapter answering on the CV's lines is told its address and asked its
// format; another adapter than the one restored starts afresh and is handed
// its byte, a restored one is not; no format is no adapter.
TEST_F(DdcTest, AnAnsweringAdapterIsToldItsAddressAndAskedItsFormat) {
    auto config = BoardWithOutputs(dtype::kCrt | dtype::kCv, dtype::kCrt);
    config.ddc.port[kCrtPort - 1].adapterAddress = 0x40;
    config.ddc.port[kCrtPort - 1].adapterByte = 0x5A;
    ASSERT_EQ(Load(config), 0u);
    // The CV on the primary DAC, sharing the CRT's connector and DDC lines.
    SetDword("HDTVRULE_HDTVGDOENABLE", 1);
    SetDword("GXORule_CvUsesDacx", 0);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord* cv = nullptr;
    for (uint32_t k = 0; k < H().displayCount; ++k)
        if (H().displays[k].object->DisplayType == dtype::kCv) cv = &H().displays[k];
    ASSERT_NE(cv, nullptr);
    cv->object->DisplayOperationMask |= dispop::kDongleControl;
    cv->object->DongleControl = &recordAdapter;
    struct Case {
        const char* what;
        uint32_t restoredAddress, flags, format, result;
        std::vector<AdapterCall> calls;  // of one attempt
        uint32_t flagsAfter, addressAfter;
    };
    const Case kCases[] = {
        {"a new adapter", 0x4E, 0x400000, 0x21, 1, {{3, 0x40}, {7, 0x5A}, {2, 0x5A}}, 0x800000, 0x40},
        {"the restored adapter", 0x40, 0x400000, 0x21, 1, {{3, 0x40}, {7, 0x5A}}, 0x400000, 0x40},
        {"no format", 0x4E, 0x400000, 0, 0, {{3, 0x40}, {7, 0x5A}}, 0x400000, 0x4E},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Adapter() = {c.format, {}};
        cv->adapterAddress = c.restoredAddress;
        cv->adapterSetting = 7;
        cv->flags = (cv->flags & ~(0x400000u | 0x800000u | dspflag::kEdidRead)) | c.flags;
        EdidRecord e{};
        EXPECT_EQ(ReadEdid(static_cast<uint32_t>(cv - H().displays), &e), c.result);
        // A failed read is tried again: every attempt makes the same calls.
        const std::vector<AdapterCall>& got = Adapter().calls;
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got.size() % c.calls.size(), 0u);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.calls[i % c.calls.size()]) << i;
        if (c.result) {
            EXPECT_EQ(got.size(), c.calls.size());
        }
        EXPECT_EQ(cv->flags & (0x400000u | 0x800000u), c.flagsAfter);
        EXPECT_EQ(cv->adapterAddress, c.addressAfter);
        if (c.result) {
            EXPECT_EQ(cv->adapterFormat, c.format);
        }
        EXPECT_EQ(cv->adapterSetting, c.flagsAfter == 0x800000 ? 0u : 7u);
    }
}

// The component-video adapter's message for the mode just set, as its
// control operation gives it: {address, 3, 0x1F, address, 1, 0} for 480
// lines; no message, no bus traffic.
struct MessageScript {
    std::vector<uint8_t> message;
    uint32_t asked = 0, room = 0;
};
MessageScript& Message() {
    static MessageScript script;
    return script;
}
uint32_t adapterMessage(DisplayContext*, const void* in, void* data) {
    uint32_t request[2];
    std::memcpy(request, in, sizeof(request));
    if (request[1] != 0) return 1;
    ++Message().asked;
    Message().room = request[0];
    if (!Message().message.empty()) std::memcpy(data, Message().message.data(), Message().message.size());
    return static_cast<uint32_t>(Message().message.size());
}

TEST_F(DdcTest, AModeSetOnComponentVideoSendsTheAdapterItsMessage) {
    auto config = BoardWithOutputs(dtype::kCrt | dtype::kCv, dtype::kCrt | dtype::kCv);
    config.ddc.port[kCrtPort - 1].adapterAddress = 0x40;
    ASSERT_EQ(Load(config), 0u);
    // The CV on the primary DAC, sharing the CRT's connector and DDC lines.
    SetDword("HDTVRULE_HDTVGDOENABLE", 1);
    SetDword("GXORule_CvUsesDacx", 0);
    ASSERT_EQ(Initialize(), 1u);
    uint32_t cv = H().displayCount;
    for (uint32_t k = 0; k < H().displayCount; ++k)
        if (H().displays[k].object->DisplayType == dtype::kCv) cv = k;
    ASSERT_LT(cv, H().displayCount);
    VslDisplayObject* o = H().displays[cv].object;
    o->DisplayOperationMask |= dispop::kDongleControl;
    o->DongleControl = &adapterMessage;
    Give(0, 0, 1u << cv);
    const std::vector<uint8_t> kFormat480 = {0x40, 3, 0x1F, 0x40, 1, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
    };
    const Case kCases[] = {{"a six-byte message", kFormat480}, {"no message", {}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Message() = {c.message, 0, 0};
        board_->clearDdcLog();
        const VslModeRecord mode{0, 640, 480, 32, 60};
        ASSERT_EQ(hooks_->setModeEx(&H(), 0, &mode, 0, 640, 1), 0x1u);
        EXPECT_EQ(Message().asked, 1u);
        EXPECT_EQ(Message().room, 6u);
        std::vector<DdcEvent> log = board_->ddcLog(kCrtPort);
        if (c.message.empty()) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // Eleven starts, the message acknowledged byte by byte, one byte
        // clocked back (the adapter, still receiving, takes it as 0xFF), a stop.
        std::vector<uint8_t> written;
        for (const DdcEvent& e : log)
            if (e.kind == Kind::Write) written.push_back(e.byte);
        ASSERT_EQ(written.size(), c.message.size() + 1);
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end() - 1), c.message);
        EXPECT_EQ(CountOf(log, Kind::Start), 11u);
        ASSERT_EQ(log.size(), 11 + c.message.size() + 2);
        for (size_t i = 0; i < c.message.size(); ++i) EXPECT_TRUE(log[11 + i].ack) << i;
        EXPECT_EQ(log.back().kind, Kind::Stop);
    }
}

}  // namespace
}  // namespace hlxqm::testing
