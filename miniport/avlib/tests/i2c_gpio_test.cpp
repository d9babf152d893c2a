// The I2C bus (engine and software lines) and the GPIO pin over the board's
// multimedia slaves: ownership by cookie, transactions, bounds on the
// engine's waits, bit timing on the line log, and the pin-3 write.
#include <atomic>
#include <thread>
#include <vector>

#include "miniport/avlib/tests/avlib_fixture.h"

namespace avlib_testing {
namespace {

using namespace avlib;
namespace board = platform::board;

// This is an eight-bit bus address with the direction in bit 0. The tests send it as it stands to
// write and send kDecoder | 1, which is 0x8B, to read.
constexpr uint8_t kDecoder = 0x8A;
int g_deviceObject;  // stands for the child's device object
AVLibContext* g_context = nullptr;
// The library's way from a device object to its context. Any other address, null included, yields
// null, and so does the right one while g_context is unset, which is how the tests reach the
// refusals for an unknown device.
AVLibContext* ContextOf(void* deviceObject) { return deviceObject == &g_deviceObject ? g_context : nullptr; }
void* Dev() { return &g_deviceObject; }

// The decoder's register 0 is preloaded with 0x5A, the byte both read tests expect back. With
// lines set, the board also wires the slave to GPIO bits 0x200 and 0x400, the same masks that
// hardware byte 0x88 selects in kKinds, so a software-line test must boot with that byte to reach
// the decoder.
board::BoardConfig BoardWithDecoder(bool lines, bool holdsClock = false) {
    board::BoardConfig c = board::BoardBuilder().with([](auto& b) { b.bios.lengthBlocks = 16; }).config();
    board::I2cSlave decoder;
    decoder.address = kDecoder;
    decoder.registers[0] = 0x5A;
    decoder.holdsClock = holdsClock;
    c.multimediaI2c.slaves.push_back(decoder);
    if (lines) {
        c.multimediaI2c.pinGroup = 0x198;
        c.multimediaI2c.dataMask = 0x200;
        c.multimediaI2c.clockMask = 0x400;
    }
    return c;
}

// Each test calls Boot once per SetUp, and the helpers then work on that board through b_ and
// reach the context through the hook. A test that needs several boards runs TearDown and SetUp
// itself between two Boots.
class BusTest : public AvlibTest {
protected:
    // The board, then a context started with the core's hooks and a hardware
    // table whose byte 0 chooses the bus.
    void Boot(uint8_t i2cByte, const board::BoardConfig& config) {
        Load(config);
        b_ = board::CurrentBoard();
        ctx_ = std::make_unique<AVLibContext>();
        // The library gets a zeroed context, so whatever a test later finds in it was put there by
        // the initialisation, the start calls or the test itself.
        std::memset(ctx_.get(), 0, sizeof(AVLibContext));
        hooks_.associatedContext = &ContextOf;
        init_ = AVLibInitRecord{};
        init_.hwDeviceExtension = Extension();
        init_.registers = static_cast<volatile uint32_t*>(b_->registerAperture());
        init_.osVersion = 0x510;
        init_.hooks = &hooks_;
        // Both descriptor areas are cut from one buffer, the second starting
        // kAvDescriptorAreaBytes into it, so areas_ has to hold the two of them end to end.
        ASSERT_EQ(AVLibInitialize(&init_, ctx_.get(), 0, areas_.data(), areas_.data() + kAvDescriptorAreaBytes),
                  kAvOk);
        // The hook finds the context from here on. Every open and access goes through a device
        // object, so without this line they would all see a device with no context.
        g_context = ctx_.get();
        // The table is written straight into the context, after AVLibInitialize and before
        // AvStartI2c, because the start call is what turns byte 0 into a bus kind. Setting the
        // byte later has no effect until AvStartI2c runs again.
        ctx_->hardwareTable[0] = i2cByte;
        ctx_->hardwareTableLength = 4;
        AvStartI2c(ctx_.get());
        AvStartGpio(ctx_.get());
    }
    void TearDown() override {
        // Cleared before the base fixture takes its state down, so the hook cannot hand out a
        // context that is going away.
        g_context = nullptr;
        AvlibTest::TearDown();
    }
    uint32_t Open(I2CControl* c) {
        *c = I2CControl{};
        return static_cast<uint32_t>(AVLibI2cOpen(Dev(), TRUE, c));
    }
    // One byte as a client sends it.
    I2CControl Access(uint32_t cookie, uint32_t command, uint32_t data, uint32_t flags, uint32_t rate = 1000) {
        // The status member starts as 0xFF, so a status the library failed to write stands out in
        // the comparison.
        I2CControl c{command, cookie, data, flags, 0xFF, rate};
        // A call has two outcomes: the return code, kept in result_, and the bus status inside the
        // returned record. They can differ: a write at rate 0 returns success with kBusError in
        // the record.
        result_ = static_cast<uint32_t>(AVLibI2cAccess(Dev(), &c));
        return c;
    }
    // The board's clock counts microseconds. The factor is widened to 64 bits before the
    // multiplication, so a large number of milliseconds does not wrap.
    void AdvanceMs(uint32_t ms) { b_->advance(uint64_t{ms} * 1000); }
    void MemorySpace(bool on) {
        uint16_t command = 0;
        b_->pciRead(1, 0, 4, &command, 2);
        // Bit 1 of the PCI command register at offset 4 enables memory space. The read before and
        // the write after keep the other bits of the word as they were.
        command = static_cast<uint16_t>(on ? (command | 2) : (command & ~2));
        b_->pciWrite(1, 0, 4, &command, 2);
    }
    board::Board* b_ = nullptr;
    // init_ holds the address of this record, so it is a member that outlives Boot and not a local
    // inside it.
    AVLibCoreHooks hooks_{};
    uint32_t result_ = 0;
};

struct KindRow {
    uint8_t byte;
    uint32_t kind, enable, dataMask, clockMask;
};
// With bit 7 set, the low digits 7, 8 and 9 each select a pair of software lines, while 0xA and
// 0xF select nothing. With bit 7 clear, 0 and 2 give the engine and 0xF gives no bus.
constexpr KindRow kKinds[] = {
    {0x0F, kAvI2cNone, 0, 0, 0},          {0x02, kAvI2cEngine, 0, 0, 0},
    {0x00, kAvI2cEngine, 0, 0, 0},        {0x87, kAvI2cSoftware, 0x1B0, 0x400000, 0x800000},
    {0x88, kAvI2cSoftware, 0x1A0, 0x200, 0x400}, {0x89, kAvI2cSoftware, 0x1A0, 0x4000, 0x8000},
    {0x8A, kAvI2cNone, 0, 0, 0},          {0x8F, kAvI2cNone, 0, 0, 0},
};

TEST_F(BusTest, TheTablesFirstByteChoosesTheBus) {
    Boot(0x0F, BoardWithDecoder(false));
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.byte));
        ctx_->hardwareTable[0] = row.byte;
        // The same context is restarted for each row, so a start must also replace what the row
        // before left behind: 0x8A comes right after 0x89 and has to turn a software bus back into
        // none.
        AvStartI2c(ctx_.get());
        EXPECT_EQ(ctx_->i2c.kind, row.kind);
        if (row.kind != kAvI2cSoftware) continue;
        EXPECT_EQ(ctx_->i2c.enableRegister, row.enable);
        EXPECT_EQ(ctx_->i2c.dataMask, row.dataMask);
        EXPECT_EQ(ctx_->i2c.clockMask, row.clockMask);
    }
    // A board without a bus refuses the open and leaves the record alone.
    ctx_->hardwareTable[0] = 0x0F;
    AvStartI2c(ctx_.get());
    I2CControl c{};
    c.status = 0x77;
    EXPECT_EQ(static_cast<uint32_t>(AVLibI2cOpen(Dev(), TRUE, &c)), kStatusNoContext);
    EXPECT_EQ(c.status, 0x77u);
}

