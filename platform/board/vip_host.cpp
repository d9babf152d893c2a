// The chip's VIP host (vip_host.h): bus cycles that end after a few control
// reads, the device register spaces and FIFO ports, and the FIFO channels.
#include "platform/board/vip_host.h"

#include <algorithm>

namespace platform::board {
namespace {

uint32_t At(uint32_t byteOffset) { return byteOffset / 4; }
uint32_t Merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }
// Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t WidthMask(uint32_t width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
// Counts the bytes the mask touches: 0x0000FFFF gives 2. An empty mask counts as a full dword.
uint32_t WidthOfMask(uint32_t mask) {
    uint32_t bytes = 0;
    for (uint32_t m = mask; m; m >>= 8) bytes += (m & 0xFF) ? 1 : 0;
    return bytes ? bytes : 4;
}
// Index of a channel register in a block of four (0xC00, 0xC10 ...), or -1.
int ChannelOf(uint32_t byteOffset, uint32_t base) {
    return byteOffset >= base && byteOffset < base + 16 ? static_cast<int>((byteOffset - base) / 4) : -1;
}

constexpr uint32_t kRemainingMask = 0xFFFFF;
// In a channel's code word, bit 4 must be set for bytes to move and bit 5 set means device to
// host. Bits 6-7 pick the device and bits 0-3 its port.
constexpr uint32_t kCodeEnable = 0x10, kCodeToHost = 0x20;

}  // namespace

bool VipHost::Owns(uint32_t byteOffset) {
    // An access to any byte of a register belongs to that register.
    byteOffset &= ~3u;
    using namespace vipreg;
    return byteOffset == kAddress || byteOffset == kData || (byteOffset >= kChannelData && byteOffset <= kStatus) ||
           byteOffset == kFifoStatus || byteOffset == kFifoFlush;
}

// Resets the bus, devices and channels, and keeps the register pointer for later cycles. The
// register file itself is left alone except for the presence bit.
void VipHost::powerOn(const VipSpec& vipSetup, uint32_t* regs) {
    std::lock_guard<std::mutex> g(lock_);
    regs_ = regs;
    cycleReads_ = vipSetup.cycleReads;
    cycle_ = Cycle::None;
    cycleLeft_ = 0;
    timedOut_ = held_ = false;
    collisions_ = 0;
    for (uint32_t d = 0; d < kVipDevices; ++d) {
        devices_[d] = Device{};
        devices_[d].present = vipSetup.devices[d].present;
        devices_[d].regs[0] = vipSetup.devices[d].id;
        devices_[d].regs[4] = vipSetup.devices[d].config;
    }
    for (Channel& c : channels_) c = Channel{};
    if (vipSetup.host) regs[At(vipreg::kPresence)] |= vipreg::kPresenceBit;
}

// Works the status out from the channels at each read. Channel 1 contributes 0x30 when idle and
// 0x02000000 while it has bytes to go or is held.
uint32_t VipHost::fifoStatus() const {
    uint32_t v = 0;
    for (uint32_t k = 0; k < kVipChannels; ++k) {
        if (channels_[k].remaining || channels_[k].held) v |= 1u << (24 + k);
        else v |= 3u << (4 * k);
    }
    return v;
}

void VipHost::startCycle(Cycle kind, uint32_t value, uint32_t width) {
    cycle_ = kind;
    cycleValue_ = value;
    cycleWidth_ = width;
    cycleLeft_ = cycleReads_;
    // With no reads configured the cycle ends inside the access that started it. With cycleReads_
    // at 2, two control reads answer busy and the third finishes the cycle and answers idle.
    if (cycleLeft_ == 0) finishCycle();
}

// The address register is read only now, which works because write() refuses to change it during a
// cycle. An address cycle has no effect here beyond having occupied the bus. When the device is
// absent, the data register keeps its old value.
void VipHost::finishCycle() {
    uint32_t fetched = 0;
    if (cycle_ == Cycle::Read && busRead(cycleWidth_, &fetched)) regs_[At(vipreg::kData)] = fetched;
    if (cycle_ == Cycle::Write) busWrite(cycleValue_, cycleWidth_);
    cycle_ = Cycle::None;
}

