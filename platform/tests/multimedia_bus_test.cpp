// The board's multimedia side: the second interrupt bank, the I2C engine at
// 0x90-0x98 over the slaves a test attaches, and the same slaves on two GPIO
// lines toggled by hand.
#include <gtest/gtest.h>

#include <vector>

#include "platform/board/board.h"

namespace {

using namespace platform::board;

constexpr uint32_t kEnable1 = 0x908 / 4, kStatus1 = 0x90C / 4;
constexpr uint8_t kDecoder = 0x8A;
constexpr uint32_t kDone = 1, kNoAck = 2, kHalted = 4;
constexpr uint32_t kStart = 1, kStop = 2, kReceive = 4, kAbort = 8, kGo = 0x10;

BoardConfig WithDecoder(bool wiredLines = false, bool holdsClock = false) {
    return BoardBuilder()
        .with([&](BoardConfig& c) {
            I2cSlave decoder;
            decoder.address = kDecoder;
            decoder.registers[0] = 0x5A;  // what a probe reads back
            decoder.registers[1] = 0x3C;
            decoder.holdsClock = holdsClock;
            c.multimediaI2c.slaves.push_back(decoder);
            if (wiredLines) {
                c.multimediaI2c.pinGroup = 0x198;
                c.multimediaI2c.dataMask = 0x200;
                c.multimediaI2c.clockMask = 0x400;
            }
        })
        .config();
}

// One step of the engine as a driver takes it: byte in 0x98, count 1, go.
uint32_t EngineStep(Board& b, uint8_t control, uint8_t byte = 0) {
    b.writeRegisterBytes(0x90, 7, 1);  // clear the flags of the last step
    if (!(control & kReceive)) b.writeRegisterBytes(0x98, byte, 1);
    b.writeRegisterBytes(0x94, 1, 1);
    b.writeRegisterBytes(0x91, control | kGo, 1);
    return b.readRegisterBytes(0x90, 1);
}

TEST(BoardInterruptBanks, SecondBankAssertsTheLineAndAcknowledgesByWritingOnes) {
    Board b(BoardBuilder().config());
    int calls = 0;
    b.setInterruptLine([&] { ++calls; });
    b.raiseStatus1(0x200);
    EXPECT_EQ(calls, 0) << "a source not enabled stays off the line";
    EXPECT_FALSE(b.interruptPending());
    b.writeRegister(kEnable1, 0x200);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(b.interruptPending());
    b.writeRegister(kStatus1, 0x1);  // another bit: nothing changes
    EXPECT_EQ(b.readRegister(kStatus1), 0x200u);
    b.writeRegister(kStatus1, 0x200);
    EXPECT_EQ(b.readRegister(kStatus1), 0u);
    EXPECT_FALSE(b.interruptPending());
    // The banks are independent: bank 0's status is untouched by bank 1's writes.
    b.raiseStatus(0x1000);
    b.writeRegister(kStatus1, 0xFFFFFFFF);
    EXPECT_EQ(b.readRegister(17), 0x1000u);
}

TEST(BoardI2cEngine, WritesAndReadsTheDecodersRegisters) {
    Board b(WithDecoder());
    EXPECT_EQ(EngineStep(b, kStart, kDecoder), kDone);
    EXPECT_EQ(EngineStep(b, 0, 0x10), kDone);       // register pointer
    EXPECT_EQ(EngineStep(b, kStop, 0x77), kDone);   // data, then stop
    EXPECT_EQ(b.i2cSlaveRegisters(kDecoder)[0x10], 0x77);
    EXPECT_EQ(b.i2cLog(), (std::vector<std::vector<uint8_t>>{{kDecoder, 0x10, 0x77}}));

    EXPECT_EQ(EngineStep(b, kStart, kDecoder), kDone);
    EXPECT_EQ(EngineStep(b, kStop, 0x00), kDone);
    EXPECT_EQ(EngineStep(b, kStart, kDecoder | 1), kDone);
    EXPECT_EQ(EngineStep(b, kReceive), kDone);
    EXPECT_EQ(b.readRegisterBytes(0x98, 1), 0x5Au);
    EXPECT_EQ(EngineStep(b, kReceive | kStop), kDone);
    EXPECT_EQ(b.readRegisterBytes(0x98, 1), 0x3Cu);
}

TEST(BoardI2cEngine, AnAddressNobodyAnswersReportsNoAcknowledge) {
    Board b(WithDecoder());
    EXPECT_EQ(EngineStep(b, kStart, 0x42), kDone | kNoAck);
    EXPECT_EQ(EngineStep(b, kStop, 0x01), kDone | kNoAck);
    EXPECT_EQ(b.i2cSlaveRegisters(0x42).size(), 0u);
}

// The three ways a step never ends: a held engine, a slave holding the clock
// without a time limit, and the same with one (halted).
TEST(BoardI2cEngine, StepsThatDoNotFinish) {
    {
        Board b(WithDecoder());
        b.holdI2cEngine(true);
        EXPECT_EQ(EngineStep(b, kStart, kDecoder), 0u);
        EXPECT_EQ(b.readRegisterBytes(0x91, 1) & kGo, kGo);
        b.writeRegisterBytes(0x91, kAbort | kGo, 1);
        EXPECT_EQ(b.readRegisterBytes(0x91, 1) & kGo, kGo) << "a held engine ignores the abort too";
        b.holdI2cEngine(false);
        b.writeRegisterBytes(0x91, kAbort | kGo, 1);
        EXPECT_EQ(b.readRegisterBytes(0x91, 1) & kGo, 0u);
    }
    {
        Board b(WithDecoder(false, true));
        EXPECT_EQ(EngineStep(b, kStart, kDecoder), 0u);
        EXPECT_EQ(b.readRegisterBytes(0x91, 1) & kGo, kGo);
    }
    {
        Board b(WithDecoder(false, true));
        b.writeRegisterBytes(0x97, 5, 1);  // time limit
        EXPECT_EQ(EngineStep(b, kStart, kDecoder), kHalted);
        EXPECT_EQ(b.readRegisterBytes(0x91, 1) & kGo, 0u);
        b.writeRegisterBytes(0x90, kHalted, 1);
        EXPECT_EQ(b.readRegisterBytes(0x90, 1), 0u);
    }
}

TEST(BoardI2cEngine, ResetByteClearsFlagsAndQueueButKeepsTheTransfer) {
    Board b(WithDecoder());
    EXPECT_EQ(EngineStep(b, kStart, kDecoder), kDone);
    b.writeRegisterBytes(0x98, 0x66, 1);  // queued, then forgotten
    b.writeRegisterBytes(0x96, 3, 1);
    EXPECT_EQ(b.readRegisterBytes(0x90, 1), 0u);
    b.writeRegisterBytes(0x96, 2, 1);
    EXPECT_EQ(EngineStep(b, 0, 0x04), kDone);
    EXPECT_EQ(EngineStep(b, kStop, 0x05), kDone);
    EXPECT_EQ(b.i2cSlaveRegisters(kDecoder)[4], 0x05);
    // The abort ends a transfer on the bus: it is logged as far as it went.
    EXPECT_EQ(EngineStep(b, kStart, kDecoder), kDone);
    b.writeRegisterBytes(0x91, kAbort | kGo, 1);
    EXPECT_EQ(b.i2cLog(), (std::vector<std::vector<uint8_t>>{{kDecoder, 0x04, 0x05}, {kDecoder}}));
}

// A master on the GPIO lines, driven as a driver would: output enable at
// 0x1A0, level at 0x19C, input at 0x1A4; a line is released by dropping its
// enable and reads high unless someone pulls it low.
class PinMaster {
public:
    explicit PinMaster(Board& b) : b_(b) {}
    void set(uint32_t mask, bool high) {
        uint32_t enable = b_.readRegister(0x1A0 / 4), level = b_.readRegister(0x19C / 4);
        b_.writeRegister(0x19C / 4, high ? level | mask : level & ~mask);
        b_.writeRegister(0x1A0 / 4, enable | mask);
        b_.advance(10);
    }
    void release(uint32_t mask) {
        b_.writeRegister(0x1A0 / 4, b_.readRegister(0x1A0 / 4) & ~mask);
        b_.advance(10);
    }
    bool data() { return (b_.readRegister(0x1A4 / 4) & kData) != 0; }
    void start() {
        set(kData, true);
        set(kClock, true);
        set(kData, false);
        set(kClock, false);
    }
    void stop() {
        set(kData, false);
        set(kClock, true);
        set(kData, true);
    }
    bool writeByte(uint8_t v) {
        for (int i = 7; i >= 0; --i) {
            set(kData, (v >> i) & 1);
            set(kClock, true);
            set(kClock, false);
        }
        release(kData);
        set(kClock, true);
        bool acked = !data();
        set(kClock, false);
        return acked;
    }
    uint8_t readByte(bool ack) {
        release(kData);
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            set(kClock, true);
            v = static_cast<uint8_t>(v << 1 | (data() ? 1 : 0));
            set(kClock, false);
        }
        if (ack) set(kData, false);
        set(kClock, true);
        set(kClock, false);
        release(kData);
        return v;
    }
    static constexpr uint32_t kData = 0x200, kClock = 0x400;

private:
    Board& b_;
};