TEST_F(BusTest, OwnershipLapsesOnlyAfterFiveSecondsOfSilence) {
    Boot(0x02, BoardWithDecoder(false));
    I2CControl first;
    ASSERT_EQ(Open(&first), kStatusSuccess);
    // Cookies count up from 33 on a fresh context. The takeover below gets 34, so the two refused
    // opens in between use up no number.
    EXPECT_EQ(first.cookie, 33u);
    EXPECT_EQ(Access(first.cookie, kI2cStatus, 0, 0).status, kBusDone);  // the owner's last call: t
    I2CControl second;
    // The steps add up to 4999, 5000 and 5001 ms of silence, and the last is the first to count as
    // a lapse. The refused opens must not renew the ownership, or the open at 5001 ms would fail
    // too.
    AdvanceMs(4999);
    EXPECT_EQ(Open(&second), kStatusDeviceBusy);
    EXPECT_EQ(second.status, kBusBusy);
    EXPECT_EQ(second.cookie, 0u);
    AdvanceMs(1);  // t + 5000: still the owner's
    EXPECT_EQ(Open(&second), kStatusDeviceBusy);
    AdvanceMs(1);
    ASSERT_EQ(Open(&second), kStatusSuccess);
    EXPECT_EQ(second.cookie, 34u);
    // The former owner is told both that its handle is invalid and that the bus is busy, since
    // someone else holds it now. Its call must not disturb the new owner, whose cookie still works
    // on the line after.
    I2CControl stale = Access(first.cookie, kI2cStatus, 0, 0);
    EXPECT_EQ(result_, kStatusInvalidHandle);
    EXPECT_EQ(stale.status, kBusBusy);
    EXPECT_EQ(Access(second.cookie, kI2cStatus, 0, 0).status, kBusDone);
}