bool VipHost::busRead(uint32_t width, uint32_t* value) {
    const uint32_t address = regs_[At(vipreg::kAddress)];
    // Bits 14-15 of the address select the device. A missing one latches the timeout flag, which
    // stays until a status write clears it or power-on.
    Device& d = devices_[(address >> 14) & 3];
    if (!d.present) {
        timedOut_ = true;
        return false;
    }
    if (address & vipreg::kFifoPortBit) {
        std::deque<uint8_t>& q = d.out[address & 0xF];
        uint32_t v = 0;
        // Bytes are taken lowest first, and an empty queue supplies zeros rather than failing.
        for (uint32_t i = 0; i < width && i < 4; ++i) {
            uint32_t b = 0;
            if (!q.empty()) {
                b = q.front();
                q.pop_front();
            }
            v |= b << (8 * i);
        }
        *value = v;
        return true;
    }
    // A register that was never set reads as zero, and looking it up does not create it.
    auto r = d.regs.find(address & 0xFFF);
    *value = r == d.regs.end() ? 0 : r->second;
    return true;
}

void VipHost::busWrite(uint32_t value, uint32_t width) {
    const uint32_t address = regs_[At(vipreg::kAddress)];
    Device& d = devices_[(address >> 14) & 3];
    if (!d.present) {
        timedOut_ = true;
        return;
    }
    if (address & vipreg::kFifoPortBit) {
        for (uint32_t i = 0; i < width && i < 4; ++i) d.in[address & 0xF].push_back(static_cast<uint8_t>(value >> (8 * i)));
        return;
    }
    const uint32_t reg = address & 0xFFF;
    if (reg == 0 || reg == 4) return;  // the identity words are read-only
    // Only the low bytes of the given width change; a register written for the first time starts
    // from zero.
    d.regs[reg] = Merge(d.regs[reg], value, WidthMask(width));
}