TEST(BoardI2cLines, SlavesAnswerTheGpioLines) {
    Board b(WithDecoder(true));
    PinMaster m(b);
    m.start();
    EXPECT_TRUE(m.writeByte(kDecoder));
    EXPECT_TRUE(m.writeByte(0x20));
    EXPECT_TRUE(m.writeByte(0x99));
    m.stop();
    EXPECT_EQ(b.i2cSlaveRegisters(kDecoder)[0x20], 0x99);

    m.start();
    EXPECT_TRUE(m.writeByte(kDecoder));
    EXPECT_TRUE(m.writeByte(0x00));
    m.start();  // repeated start
    EXPECT_TRUE(m.writeByte(kDecoder | 1));
    EXPECT_EQ(m.readByte(true), 0x5A);
    EXPECT_EQ(m.readByte(false), 0x3C);
    m.stop();

    m.start();
    EXPECT_FALSE(m.writeByte(0x42)) << "nobody at 0x42";
    m.stop();
}

TEST(BoardI2cLines, LineLogTimesEveryChange) {
    Board b(WithDecoder(true));
    PinMaster m(b);
    const uint64_t t0 = b.now();
    m.start();
    std::vector<I2cLineSample> log = b.i2cLineLog();
    // Data high and clock high are the idle levels: only the two falls show.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].time, t0 + 20);
    EXPECT_FALSE(log[0].data);
    EXPECT_TRUE(log[0].clock);
    EXPECT_EQ(log[1].time, t0 + 30);
    EXPECT_FALSE(log[1].clock);
}

TEST(BoardI2cLines, UnwiredBoardLeavesTheGpioRegistersPlain) {
    Board b(WithDecoder(false));
    b.writeRegister(0x1A0 / 4, 0x600);
    b.writeRegister(0x19C / 4, 0);
    EXPECT_TRUE(b.i2cLineLog().empty());
    EXPECT_EQ(b.readRegister(0x19C / 4), 0u);
}

}  // namespace
