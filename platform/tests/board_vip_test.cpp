// The board's VIP host: bus cycles that end only after the control register
// was polled, device register spaces and FIFO ports behind the address/data
// pair, the time-out bit, and the FIFO channels with their status and flush.
#include <gtest/gtest.h>

#include <vector>

#include "platform/board/board.h"

namespace {

using namespace platform::board;
using namespace platform::board::vipreg;

// A bus with the decoder on device 0.
VipSpec WithDecoder() {
    VipSpec vipSetup;
    vipSetup.devices[0] = kVipDecoder;
    return vipSetup;
}

struct VipBoard {
    explicit VipBoard(const VipSpec& vipSetup = WithDecoder())
        : board(BoardBuilder().with([&](BoardConfig& c) { c.vip = vipSetup; }).config()) {}

    uint32_t rd(uint32_t offset, uint32_t width = 4) { return board.readRegisterBytes(offset, width); }
    void wr(uint32_t offset, uint32_t value, uint32_t width = 4) { board.writeRegisterBytes(offset, value, width); }
    // Polls the control register until the bus is idle; the polls it took.
    uint32_t settle() {
        uint32_t polls = 0;
        while ((rd(kControl) & kBusyBit) && polls < 100) ++polls;
        return polls;
    }
    // A register or FIFO read the way a driver sequences it.
    uint32_t busRead(uint32_t device, uint32_t address, uint32_t width, bool fifo = false) {
        wr(kAddress, address | (fifo ? kFifoPortBit : 0) | kReadBit | device << 14);
        settle();
        wr(kStatus, rd(kStatus) & ~(kAutoReadBit | 0xFF));
        rd(kData, width);
        settle();
        wr(kStatus, (rd(kStatus) & ~0xFFu) | kAutoReadBit);
        uint32_t v = rd(kData, width);
        settle();
        return v;
    }
    void busWrite(uint32_t device, uint32_t address, uint32_t value, uint32_t width, bool fifo = false) {
        wr(kAddress, address | (fifo ? kFifoPortBit : 0) | device << 14);
        settle();
        wr(kData, value, width);
        settle();
    }
    VipHost& vip() { return *board.vip(); }