uint32_t VipHost::read(uint32_t* regs, uint32_t byteOffset, uint32_t width) {
    using namespace vipreg;
    std::lock_guard<std::mutex> g(lock_);
    regs_ = regs;
    const uint32_t offset = byteOffset & ~3u;
    uint32_t v = regs[At(offset)];
    if (offset == kControl) {
        // A held bus answers busy without counting down, so a pending cycle resumes where it stood
        // once released.
        bool busy = held_;
        if (!held_ && cycle_ != Cycle::None) {
            if (cycleLeft_ > 0) {
                --cycleLeft_;
                busy = true;
            } else {
                // Control reads are what move a cycle on. Code that waits for data without polling
                // control would keep meeting a busy bus.
                finishCycle();
            }
        }
        return busy ? (v | kBusyBit) : v;
    }
    // The flag decides this bit, whatever the stored register holds.
    if (offset == kStatus) return timedOut_ ? (v | kTimedOutBit) : (v & ~kTimedOutBit);
    if (offset == kFifoStatus) return fifoStatus();
    if (offset == kData) {
        // A data read during a cycle gets the stale value, starts nothing and is counted.
        if (cycle_ != Cycle::None || held_) {
            ++collisions_;
            return v;
        }
        // With automatic read off, a data read hands out the last value and
        // starts the read of the addressed register.
        const uint32_t out = v;
        // The value was copied before this call, so even a cycle that ends at once does not alter
        // the answer. The first read after setting an address therefore returns old data, and a
        // later one, after the cycle has ended, returns what was fetched.
        if ((regs[At(kAddress)] & kReadBit) && !(regs[At(kStatus)] & kAutoReadBit)) startCycle(Cycle::Read, 0, width);
        return out;
    }
    if (int k = ChannelOf(offset, kChannelRemaining); k >= 0) return channels_[k].remaining & kRemainingMask;
    if (int k = ChannelOf(offset, kChannelData); k >= 0) {
        uint8_t bytes[4] = {};
        // Reading the port consumes bytes. Those beyond the channel's remaining count, or all of
        // them if the channel can't move, come back as zero.
        channelMoveOut(static_cast<uint32_t>(k), bytes, std::min<uint32_t>(width, 4));
        // The top byte is widened to unsigned first, since a shift by 24 as int could reach the
        // sign bit.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    }
    return v;
}

void VipHost::write(uint32_t* regs, uint32_t byteOffset, uint32_t value, uint32_t mask) {
    using namespace vipreg;
    std::lock_guard<std::mutex> g(lock_);
    regs_ = regs;
    const uint32_t offset = byteOffset & ~3u;
    uint32_t& r = regs[At(offset)];
    const bool busy = cycle_ != Cycle::None || held_;
    if (offset == kAddress || offset == kData) {
        // The write is dropped, not queued, so the caller has to poll control until idle before
        // the next one.
        if (busy) {
            ++collisions_;
            return;
        }
        // Stored before the cycle starts, because a cycle of zero reads uses the address or data
        // straight away.
        r = Merge(r, value, mask);
        if (offset == kAddress) startCycle(Cycle::Address, 0, 4);
        else startCycle(Cycle::Write, value & mask, WidthOfMask(mask));
        return;
    }
    if (offset == kControl) {
        r = Merge(r, value, mask);
        return;
    }
    if (offset == kStatus) {
        // Writing a one clears the timeout. The bit is kept out of the stored word, as read() adds
        // it from the flag.
        if (value & mask & kTimedOutBit) timedOut_ = false;
        r = Merge(r, value, mask) & ~kTimedOutBit;
        return;
    }
    if (offset == kFifoStatus) return;
    if (offset == kFifoFlush) {
        r = Merge(r, value, mask);
        for (uint32_t k = 0; k < kVipChannels; ++k) {
            // Bit 3 + k flushes channel k, so 0x20 is channel 2. This drops the count still to go,
            // while bytes already in the device queues stay.
            if (!(value & mask & (8u << k))) continue;
            channels_[k].remaining = 0;
            ++channels_[k].flushes;
        }
        return;
    }
    // The remaining count can't be written directly; it is loaded through the count register below
    // and falls as bytes move.
    if (ChannelOf(offset, kChannelRemaining) >= 0) return;
    if (int k = ChannelOf(offset, kChannelCount); k >= 0) {
        r = Merge(r, value, mask);
        channels_[k].remaining = r & kRemainingMask;
        return;
    }
    if (int k = ChannelOf(offset, kChannelData); k >= 0) {
        const uint32_t width = WidthOfMask(mask);
        uint8_t bytes[4];
        for (uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        channelMoveIn(static_cast<uint32_t>(k), bytes, width);
        return;
    }
    // Registers without a rule above are plain storage, looked at when a cycle or transfer needs
    // them.
    r = Merge(r, value, mask);
}

// Moves bytes from host to device and returns how many were taken; lock_ must be held and regs_
// set. With 6 bytes remaining, two writes of 4 take 4 and then 2. For an absent device the bytes
// still count as moved but are discarded, without a timeout.
uint32_t VipHost::channelMoveIn(uint32_t k, const uint8_t* bytes, uint32_t count) {
    Channel& c = channels_[k];
    const uint32_t code = regs_[At(vipreg::kChannelCode) + k];
    if (c.held || !(code & kCodeEnable) || (code & kCodeToHost)) return 0;
    const uint32_t n = std::min(count, c.remaining);
    Device& d = devices_[(code >> 6) & 3];
    if (d.present) d.in[code & 0xF].insert(d.in[code & 0xF].end(), bytes, bytes + n);
    c.remaining -= n;
    return n;
}

uint32_t VipHost::channelMoveOut(uint32_t k, uint8_t* bytes, uint32_t count) {
    Channel& c = channels_[k];
    const uint32_t code = regs_[At(vipreg::kChannelCode) + k];
    if (c.held || !(code & kCodeEnable) || !(code & kCodeToHost)) return 0;
    const uint32_t n = std::min(count, c.remaining);
    std::deque<uint8_t>& q = devices_[(code >> 6) & 3].out[code & 0xF];
    // The count falls by n even if the port runs dry, and the shortfall is filled with zeros. The
    // caller learns only how many bytes were due, not how many the device supplied.
    for (uint32_t i = 0; i < n; ++i) {
        bytes[i] = 0;
        if (!q.empty()) {
            bytes[i] = q.front();
            q.pop_front();
        }
    }
    c.remaining -= n;
    return n;
}

uint32_t VipHost::channelWrite(uint32_t channel, const uint8_t* bytes, uint32_t count) {
    std::lock_guard<std::mutex> g(lock_);
    // The channel's code word lives in the register file, so nothing moves before powerOn() or a
    // register access has supplied the pointer.
    return channel < kVipChannels && regs_ ? channelMoveIn(channel, bytes, count) : 0;
}

uint32_t VipHost::channelRead(uint32_t channel, uint8_t* bytes, uint32_t count) {
    std::lock_guard<std::mutex> g(lock_);
    return channel < kVipChannels && regs_ ? channelMoveOut(channel, bytes, count) : 0;
}

// Looks straight into the device, with no bus cycle, timeout or presence check; unknown registers
// and devices give 0.
uint32_t VipHost::deviceRegister(uint32_t device, uint32_t address) const {
    std::lock_guard<std::mutex> g(lock_);
    if (device >= kVipDevices) return 0;
    auto r = devices_[device].regs.find(address & 0xFFF);
    return r == devices_[device].regs.end() ? 0 : r->second;
}

void VipHost::setDeviceRegister(uint32_t device, uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> g(lock_);
    // Unlike a bus write, this can also replace the identity words at 0 and 4.
    if (device < kVipDevices) devices_[device].regs[address & 0xFFF] = value;
}

void VipHost::setDevicePresent(uint32_t device, bool present) {
    std::lock_guard<std::mutex> g(lock_);
    // Presence is tested when a cycle ends, so a change made during one decides its outcome.
    // Registers and queues are kept.
    if (device < kVipDevices) devices_[device].present = present;
}

std::vector<uint8_t> VipHost::portBytes(uint32_t device, uint32_t port) const {
    std::lock_guard<std::mutex> g(lock_);
    if (device >= kVipDevices || port >= kVipPorts) return {};
    // Bytes the host sent to the device are copied, not consumed, so a second call returns them
    // again.
    const std::deque<uint8_t>& q = devices_[device].in[port];
    return {q.begin(), q.end()};
}

void VipHost::feedPort(uint32_t device, uint32_t port, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(lock_);
    // Appends to the queue that bus reads and channel reads both drain, so a byte taken by one is
    // gone for the other.
    if (device < kVipDevices && port < kVipPorts) devices_[device].out[port].insert(devices_[device].out[port].end(), bytes.begin(), bytes.end());
}

void VipHost::holdBusy(bool hold) {
    std::lock_guard<std::mutex> g(lock_);
    held_ = hold;
}

void VipHost::holdChannel(uint32_t channel, bool hold) {
    std::lock_guard<std::mutex> g(lock_);
    // A held channel moves nothing and shows as busy in the FIFO status, but keeps its remaining
    // count for when it is released.
    if (channel < kVipChannels) channels_[channel].held = hold;
}

uint32_t VipHost::collisions() const {
    std::lock_guard<std::mutex> g(lock_);
    // Counts address and data accesses made while the bus was busy since power-on.
    return collisions_;
}

uint32_t VipHost::flushes(uint32_t channel) const {
    std::lock_guard<std::mutex> g(lock_);
    return channel < kVipChannels ? channels_[channel].flushes : 0;
}

}  // namespace platform::board