TEST_F(BusTest, AStaleCloseIsRefusedAndTheOwnerStays) {
    Boot(0x02, BoardWithDecoder(false));
    I2CControl owner;
    ASSERT_EQ(Open(&owner), kStatusSuccess);
    I2CControl close{};
    // On a fresh boot the owner holds 33, so this close carries 32, a number that was not handed
    // out here.
    close.cookie = owner.cookie - 1;
    EXPECT_EQ(static_cast<uint32_t>(AVLibI2cOpen(Dev(), FALSE, &close)), kStatusInvalidHandle);
    EXPECT_EQ(close.status, kBusError);
    EXPECT_EQ(Access(owner.cookie, kI2cStatus, 0, 0).status, kBusDone);
    I2CControl other;
    EXPECT_EQ(Open(&other), kStatusDeviceBusy);
    // With the right cookie the bus is free at once: the next open succeeds although no time has
    // passed that could count as a lapse.
    close.cookie = owner.cookie;
    EXPECT_EQ(static_cast<uint32_t>(AVLibI2cOpen(Dev(), FALSE, &close)), kStatusSuccess);
    EXPECT_EQ(Open(&other), kStatusSuccess);
}

TEST_F(BusTest, ASwitchedOffMemorySpaceRefusesTheOpen) {
    Boot(0x02, BoardWithDecoder(false));
    MemorySpace(false);
    I2CControl c;
    EXPECT_EQ(Open(&c), kStatusNoContext);
    EXPECT_EQ(c.status, kBusError);
    // The refused open must not have claimed the bus. Had it left an owner behind, this second
    // open would report a busy device instead of success.
    MemorySpace(true);
    EXPECT_EQ(Open(&c), kStatusSuccess);
}

