// The chip's VIP host: the bus to up to four multimedia devices (a video
// decoder and the like), each with a register space and sixteen FIFO ports,
// reached through an address/data register pair, and four FIFO channels that
// stream bytes between a device's FIFO port and the channel's data port (the
// bus-master engine's register targets).
//
// Register map (byte offsets): address 0x80 (register bits 0-11, 0x1000 FIFO
// port, 0x2000 read, device << 14); data 0x84 (byte, word or dword); control
// 0xC40 (bit 13 busy); latency 0xC44; status 0xC50 (bit 4 timed out, write 1
// to clear; bit 24 automatic read); channel data ports 0xC00-0xC0C, channel
// codes 0xC10-0xC1C (port | 0x10 | 0x20 for device-to-host | device << 6),
// byte counts 0xC20-0xC2C (a write arms the channel), remaining counts
// 0xC30-0xC3C (low 20 bits); FIFO status 0xA10 (bit 24 + k while channel k
// is busy, nibble k reads 3 while it is idle); flush 0xA88 (bit 3 + k flushes
// channel k). Register 0xE4 bit 13 tells that the board has the host.
//
// Every bus cycle (an address write, a data read that starts a read, a data
// write) keeps the busy bit up for `cycleReads` reads of the control
// register and takes effect when it drops, as a slow bus would: a driver
// that touches the data register before the bus is done loses that access
// (counted in collisions()). A read cycle leaves what it fetched in the data
// register; a cycle to a device that is not there ends with the time-out
// bit set and leaves the data register as it was. The control register
// keeps what was written to it; its bit 13 reads set while a cycle runs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace platform::board {

namespace vipreg {
constexpr uint32_t kAddress = 0x80, kData = 0x84;
constexpr uint32_t kControl = 0xC40, kLatency = 0xC44, kStatus = 0xC50;
constexpr uint32_t kChannelData = 0xC00, kChannelCode = 0xC10, kChannelCount = 0xC20, kChannelRemaining = 0xC30;
constexpr uint32_t kFifoStatus = 0xA10, kFifoFlush = 0xA88;
constexpr uint32_t kPresence = 0xE4;
constexpr uint32_t kBusyBit = 1u << 13, kTimedOutBit = 1u << 4, kAutoReadBit = 1u << 24, kPresenceBit = 1u << 13;
constexpr uint32_t kFifoPortBit = 0x1000, kReadBit = 0x2000;
}  // namespace vipreg

constexpr uint32_t kVipDevices = 4, kVipPorts = 16, kVipChannels = 4;

struct VipDeviceSpec {
    bool present = false;
    uint32_t id = 0;      // register 0: device id << 16 | vendor id
    uint32_t config = 0;  // register 4
};

// The decoder boards fit on device 0: vendor 0x1C4E, device 0x4D54.
constexpr VipDeviceSpec kVipDecoder = {true, 0x4D541C4E, 0x00200001};

struct VipSpec {
    bool host = true;           // register 0xE4 bit 13
    uint32_t cycleReads = 2;    // control reads a bus cycle stays busy
    // Nothing on the bus unless a board or a test fits it (kVipDecoder).
    VipDeviceSpec devices[kVipDevices] = {};
};

class VipHost {
public:
    // Registers the host answers (byte offsets of dword registers).
    static bool Owns(uint32_t byteOffset);

    void powerOn(const VipSpec& vipSetup, uint32_t* regs);
    // A register access of `width` bytes at a dword the host owns; `regs`
    // is the chip's register file (plain words are stored there).
    uint32_t read(uint32_t* regs, uint32_t byteOffset, uint32_t width);
    void write(uint32_t* regs, uint32_t byteOffset, uint32_t value, uint32_t mask);

    // Tests: a device's register and FIFO port contents.
    uint32_t deviceRegister(uint32_t device, uint32_t address) const;
    void setDeviceRegister(uint32_t device, uint32_t address, uint32_t value);
    void setDevicePresent(uint32_t device, bool present);
    std::vector<uint8_t> portBytes(uint32_t device, uint32_t port) const;  // bytes written to it, oldest first
    void feedPort(uint32_t device, uint32_t port, const std::vector<uint8_t>& bytes);  // what it sends next
    // The bus stays busy (no cycle ends, no time-out) while held.
    void holdBusy(bool hold);
    // A FIFO channel stays busy (its count does not run down) while held.
    void holdChannel(uint32_t channel, bool hold);
    // Data-register accesses made while the bus was busy, and the flushes per channel.
    uint32_t collisions() const;
    uint32_t flushes(uint32_t channel) const;

    // The bus-master engine's side of a channel: bytes into the device
    // (host-to-device channel) or out of it; returns the bytes moved (up to
    // the channel's remaining count).
    uint32_t channelWrite(uint32_t channel, const uint8_t* bytes, uint32_t count);
    uint32_t channelRead(uint32_t channel, uint8_t* bytes, uint32_t count);

private:
    struct Device {
        bool present = false;
        std::map<uint32_t, uint32_t> regs;
        std::deque<uint8_t> in[kVipPorts];   // written by the host
        std::deque<uint8_t> out[kVipPorts];  // to be read by the host
    };
    struct Channel {
        uint32_t remaining = 0;
        bool held = false;
        uint32_t flushes = 0;
    };
    enum class Cycle { None, Address, Read, Write };

    void startCycle(Cycle kind, uint32_t value, uint32_t width);
    void finishCycle();
    bool busRead(uint32_t width, uint32_t* value);  // false: no device answered
    void busWrite(uint32_t value, uint32_t width);
    uint32_t channelMoveIn(uint32_t k, const uint8_t* bytes, uint32_t count);
    uint32_t channelMoveOut(uint32_t k, uint8_t* bytes, uint32_t count);
    uint32_t fifoStatus() const;

    mutable std::mutex lock_;
    Device devices_[kVipDevices];
    Channel channels_[kVipChannels];
    uint32_t* regs_ = nullptr;
    uint32_t cycleReads_ = 2;
    Cycle cycle_ = Cycle::None;
    uint32_t cycleLeft_ = 0, cycleValue_ = 0, cycleWidth_ = 4;
    bool timedOut_ = false;
    bool held_ = false;
    uint32_t collisions_ = 0;
};

}  // namespace platform::board
