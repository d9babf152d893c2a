// The board's DDC buses: the monitor side of I2C as a master bit-banging the
// GPIO register sees it, and the decoded bus log.
#include <gtest/gtest.h>

#include <vector>

#include "platform/board/board.h"
#include "platform/board/edid_builder.h"

namespace {

using namespace platform::board;
using Kind = DdcEvent::Kind;

// A minimal master on one port: each call changes one line.
class Master {
public:
    // Ports count from 1 but the register table from 0: port 3 uses kDdcPortRegisters[2].
    Master(Board& b, uint32_t port) : b_(b), reg_(kDdcPortRegisters[port - 1]) {}
    // The lines are open-drain: a 1 is sent by letting go of the line, a 0 by enabling an output
    // whose value bit is left at 0. Both enables are rewritten on each call, so set(false, true)
    // writes kDataEnable alone.
    void set(bool data, bool clock) {
        uint32_t v = (data ? 0 : ddcbit::kDataEnable) | (clock ? 0 : ddcbit::kClockEnable);
        b_.writeRegister(reg_, v);
    }
    // Reads the wire and not the master's own output, so a low from the device shows while the
    // master has let go.
    bool data() { return b_.readRegister(reg_) & ddcbit::kDataIn; }
    bool clock() { return b_.readRegister(reg_) & ddcbit::kClockIn; }
    // Data falls while the clock is high, which is the start condition. write() and read() leave
    // data released and the clock low, so the same steps also make a repeated start.
    void start() { set(true, true), set(false, true), set(false, false); }
    // Data is pulled low under a low clock first, so that its rise under a high clock is the stop
    // condition.
    void stop() { set(false, false), set(false, true), set(true, true); }
    // Sends the highest bit first and changes data only while the clock is low, since a change
    // under a high clock would read as a start or stop.
    bool write(uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            bool bit = byte >> i & 1;
            set(bit, false), set(bit, true), set(bit, false);
        }
        set(true, false), set(true, true);
        // On the ninth clock the master has released data, so a low line is the device's
        // acknowledgement.
        bool ack = !data();
        set(true, false);
        return ack;
    }
    // Data stays released for eight clocks while the device drives it, sampled under the high
    // clock. On the ninth the master pulls it low to ask for more, or leaves it high after the
    // last byte it wants.
    uint8_t read(bool ack) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            set(true, true);
            // The shift binds before the or: bits 0001 0010 arrive in that order and build 0x12.
            v = static_cast<uint8_t>(v << 1 | data());
            set(true, false);
        }
        set(!ack, false), set(!ack, true), set(!ack, false), set(true, false);
        return v;
    }

private:
    // Held by reference, so the board has to outlive the master.
    Board& b_;
    uint32_t reg_;
};

// Replaces one port's monitor and keeps the rest of the default board. `port` counts from 1, as
// for Master.
Board MakeBoard(const DdcMonitor& m, uint32_t port = 2) {
    BoardConfig c = BoardBuilder().config();
    c.ddc.port[port - 1] = m;
    return Board(c);
}

TEST(DdcBus, ReleasedLinesFloatHighAndAnEnabledZeroPullsLow) {
    Board b(BoardBuilder().config());
    Master m(b, 3);
    EXPECT_TRUE(m.data());
    EXPECT_TRUE(m.clock());
    m.set(false, true);
    EXPECT_FALSE(m.data());
    EXPECT_TRUE(m.clock());
    // An enabled output driving 1 does not pull.
    b.writeRegister(kDdcPortRegisters[2], ddcbit::kDataEnable | ddcbit::kDataOut);
    EXPECT_TRUE(m.data());
}

TEST(DdcBus, AnEepromAnswersFromItsOffsetAndWraps) {
    DdcMonitor mon;
    mon.eepromA0 = {0x10, 0x11, 0x12, 0x13};
    Board b = MakeBoard(mon);
    Master m(b, 2);
    m.start();
    EXPECT_TRUE(m.write(0xA0));
    EXPECT_TRUE(m.write(0x02));
    // No stop comes between, so the offset 2 just written is where the read begins.
    m.start();
    EXPECT_TRUE(m.write(0xA1));
    EXPECT_EQ(m.read(true), 0x12);
    EXPECT_EQ(m.read(true), 0x13);
    // Offset 4 is past the four bytes, so the third read comes from offset 0.
    EXPECT_EQ(m.read(false), 0x10);
    m.stop();
    std::vector<DdcEvent> log = b.ddcLog(2);
    // Start, 0xA0, 0x02, start, 0xA1, three reads and stop make nine events, which gives the
    // indexes below.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].kind, Kind::Start);
    EXPECT_EQ(log[3].kind, Kind::Start);  // repeated start
    EXPECT_EQ(log[7].kind, Kind::Read);
    EXPECT_FALSE(log[7].ack);
    EXPECT_EQ(log[8].kind, Kind::Stop);
    EXPECT_TRUE(b.ddcLog(1).empty());
}