TEST_F(BusTest, EngineWritesAndReadsTheDecoder) {
    Boot(0x02, BoardWithDecoder(false));
    I2CControl owner;
    ASSERT_EQ(Open(&owner), kStatusSuccess);
    const uint32_t ack = kI2cFlagAck;
    // The first byte of a transaction carries the start flag and the last one the stop flag. Here
    // that is address, register index 0x07, then value 0xC3, after which register 7 of the slave
    // holds the value.
    EXPECT_EQ(Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart | ack, 20000).status, kBusDone);
    EXPECT_EQ(b_->readRegisterBytes(0x92, 1), 0x32u);
    EXPECT_EQ(b_->readRegisterBytes(0x93, 1), 0x32u);
    // For a rate of 20000 this is 100000 >> 10 = 97, or 0x61. The later calls use the default rate
    // of 1000, so the check belongs directly after the call that passed 20000.
    EXPECT_EQ(b_->readRegisterBytes(0x97, 1), (20000u * 5 >> 10) & 0xFF);
    EXPECT_EQ(Access(owner.cookie, kI2cWrite, 0x07, ack).status, kBusDone);
    EXPECT_EQ(Access(owner.cookie, kI2cWrite, 0xC3, kI2cFlagStop | ack).status, kBusDone);
    EXPECT_EQ(b_->i2cSlaveRegisters(kDecoder)[7], 0xC3);

    // A read takes two transactions. The first writes register index 0 and stops, the second
    // starts again with the read address 0x8B, and the read command then fetches the byte and
    // stops.
    Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart | ack);
    Access(owner.cookie, kI2cWrite, 0x00, kI2cFlagStop | ack);
    Access(owner.cookie, kI2cWrite, kDecoder | 1, kI2cFlagStart | ack);
    I2CControl read = Access(owner.cookie, kI2cRead, 0, kI2cFlagStop);
    EXPECT_EQ(read.status, kBusDone);
    EXPECT_EQ(read.data, 0x5Au);
}

TEST_F(BusTest, AcknowledgeMattersOnlyWhenAskedFor) {
    for (uint8_t byte : {uint8_t{0x02}, uint8_t{0x88}}) {
        SCOPED_TRACE(int(byte));
        Boot(byte, BoardWithDecoder(true));
        I2CControl owner;
        ASSERT_EQ(Open(&owner), kStatusSuccess);
        // No slave on this board has address 0x42. Without the acknowledge flag the silence goes
        // unreported, with it the same byte ends in kBusError, and the decoder's address then
        // shows that the failed write left the bus usable.
        EXPECT_EQ(Access(owner.cookie, kI2cWrite, 0x42, kI2cFlagStart | kI2cFlagStop).status, kBusDone);
        EXPECT_EQ(Access(owner.cookie, kI2cWrite, 0x42, kI2cFlagStart | kI2cFlagStop | kI2cFlagAck).status,
                  kBusError);
        EXPECT_EQ(Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart | kI2cFlagStop | kI2cFlagAck).status,
                  kBusDone);
        // Each row needs a new board and a new context. The SetUp after the last row gives gtest's
        // own TearDown a fixture to take down.
        TearDown();
        SetUp();
    }
}

TEST_F(BusTest, RateZeroAndUnknownCommandsLeaveTheBusAlone) {
    Boot(0x02, BoardWithDecoder(false));
    I2CControl owner;
    ASSERT_EQ(Open(&owner), kStatusSuccess);
    // Cleared after the open, so that the register check at the end sees just the two refused
    // accesses.
    b_->clearLog();
    I2CControl c = Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart, 0);
    EXPECT_EQ(c.status, kBusError);
    EXPECT_EQ(result_, kStatusSuccess);
    // Command 3 is refused in the return code as well as in the bus status, unlike rate 0, which
    // shows in the status alone.
    c = Access(owner.cookie, 3, 0, 0);
    EXPECT_EQ(c.status, kBusError);
    EXPECT_EQ(result_, kStatusInvalidParameter);
    // The log numbers registers in 32-bit words, so 0x90 / 4 to 0x98 / 4 is 36 to 38, which covers
    // bytes 0x90 to 0x9B.
    for (const board::RegisterAccess& a : b_->writeLog()) EXPECT_FALSE(a.index >= 0x90 / 4 && a.index <= 0x98 / 4);
}