    Board board;
};

TEST(BoardVip, PresenceBitFollowsTheConfiguration) {
    VipSpec none = WithDecoder();
    none.host = false;
    EXPECT_NE(VipBoard().rd(kPresence) & kPresenceBit, 0u);
    EXPECT_EQ(VipBoard(none).rd(kPresence) & kPresenceBit, 0u);
}

TEST(BoardVip, DevicesAnswerTheirIdentityWordsOnlyThroughTheFullReadSequence) {
    VipSpec vipSetup = WithDecoder();
    vipSetup.devices[2] = {true, 0x12345678, 0xAABBCCDD};
    VipBoard b(vipSetup);
    struct Case {
        uint32_t device, address, width, value;
        bool timedOut;  // no device: the data register keeps its last value
    };
    const Case cases[] = {
        {0, 0, 4, 0x4D541C4E, false}, {0, 4, 4, 0x00200001, false}, {2, 0, 4, 0x12345678, false},
        {1, 0, 4, 0x12345678, true},  {2, 4, 2, 0xCCDD, false},     {2, 4, 1, 0xDD, false},
        {3, 4, 4, 0xAABBCCDD, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " register " << c.address << " width " << c.width);
        EXPECT_EQ(b.busRead(c.device, c.address, c.width), c.value);
        EXPECT_EQ((b.rd(kStatus) & kTimedOutBit) != 0, c.timedOut);
        b.wr(kStatus, kTimedOutBit, 1);  // write one to clear
        EXPECT_EQ(b.rd(kStatus) & kTimedOutBit, 0u);
    }
    EXPECT_EQ(b.vip().collisions(), 0u);

    // A lone data read hands out the previous cycle's value, not the register.
    b.busRead(0, 0, 4);
    b.wr(kAddress, 0 | kReadBit | 2u << 14);
    b.settle();
    b.wr(kStatus, kAutoReadBit);
    EXPECT_EQ(b.rd(kData), 0x4D541C4Eu);
}

TEST(BoardVip, AnEmptyBusKeepsTheDataRegisterAndTheControlWordAsWritten) {
    VipBoard b(VipSpec{});
    b.wr(kData, 0x55AA55AA);
    b.settle();
    EXPECT_EQ(b.busRead(0, 0, 4), 0x55AA55AAu);
    EXPECT_NE(b.rd(kStatus) & kTimedOutBit, 0u);
    // A stuck busy bit written into the control word reads back as busy.
    b.wr(kControl, 0xFFFFFFFF);
    EXPECT_EQ(b.board.peekRegister(kControl / 4), 0xFFFFFFFFu);
    EXPECT_EQ(b.settle(), 100u);
}

TEST(BoardVip, WritesMergeByWidthAndLeaveTheIdentityWordsAlone) {
    VipBoard b;
    b.vip().setDeviceRegister(0, 0x40, 0x11223344);
    b.busWrite(0, 0x40, 0xAA, 1);
    EXPECT_EQ(b.vip().deviceRegister(0, 0x40), 0x112233AAu);
    b.busWrite(0, 0x40, 0xBBCC, 2);
    EXPECT_EQ(b.vip().deviceRegister(0, 0x40), 0x1122BBCCu);
    b.busWrite(0, 0x40, 0xDEADBEEF, 4);
    EXPECT_EQ(b.busRead(0, 0x40, 4), 0xDEADBEEFu);
    b.busWrite(0, 0, 0, 4);
    b.busWrite(0, 4, 0, 4);
    EXPECT_EQ(b.vip().deviceRegister(0, 0), 0x4D541C4Eu);
    EXPECT_EQ(b.vip().deviceRegister(0, 4), 0x00200001u);
}

TEST(BoardVip, DataAccessWhileTheBusIsBusyIsLost) {
    VipBoard b;
    b.vip().setDeviceRegister(0, 0x40, 7);
    b.wr(kAddress, 0x40);
    b.wr(kData, 9);  // no wait for the address cycle
    EXPECT_EQ(b.vip().collisions(), 1u);
    EXPECT_GT(b.settle(), 0u);
    EXPECT_EQ(b.vip().deviceRegister(0, 0x40), 7u);
}

TEST(BoardVip, AHeldBusStaysBusyWithoutTimingOut) {
    VipBoard b;
    b.vip().holdBusy(true);
    EXPECT_EQ(b.settle(), 100u);
    EXPECT_EQ(b.rd(kStatus) & kTimedOutBit, 0u);
    b.vip().holdBusy(false);
    EXPECT_EQ(b.rd(kControl) & kBusyBit, 0u);
}

TEST(BoardVip, FifoPortsQueueBytesBothWays) {
    VipBoard b;
    b.busWrite(0, 5, 0x04030201, 4, true);
    b.busWrite(0, 5, 0x05, 1, true);
    EXPECT_EQ(b.vip().portBytes(0, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    b.vip().feedPort(0, 2, {0x10, 0x20, 0x30});
    EXPECT_EQ(b.busRead(0, 2, 2, true), 0x2010u);
    EXPECT_EQ(b.busRead(0, 2, 2, true), 0x0030u);  // one byte left, then zeros
}

TEST(BoardVip, ChannelsRunDownTheirCountAndReportInTheStatusWord) {
    VipBoard b;
    EXPECT_EQ(b.rd(kFifoStatus), 0x3333u);
    // Channel 1 writes to port 3 of device 0; channel 2 reads port 4 of device 0.
    b.wr(kChannelCode + 4, 3 | 0x10);
    b.wr(kChannelCode + 8, 4 | 0x30);
    b.wr(kChannelCount + 4, 6);
    EXPECT_EQ(b.rd(kFifoStatus), (1u << 25) | 0x3303u);
    b.wr(kChannelData + 4, 0x44332211);
    EXPECT_EQ(b.rd(kChannelRemaining + 4), 2u);
    b.wr(kChannelData + 4, 0x66553311);  // only two bytes are still owed
    EXPECT_EQ(b.vip().portBytes(0, 3), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x33}));
    EXPECT_EQ(b.rd(kFifoStatus), 0x3333u);

    b.vip().feedPort(0, 4, {9, 8, 7, 6});
    b.wr(kChannelCount + 8, 4);
    uint8_t got[4] = {};
    EXPECT_EQ(b.vip().channelWrite(2, got, 4), 0u);  // wrong direction moves nothing
    EXPECT_EQ(b.vip().channelRead(2, got, 8), 4u);
    EXPECT_EQ(got[0] | got[3] << 24, 9u | 6u << 24);
    EXPECT_EQ(b.rd(kFifoStatus), 0x3333u);
}

TEST(BoardVip, FlushIdlesTheChannelAndHeldChannelsStayBusy) {
    VipBoard b;
    b.wr(kChannelCode, 0x10);
    b.wr(kChannelCount, 64);
    b.wr(kChannelCode + 12, 0x10 | 1u << 6);
    b.vip().holdChannel(3, true);
    EXPECT_EQ(b.rd(kFifoStatus), (1u << 24) | (1u << 27) | 0x0330u);
    b.wr(kFifoFlush, 8);
    b.wr(kFifoFlush, 0);
    EXPECT_EQ(b.vip().flushes(0), 1u);
    EXPECT_EQ(b.vip().flushes(3), 0u);
    EXPECT_EQ(b.rd(kChannelRemaining), 0u);
    EXPECT_EQ(b.rd(kFifoStatus), (1u << 27) | 0x0333u);
    b.vip().holdChannel(3, false);
    EXPECT_EQ(b.rd(kFifoStatus), 0x3333u);
}

}  // namespace
