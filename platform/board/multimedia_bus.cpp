// The multimedia I2C bus behind the chip's I2C engine and two GPIO lines.
// The engine runs one step per go: an optional start, the queued bytes out
// (or bytes in), an optional stop; it reports done, no-acknowledge or
// halted in control byte 0. The lines are decoded as a slave sees them.
#include "platform/board/multimedia_bus.h"

#include "platform/board/chip.h"

namespace platform::board {
namespace {

// Engine registers (dword indexes) and bits.
constexpr uint32_t kControl = 0x90 / 4;  // byte 0 flags, byte 1 control, bytes 2-3 prescale
constexpr uint32_t kCounts = 0x94 / 4;   // byte 0 data count, byte 1 address count, byte 2 reset, byte 3 time limit
constexpr uint32_t kData = 0x98 / 4;
constexpr uint32_t kDone = 0x1, kNoAck = 0x2, kHalted = 0x4, kFlags = 0x7;
constexpr uint32_t kStart = 0x100, kStop = 0x200, kReceive = 0x400, kAbort = 0x800, kGo = 0x1000;
constexpr uint32_t kResetHeld = 0x10000;

struct PinRegisters {
    uint32_t level, enable, input;  // dword indexes
};
// Byte offsets become dword indexes here: a pinGroup of 0x198 gives level 0x67, enable 0x68 and
// input 0x69.
PinRegisters Pins(const MultimediaI2cConfig& c) {
    return {(c.pinGroup + 4) / 4, (c.pinGroup + 8) / 4, (c.pinGroup + 0xC) / 4};
}
bool Wired(const MultimediaI2cConfig& c) { return c.dataMask && c.clockMask; }

// Go is cleared and the flags are ORed in, so a flag left from an earlier step stays set until the
// driver clears it through MultimediaWrite.
void Finish(Chip& chip, uint32_t flags) {
    uint32_t& r = chip.regs[kControl];
    RegStore(r, (RegLoad(r) & ~kGo) | flags);
}

// Taking the bytes empties the bus's wire record. start() does not empty it, so a write and the
// read after a repeated start end up in one log entry.
void LogTransaction(Chip& chip) {
    std::vector<uint8_t> bytes = chip.multimedia.bus.takeTransaction();
    if (!bytes.empty()) chip.i2cLog.push_back(std::move(bytes));
}

// The order of the checks matters: reset wins over everything, a held engine ignores even an
// abort, and an abort is handled before any byte moves. The control register must already hold the
// new value, because it is read back here.
void RunEngine(Chip& chip) {
    MultimediaBus& m = chip.multimedia;
    const uint32_t control = RegLoad(chip.regs[kControl]);
    const uint32_t counts = RegLoad(chip.regs[kCounts]);
    if (counts & kResetHeld) {
        Finish(chip, 0);
        return;
    }
    if (m.engineHeld) return;  // go stays set: the engine never answers
    if (control & kAbort) {
        if (m.bus.open()) {
            LogTransaction(chip);
            m.bus.stop();
        }
        chip.i2cPending.clear();
        Finish(chip, 0);
        return;
    }
    // A go with no framing outside a transaction sends what was queued as
    // one blind transfer, without looking at acknowledges.
    if (!(control & (kStart | kStop | kReceive)) && !m.bus.open()) {
        chip.i2cLog.push_back(chip.i2cPending);
        chip.i2cPending.clear();
        Finish(chip, kDone);
        return;
    }
    // The start comes before the queued bytes so that the first of them is taken as the address.
    // On an open bus this is a repeated start, which keeps the register pointer set by the bytes
    // before it.
    if (control & kStart) m.bus.start();
    bool acked = true;
    if (control & kReceive) {
        // Only the low four bits count, so a step reads 1 to 15 bytes, and a count of 0 reads one.
        uint32_t n = (counts & 0xF) ? (counts & 0xF) : 1;
        for (uint32_t i = 0; i < n; ++i) RegMerge(chip.regs[kData], m.bus.read(), 0xFF);
    } else {
        // write() stands first in the expression so that each byte goes out even after one was
        // refused. One refusal makes the whole step unacknowledged; an empty queue counts as
        // acknowledged.
        for (uint8_t b : chip.i2cPending) acked = m.bus.write(b) && acked;
    }
    chip.i2cPending.clear();
    if (m.bus.stalled()) {
        // The time-limit byte ends a transfer the slave holds; without one
        // the engine waits for ever.
        if (counts >> 24) Finish(chip, kHalted);
        return;
    }
    // A stalled step has returned by now, so its transaction stays open and unlogged until a later
    // step or an abort closes it.
    if (control & kStop) {
        LogTransaction(chip);
        m.bus.stop();
    }
    // A missing acknowledge is reported together with done, not in place of it.
    Finish(chip, kDone | (acked ? 0 : kNoAck));
}

}  // namespace

// Assigning a fresh object also drops the open transaction, the pointer and the wire bytes. The
// config must not be a reference to this bus's own config(), which that assignment empties first.
void MultimediaI2c::configure(const MultimediaI2cConfig& config) {
    *this = MultimediaI2c{};
    config_ = config;
}

I2cSlave* MultimediaI2c::selected() {
    return selected_ >= 0 ? &config_.slaves[static_cast<size_t>(selected_)] : nullptr;
}

const I2cSlave* MultimediaI2c::slave(uint8_t address) const {
    for (const I2cSlave& s : config_.slaves)
        if (s.address == (address & 0xFE)) return &s;
    return nullptr;
}

// The register pointer survives a start. Writing 0x40, 0x10 and then starting again with 0x41
// therefore reads slave 0x40 from register 0x10.
void MultimediaI2c::start() {
    open_ = true;
    addressPhase_ = true;
    reading_ = false;
    selected_ = -1;
}

bool MultimediaI2c::write(uint8_t byte) {
    if (!open_) return false;
    // The byte is recorded before anyone answers, so the log also shows addresses and data that no
    // slave acknowledged.
    wire_.push_back(byte);
    if (addressPhase_) {
        addressPhase_ = false;
        selected_ = -1;
        // Bit 0 is the direction, so 0x40 and 0x41 select the same slave. The loop runs on after a
        // match: with duplicate addresses the last slave in the list is selected.
        for (size_t i = 0; i < config_.slaves.size(); ++i)
            if (config_.slaves[i].address == (byte & 0xFE)) selected_ = static_cast<int>(i);
        reading_ = (byte & 1) != 0;
        // Only a write address makes the next byte a pointer; a read goes on from where the
        // pointer stands.
        pointerPending_ = !reading_;
        return selected_ >= 0;
    }
    I2cSlave* s = selected();
    if (s == nullptr || reading_ || s->registers.empty()) return false;
    if (pointerPending_) {
        // The pointer is stored unreduced and wrapped on use: with 16 registers a pointer of 0x12
        // reaches register 2.
        pointer_ = byte;
        pointerPending_ = false;
    } else {
        s->registers[pointer_ % s->registers.size()] = byte;
        pointer_ = static_cast<uint32_t>((pointer_ + 1) % s->registers.size());
    }
    return true;
}

uint8_t MultimediaI2c::read() {
    I2cSlave* s = selected();
    // With no slave driving the open-drain line a master reads all ones, so 0xFF is the answer for
    // each case that has no register to give.
    uint8_t v = 0xFF;
    if (open_ && s && reading_ && !s->registers.empty()) {
        v = s->registers[pointer_ % s->registers.size()];
        pointer_ = static_cast<uint32_t>((pointer_ + 1) % s->registers.size());
    }
    if (open_) wire_.push_back(v);
    return v;
}

void MultimediaI2c::stop() {
    open_ = false;
    addressPhase_ = false;
    reading_ = false;
    selected_ = -1;
}

bool MultimediaI2c::stalled() const {
    return open_ && selected_ >= 0 && config_.slaves[static_cast<size_t>(selected_)].holdsClock;
}

std::vector<uint8_t> MultimediaI2c::takeTransaction() {
    std::vector<uint8_t> out;
    out.swap(wire_);
    return out;
}

// A data change while the clock is high is a start (falling) or a stop
// (rising); the slave's own drive follows the clock's falling edges.
void I2cLines::drive(MultimediaI2c& bus, bool dataLow, bool clockLow, uint64_t now) {
    masterDataLow_ = dataLow;
    masterClockLow_ = clockLow;
    const bool before[2] = {data_, clock_};
    const bool clock = !masterClockLow_;
    // One register write can move both lines. The clock edge is handled first, so a data change
    // that comes with a falling clock is an ordinary bit change and not a start or stop.
    if (clock != clock_) {
        clock_ = clock;
        if (clock) clockRose(bus);
        else clockFell(bus);
    }
    const bool data = !masterDataLow_ && !slaveDataLow_;
    if (data != data_) {
        data_ = data;
        if (clock_ && !data) {
            bus.start();
            phase_ = Phase::MasterBits;
            bit_ = 0;
            shift_ = 0;
        } else if (clock_) {
            bus.stop();
            phase_ = Phase::Idle;
            slaveDataLow_ = false;
        }
    }
    // Comparing with the levels at entry gives at most one sample a call, and it includes changes
    // that the slave's own drive caused.
    if (before[0] != data_ || before[1] != clock_) log_.push_back({now, data_, clock_});
}

void I2cLines::clockRose(MultimediaI2c&) {
    if (phase_ == Phase::MasterBits && bit_ < 8) {
        // Bits arrive highest first and are sampled on the rising edge: 1, 0, 1 leaves 5 in
        // shift_. The byte is passed on only at the next falling edge.
        shift_ = static_cast<uint8_t>(shift_ << 1 | (data_ ? 1 : 0));
        ++bit_;
    } else if (phase_ == Phase::MasterAck) {
        masterAcked_ = !data_;
    }
}

void I2cLines::clockFell(MultimediaI2c& bus) {
    switch (phase_) {
    case Phase::MasterBits:
        // The falling edge right after a start comes with bit_ at 0 and is passed over. After
        // eight bits the slave pulls data low for the ninth clock if the bus acknowledged.
        if (bit_ == 8) {
            slaveDataLow_ = bus.write(shift_);
            phase_ = Phase::SlaveAck;
        }
        break;
    case Phase::SlaveAck:
        slaveDataLow_ = false;
        bit_ = 0;
        shift_ = 0;
        // For a read the first data bit must be on the line before the next rising edge, so the
        // byte is fetched as the acknowledge clock ends. An unanswered address reads 0xFF, which
        // leaves the line released.
        if (bus.reading() && bus.open()) {
            out_ = bus.read();
            slaveDataLow_ = !(out_ & 0x80);
            phase_ = Phase::SlaveBits;
        } else {
            phase_ = Phase::MasterBits;
        }
        break;
    case Phase::SlaveBits:
        ++bit_;
        if (bit_ < 8) {
            // The top bit went out when the byte was fetched, so bit_ 1 puts out bit 6 and bit_ 7
            // puts out bit 0.
            slaveDataLow_ = !((out_ >> (7 - bit_)) & 1);
        } else {
            slaveDataLow_ = false;
            masterAcked_ = false;
            phase_ = Phase::MasterAck;
        }
        break;
    case Phase::MasterAck:
        if (masterAcked_) {
            out_ = bus.read();
            bit_ = 0;
            slaveDataLow_ = !(out_ & 0x80);
            phase_ = Phase::SlaveBits;
        } else {
            // After a refused byte the slave stays off the line until drive() sees a start or a
            // stop.
            phase_ = Phase::Ignore;
        }
        break;
    case Phase::Idle:
    case Phase::Ignore: break;
    }
    // Taking in the slave's new drive here keeps drive() from finding a data change after a
    // falling edge.
    data_ = !masterDataLow_ && !slaveDataLow_;
}

bool MultimediaNeedsLock(const Chip& chip, uint32_t index, bool write) {
    if (write && (index == kControl || index == kCounts || index == kData)) return true;
    const MultimediaI2cConfig& c = chip.multimedia.bus.config();
    if (!Wired(c)) return false;
    const PinRegisters p = Pins(c);
    return index == p.level || index == p.enable || index == p.input;
}

bool MultimediaWrite(Chip& chip, uint64_t now, uint32_t index, uint32_t value, uint32_t mask) {
    switch (index) {
    case kControl: {
        uint32_t& r = chip.regs[kControl];
        const uint32_t old = RegLoad(r);
        uint32_t next = (old & ~mask) | (value & mask);
        // With flags 0x3 set, writing 0x1 to the byte leaves 0x2; a write that does not cover the
        // byte leaves the flags alone.
        if (mask & 0xFF) next = (next & ~kFlags) | (old & kFlags & ~(value & kFlags));  // write 1 to clear
        RegStore(r, next);
        // The value written is tested, not the merged register, so a go still pending is not run
        // again by a write to other bytes.
        if ((mask & kGo) && (value & kGo)) RunEngine(chip);
        return true;
    }
    case kCounts: {
        const uint32_t next = RegMerge(chip.regs[kCounts], value, mask);
        if ((mask & kResetHeld) && (next & kResetHeld)) {
            // The engine in reset forgets its queue and its flags; the bus
            // lines keep their state, so a transfer in progress goes on.
            chip.i2cPending.clear();
            RegStore(chip.regs[kControl], RegLoad(chip.regs[kControl]) & ~(kFlags | kGo));
        }
        return true;
    }
    case kData:
        if (mask & 0xFF) chip.i2cPending.push_back(static_cast<uint8_t>(value));
        RegMerge(chip.regs[kData], value, mask);
        return true;
    default: break;
    }
    const MultimediaI2cConfig& c = chip.multimedia.bus.config();
    if (!Wired(c)) return false;
    const PinRegisters p = Pins(c);
    if (index != p.level && index != p.enable) return false;
    RegMerge(chip.regs[index], value, mask);
    const uint32_t level = RegLoad(chip.regs[p.level]), enable = RegLoad(chip.regs[p.enable]);
    // The lines are open-drain: a line is pulled low only with its output enabled and its level 0.
    // An enabled 1 releases it just as a disabled output does.
    const bool dataLow = (enable & c.dataMask) && !(level & c.dataMask);
    const bool clockLow = (enable & c.clockMask) && !(level & c.clockMask);
    chip.multimedia.lines.drive(chip.multimedia.bus, dataLow, clockLow, now);
    return true;
}

uint32_t MultimediaRead(const Chip& chip, uint32_t index, uint32_t value) {
    const MultimediaI2cConfig& c = chip.multimedia.bus.config();
    if (!Wired(c) || index != Pins(c).input) return value;
    // The two line bits are replaced by the decoded levels, so a driver sees the slave's
    // acknowledge and data; the other bits of value pass through.
    value &= ~(c.dataMask | c.clockMask);
    if (chip.multimedia.lines.data()) value |= c.dataMask;
    if (chip.multimedia.lines.clock()) value |= c.clockMask;
    return value;
}

}  // namespace platform::board