// The engine never finishing (held), and a slave holding the clock under a
// time limit (halted): each ends in status 2 within the bound.
TEST_F(BusTest, EngineWaitsAreBounded) {
    Boot(0x02, BoardWithDecoder(false, true));
    I2CControl owner;
    ASSERT_EQ(Open(&owner), kStatusSuccess);
    I2CControl c = Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart);
    EXPECT_EQ(c.status, kBusError);
    EXPECT_EQ(b_->readRegisterBytes(0x90, 1) & 4, 0u) << "halted is cleared";

    b_->holdI2cEngine(true);
    // Time is the board's own, in microseconds. The limits of 99000 and 101000 allow 1 ms on
    // either side of a 100 ms wait, and the test does not depend on how fast the host runs.
    uint64_t before = b_->now();
    c = Access(owner.cookie, kI2cWrite, 0x10, 0);
    EXPECT_EQ(c.status, kBusError);
    EXPECT_GE(b_->now() - before, 99000u);
    EXPECT_LT(b_->now() - before, 101000u);
    // A reset the held engine never finishes is a failure, not a done bus.
    before = b_->now();
    c = Access(owner.cookie, kI2cReset, 0, 0);
    EXPECT_EQ(c.status, kBusError);
    EXPECT_GE(b_->now() - before, 99000u);
    EXPECT_LT(b_->now() - before, 101000u);
    b_->holdI2cEngine(false);
    // The same reset succeeds once the engine is released, with the same cookie, so the timeouts
    // above cost the owner neither the bus nor the engine.
    EXPECT_EQ(Access(owner.cookie, kI2cReset, 0, 0).status, kBusDone) << "a reset the engine finishes";
}

TEST_F(BusTest, SoftwareLinesTalkToTheDecoder) {
    Boot(0x88, BoardWithDecoder(true));
    I2CControl owner;
    ASSERT_EQ(Open(&owner), kStatusSuccess);
    const uint32_t ack = kI2cFlagAck;
    EXPECT_EQ(Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart | ack, 4000).status, kBusDone);
    EXPECT_EQ(Access(owner.cookie, kI2cWrite, 0x11, ack, 4000).status, kBusDone);
    EXPECT_EQ(Access(owner.cookie, kI2cWrite, 0x99, kI2cFlagStop | ack, 4000).status, kBusDone);
    EXPECT_EQ(b_->i2cSlaveRegisters(kDecoder)[0x11], 0x99);
    Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart | ack, 4000);
    // No stop flag here, unlike the engine test: the next call sends its start while the
    // transaction is still open, so this also covers a repeated start, and the slave must keep
    // register index 0 across it.
    Access(owner.cookie, kI2cWrite, 0x00, ack, 4000);
    Access(owner.cookie, kI2cWrite, kDecoder | 1, kI2cFlagStart | ack, 4000);
    I2CControl read = Access(owner.cookie, kI2cRead, 0, kI2cFlagStop, 4000);
    EXPECT_EQ(read.status, kBusDone);
    EXPECT_EQ(read.data, 0x5Au);
}

// One bit time is 62500 / rate µs, spent through the library's delay (a
// wait of 50 µs or more goes in 50 µs steps, one more than it divides);
// a data bit's clock stays high four bit times.
struct TimingRow {
    uint32_t rate, waitUs;
};
// At rate 1000 a bit is 62 µs, which makes 62 / 50 + 1 = 2 steps or 100 µs. At 4000 it is 15 µs,
// below 50 and spent as it is. At 500 it is 125 µs, so 3 steps or 150 µs.
constexpr TimingRow kTimings[] = {{1000, 100}, {4000, 15}, {500, 150}};