struct AddressCase {
    const char* what;
    DdcMonitor monitor;
    uint8_t address;
    bool ack;
};

TEST(DdcBus, AddressesAreAcknowledgedOnlyWhereADeviceAnswers) {
    DdcMonitor both;
    both.eepromA0 = both.eepromA2 = std::vector<uint8_t>(128, 1);
    both.adapterAddress = 0x40;
    DdcMonitor refusing = both;
    // The EEPROM contents stay in place, so the missing acknowledgement comes from this list
    // alone.
    refusing.nackAddresses = {0xA2};
    DdcMonitor ddc1 = both;
    ddc1.ddc1Only = true;
    const AddressCase kCases[] = {
        {"EEPROM at A0", both, 0xA0, true},     {"EEPROM at A2", both, 0xA2, true},
        {"adapter", both, 0x40, true},          {"nobody at 0x42", both, 0x42, false},
        {"refused", refusing, 0xA2, false},     {"DDC1 only", ddc1, 0xA0, false},
    };
    for (const AddressCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Board b = MakeBoard(c.monitor);
        Master m(b, 2);
        m.start();
        EXPECT_EQ(m.write(c.address), c.ack);
        m.stop();
    }
}

TEST(DdcBus, WriteProtectDropsWritesButAcknowledgesThem) {
    for (bool protect : {true, false}) {
        SCOPED_TRACE(protect);
        DdcMonitor mon;
        mon.eepromA0 = std::vector<uint8_t>(16, 0x55);
        mon.writeProtect = protect;
        Board b = MakeBoard(mon);
        Master m(b, 2);
        m.start();
        EXPECT_TRUE(m.write(0xA0));
        EXPECT_TRUE(m.write(0x05));
        // Acknowledged in both modes, so only the read-back below can tell whether the byte was
        // stored.
        EXPECT_TRUE(m.write(0x99));
        m.stop();
        m.start();
        m.write(0xA0);
        // Sends just the offset, to move the device back to byte 5 before the repeated start turns
        // to reading.
        m.write(0x05);
        m.start();
        m.write(0xA1);
        EXPECT_EQ(m.read(false), protect ? 0x55 : 0x99);
        m.stop();
    }
}

TEST(DdcBus, AHeldLineStaysLowWhateverTheMasterDoes) {
    Board b(BoardBuilder().config());
    Master m(b, 2);
    // The last argument pins the clock low; data stays free.
    b.holdDdcLines(2, false, true);
    EXPECT_FALSE(m.clock());
    EXPECT_TRUE(m.data());
    m.start();
    // start() did move data, but a start needs the clock high.
    EXPECT_TRUE(b.ddcLog(2).empty());  // no start while the clock is held
    b.holdDdcLines(2, false, false);
    m.set(true, true);
    EXPECT_TRUE(m.clock());
}

TEST(DdcBus, TheDefaultBoardCarriesAnAnalogMonitorAndADigitalPanel) {
    BoardConfig c = BoardBuilder().config();
    EXPECT_EQ(c.ddc.port[1].eepromA0, AnalogMonitorEdid());
    EXPECT_EQ(c.ddc.port[0].eepromA0, DigitalPanelEdid());
    EXPECT_TRUE(c.ddc.port[0].eepromA2.empty());
    for (const auto& block : {AnalogMonitorEdid(), DigitalPanelEdid()}) {
        ASSERT_EQ(block.size(), 128u);
        uint32_t sum = 0;
        for (uint8_t v : block) sum += v;
        // The last byte of an EDID block is chosen so that all 128 add up to a multiple of 256.
        EXPECT_EQ(sum % 256, 0u);
        // Bytes 18 and 19 hold the EDID version and revision, here 1.3.
        EXPECT_EQ(block[18], 1);
        EXPECT_EQ(block[19], 3);
    }
    // The top bit of byte 20 tells a digital input from an analog one.
    EXPECT_EQ(AnalogMonitorEdid()[20] & 0x80, 0);
    EXPECT_EQ(DigitalPanelEdid()[20] & 0x80, 0x80);
}

}  // namespace