TEST_F(BusTest, SoftwareBitTimingShowsOnTheLineLog) {
    for (const TimingRow& row : kTimings) {
        SCOPED_TRACE(row.rate);
        Boot(0x88, BoardWithDecoder(true));
        I2CControl owner;
        ASSERT_EQ(Open(&owner), kStatusSuccess);
        // The line log keeps growing, so its length is noted after the open and everything before
        // that point is dropped below.
        const size_t from = b_->i2cLineLog().size();
        Access(owner.cookie, kI2cWrite, kDecoder, kI2cFlagStart | kI2cFlagStop, row.rate);
        std::vector<board::I2cLineSample> log = b_->i2cLineLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(from));
        // After the start (data falls under a high clock), the eight address
        // bits: each clock high for 4 bit times, the next rise 12 after the last.
        size_t i = 0;
        while (i < log.size() && !(log[i].clock && !log[i].data)) ++i;
        // The search stopped on a sample with the clock high and data low, so the first change
        // found is a fall. That fall closes the start condition and has no rise of its own, which
        // puts the fall after rises[bit] at falls[bit + 1].
        bool clock = true;
        std::vector<uint64_t> rises, falls;
        for (; i < log.size(); ++i) {
            if (log[i].clock != clock) (log[i].clock ? rises : falls).push_back(log[i].time);
            clock = log[i].clock;
        }
        // Eight address bits and the acknowledge bit make nine clocks. The loop below reads up to
        // rises[7] and falls[8].
        ASSERT_GE(rises.size(), 9u);
        ASSERT_GE(falls.size(), 9u);
        for (size_t bit = 0; bit < 8; ++bit) {
            // At rate 1000 the clock stays high for 400 µs and rises every 1200 µs, at rate 4000
            // for 60 µs and every 180 µs.
            EXPECT_EQ(falls[bit + 1] - rises[bit], 4 * row.waitUs) << "bit " << bit;
            if (bit) {
                EXPECT_EQ(rises[bit] - rises[bit - 1], 12 * row.waitUs) << "bit " << bit;
            }
        }
        TearDown();
        SetUp();
    }
}

// A second driver opens the bus in the middle of another's open, after the
// first looked at the owner word and while it reads the clock to judge a
// lapse: on a free bus and on one whose owner went silent, one of the two
// owns it and the other is told the bus is busy.
TEST_F(BusTest, TwoOpenersInLockstepNeverBothOwnTheBus) {
    struct Case {
        const char* what;
        bool lapsedOwner;
    };
    for (const Case& row : {Case{"free", false}, Case{"lapsed owner", true}}) {
        SCOPED_TRACE(row.what);
        Boot(0x02, BoardWithDecoder(false));
        if (row.lapsedOwner) {
            I2CControl silent{};
            ASSERT_EQ(Open(&silent), kStatusSuccess);
            // Exactly kAvI2cOwnershipMs of silence still counts as owned, hence the extra
            // millisecond.
            AdvanceMs(kAvI2cOwnershipMs + 1);
        }
        struct Cut {
            bool armed = true;
            I2CControl inner{};
            uint32_t innerStatus = ~0u;
        } cut;
        platform::vport::SetClockReadHook(
            [](void* user) {
                auto* c = static_cast<Cut*>(user);
                if (!c->armed) return;
                // Disarmed before the nested open, because that open reads the clock too and would
                // otherwise enter the hook again without end.
                c->armed = false;
                c->innerStatus = static_cast<uint32_t>(AVLibI2cOpen(Dev(), TRUE, &c->inner));
            },
            &cut);
        I2CControl outer{};
        const uint32_t outerStatus = static_cast<uint32_t>(AVLibI2cOpen(Dev(), TRUE, &outer));
        // The hook points at cut, which lives for one pass of the loop, so it is removed before
        // anything else reads the clock.
        platform::vport::SetClockReadHook(nullptr, nullptr);
        ASSERT_FALSE(cut.armed) << "the open reads the clock";
        EXPECT_EQ(cut.innerStatus, kStatusSuccess) << "the one in the middle found the bus to take";
        EXPECT_NE(cut.inner.cookie, 0u);
        // The outer open has to notice that the owner changed since it looked. If it simply stored
        // its own cookie, both calls would report success here.
        EXPECT_EQ(outerStatus, kStatusDeviceBusy) << "the first lost it while it looked";
        EXPECT_EQ(outer.cookie, 0u);
        EXPECT_EQ(outer.status, kBusBusy);
        // The winner's cookie closes the bus, and then it is free again.
        I2CControl close{};
        // That this close is accepted also shows the loser did not overwrite the winner's cookie.
        close.cookie = cut.inner.cookie;
        EXPECT_EQ(static_cast<uint32_t>(AVLibI2cOpen(Dev(), FALSE, &close)), kStatusSuccess);
        I2CControl next{};
        EXPECT_EQ(Open(&next), kStatusSuccess);
        TearDown();
        SetUp();
    }
}

TEST_F(BusTest, GpioPinsCookiesAndTheOpenCommand) {
    Boot(0x88, BoardWithDecoder(false));
    // Pins are passed as a bit mask in a byte: 1 << 0 for pin 0 and 1 << 3 for pin 3.
    uint8_t pin0 = 0x01, pin3 = 0x08;
    GPIOControl c{};
    c.command = kGpioOpen;
    // Flags and buffer size start out nonzero so that the zeros checked after the call must come
    // from the open.
    c.flags = 4;
    c.bufferSize = 9;
    ASSERT_EQ(AVLibGpioOpen(Dev(), 0, &c), kStatusSuccess);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.bufferSize, 0u);
    const uint8_t type[16] = {0x10, 0x7A, 0x0E, 0x5C, 0x61, 0x2B, 0x3F, 0x4D,
                              0x8E, 0x21, 0x7A, 0x4C, 0x90, 0xB1, 0xD0, 0x0C};
    EXPECT_EQ(std::memcmp(c.privateInterfaceType, type, 16), 0);

    c = GPIOControl{};
    c.command = kGpioOpenPins;
    c.pins = &pin0;
    // Pin 0 is reported as busy although nobody has opened it, while pin 3 can be opened.
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioOpen(Dev(), 0, &c)), kStatusDeviceBusy);
    EXPECT_EQ(c.status, kBusBusy);
    c.pins = &pin3;
    ASSERT_EQ(AVLibGpioOpen(Dev(), 0, &c), kStatusSuccess);
    // GPIO cookies start at 65, apart from the I2C ones, which start at 33.
    EXPECT_EQ(c.cookie, 65u);
    const uint32_t cookie = c.cookie;
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioOpen(Dev(), 0, &c)), kStatusDeviceBusy) << "pin 3 is taken";

    // Reads give zeros, buffer size x width bytes and no more.
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof(buffer));
    GPIOControl read{};
    read.command = kGpioRead;
    read.cookie = cookie;
    read.pins = &pin3;
    // For a read, the flags give the width in bytes. Three items of width 2 fill 6 bytes, so the
    // last two of the eight keep their 0xEE. A width of 3 is refused below.
    read.flags = 2;
    read.byteCount = 1;
    read.bufferSize = 3;
    read.buffer = buffer;
    ASSERT_EQ(AVLibGpioAccess(Dev(), &read), kStatusSuccess);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xEE, 0xEE}));
    read.flags = 3;
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioAccess(Dev(), &read)), kStatusInvalidParameter);

    GPIOControl close{};
    close.command = kGpioClosePins;
    close.cookie = cookie + 1;
    close.pins = &pin3;
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioOpen(Dev(), 0, &close)), kStatusInvalidHandle);
    EXPECT_EQ(close.status, kBusError);
    close.cookie = cookie;
    EXPECT_EQ(AVLibGpioOpen(Dev(), 0, &close), kStatusSuccess);
    // The record still asks for width 3, which gave an invalid parameter while the pin was open.
    // Now the answer is an invalid handle, so the cookie is checked before the width.
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioAccess(Dev(), &read)), kStatusInvalidHandle);

    // Nothing completes asynchronously.
    GPIOControl async{};
    async.command = kGpioOpen;
    // The callback does nothing. Its mere presence in the record is enough for the refusal.
    async.asyncCompletion = [](void*, GPIOControl*) {};
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioOpen(Dev(), 0, &async)), kStatusInvalidParameter);
    EXPECT_EQ(async.status, kBusNoAsync);
}

struct PinWriteRow {
    uint8_t i2cByte, value;
    std::vector<uint32_t> writes;  // to 0x198, 0x1A0, 0x19C; empty: none
};

TEST_F(BusTest, PinThreeWritesReachTheGpioRegistersOnlyOnLineKindsEightAndNine) {
    // The pin's level travels in the third write: 0x20000 for a value with bit 3 set, 0 for a
    // value without it. The first two writes are the same for both levels. On an engine board the
    // call still succeeds but touches none of the three registers.
    const PinWriteRow rows[] = {
        {0x88, 0x08, {0x20000, 0x20000, 0x20000}},
        {0x89, 0x00, {0x20000, 0x20000, 0}},
        {0x02, 0x08, {}},
    };
    for (const PinWriteRow& row : rows) {
        SCOPED_TRACE(int(row.i2cByte));
        Boot(row.i2cByte, BoardWithDecoder(false));
        uint8_t pin3 = 0x08, value = row.value;
        GPIOControl c{};
        c.command = kGpioOpenPins;
        c.pins = &pin3;
        ASSERT_EQ(AVLibGpioOpen(Dev(), 0, &c), kStatusSuccess);
        // Opening the pin may write registers too, so the log is cleared to leave just the writes
        // of the access.
        b_->clearLog();
        c.command = kGpioWrite;
        c.byteCount = 1;
        c.bufferSize = 1;
        c.flags = 7;  // any width
        c.buffer = &value;
        ASSERT_EQ(AVLibGpioAccess(Dev(), &c), kStatusSuccess);
        std::vector<uint32_t> writes;
        for (const board::RegisterAccess& a : b_->writeLog())
            if (a.index == 0x198 / 4 || a.index == 0x1A0 / 4 || a.index == 0x19C / 4) writes.push_back(a.value);
        EXPECT_EQ(writes, row.writes);
        // The very write that has just succeeded is refused once memory space is off, with the pin
        // still open.
        MemorySpace(false);
        EXPECT_EQ(static_cast<uint32_t>(AVLibGpioAccess(Dev(), &c)), kStatusNoContext);
        TearDown();
        SetUp();
    }
}

TEST_F(BusTest, SwitchedOffEnginesAnswerAsSwitchedOff) {
    Boot(0x02, BoardWithDecoder(false));
    // The flags are set after both start calls, so the opens must look at them each time and not
    // just at start.
    ctx_->featureFlags |= kAvOffGpio | kAvOffI2c;
    GPIOControl g{};
    g.command = kGpioOpen;
    EXPECT_EQ(static_cast<uint32_t>(AVLibGpioOpen(Dev(), 0, &g)), kStatusInvalidParameter);
    EXPECT_EQ(g.status, kBusError);
    I2CControl c{};
    EXPECT_EQ(static_cast<uint32_t>(AVLibI2cOpen(Dev(), TRUE, &c)), kStatusInvalidParameter);
    EXPECT_EQ(c.status, kBusError);
    // A missing device is told apart from a switched-off engine: the first gives kStatusNoContext,
    // the second an invalid parameter with kBusError in the record.
    EXPECT_EQ(static_cast<uint32_t>(AVLibI2cOpen(nullptr, TRUE, &c)), kStatusNoContext);
}

}  // namespace
}  // namespace avlib_testing
