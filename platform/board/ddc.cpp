// The DDC buses' I2C slave: it follows the wired levels of the two lines
// after every write to a port's GPIO register and decodes START, STOP,
// address, data and acknowledge phases from them, as a monitor's EEPROM does.
#include "platform/board/ddc_bus.h"

#include <algorithm>

#include "platform/board/edid_builder.h"

namespace platform::board {

// Only the first two ports get an identification image, at 0xA0. The others keep the empty
// defaults, so selects() refuses every address there.
DdcPorts DefaultDdcPorts() {
    DdcPorts p;
    p.port[0].eepromA0 = DigitalPanelEdid();
    p.port[1].eepromA0 = AnalogMonitorEdid();
    return p;
}

// Open-drain wiring: a line is high only if nobody pulls it low. The slave takes part in data only
// and never stretches the clock.
bool DdcBus::wiredData() const { return masterData_ && slaveData_ && !monitor_.holdData; }
bool DdcBus::wiredClock() const { return masterClock_ && !monitor_.holdClock; }

uint32_t DdcBus::inputBits() const { return (data_ ? ddcbit::kDataIn : 0) | (clock_ ? ddcbit::kClockIn : 0); }

// Rebuilds a register value that repeats the master's present levels, so a change in the monitor's
// hold goes through the same edge decoding as a register write.
void DdcBus::hold(bool data, bool clock) {
    monitor_.holdData = data;
    monitor_.holdClock = clock;
    drive((masterData_ ? 0 : ddcbit::kDataEnable) | (masterClock_ ? 0 : ddcbit::kClockEnable));
}

// A data change while the clock stays high is a START (falling) or STOP
// (rising); the data line settles before a clock edge of the same write.
void DdcBus::drive(uint32_t v) {
    masterData_ = !((v & ddcbit::kDataEnable) && !(v & ddcbit::kDataOut));
    masterClock_ = !((v & ddcbit::kClockEnable) && !(v & ddcbit::kClockOut));
    bool data = wiredData();
    if (data != data_) {
        data_ = data;
        // clock_ still has the level from before this write, so dropping both lines at once from
        // high counts as a START, while raising both from low is no STOP.
        if (clock_) {
            if (!data) {
                log_.push_back({DdcEvent::Kind::Start, 0, false});
                state_ = State::Address;
                bit_ = 0;
                shift_ = 0;
                inAck_ = false;
            } else {
                log_.push_back({DdcEvent::Kind::Stop, 0, false});
                state_ = State::Idle;
                slaveData_ = true;
            }
        }
    }
    bool clock = wiredClock();
    if (clock != clock_) {
        clock_ = clock;
        if (clock) clockRose();
        else clockFell();
        // clockFell may have moved slaveData_. Refreshing data_ lets inputBits() show the slave's
        // bit before the next write.
        data_ = wiredData();
    }
}

void DdcBus::clockRose() {
    // Bits are sampled on the rising edge, highest first. The ninth rise is skipped because inAck_
    // was set on the eighth fall.
    if ((state_ == State::Address || state_ == State::Receive) && !inAck_ && bit_ < 8) {
        shift_ = static_cast<uint8_t>(shift_ << 1 | (data_ ? 1 : 0));
        ++bit_;
    } else if (state_ == State::Transmit && bit_ == 8) {
        masterAcked_ = !data_;
        log_.push_back({DdcEvent::Kind::Read, current_, masterAcked_});
    }
}

void DdcBus::clockFell() {
    switch (state_) {
    case State::Idle: break;
    case State::Address:
    case State::Receive:
        // This fall ends the ninth clock: release the acknowledge and choose the next phase. A
        // read must put out its top bit now, before the master's next rising edge.
        if (inAck_) {
            inAck_ = false;
            slaveData_ = true;
            bit_ = 0;
            shift_ = 0;
            if (state_ == State::Address && reading_) {
                state_ = State::Transmit;
                current_ = nextByte();
                slaveData_ = current_ & 0x80;
            } else if (state_ == State::Address) {
                state_ = State::Receive;
                offsetPending_ = true;
            }
        } else if (bit_ == 8) {
            byteReceived();
        }
        break;
    case State::Transmit:
        // With current_ 0xA0, the first fall makes bit_ 1 and sends bit 6 (0), the second sends
        // bit 5 (1). The eighth releases the line for the master's acknowledge.
        if (bit_ < 8) {
            ++bit_;
            slaveData_ = bit_ < 8 ? (current_ >> (7 - bit_)) & 1 : true;
        } else if (masterAcked_) {
            current_ = nextByte();
            bit_ = 0;
            slaveData_ = current_ & 0x80;
        } else {
            state_ = State::Idle;
            slaveData_ = true;
        }
        break;
    }
}

void DdcBus::byteReceived() {
    uint8_t byte = shift_;
    bool ack = state_ == State::Receive || selects(byte);
    log_.push_back({DdcEvent::Kind::Write, byte, ack});
    // The data line stays released, which the master reads as a refusal; further clocks are
    // ignored until a new START.
    if (!ack) {
        state_ = State::Idle;
        return;
    }
    if (state_ == State::Address) {
        device_ = byte & 0xFE;
        reading_ = byte & 1;
    } else if (offsetPending_) {
        // The pointer survives a repeated START, so writing 0xA0 and an offset, then addressing
        // 0xA1, reads from that offset.
        pointer_ = byte;
        offsetPending_ = false;
    } else {
        store(byte);
    }
    inAck_ = true;
    slaveData_ = false;
}

std::vector<uint8_t>* DdcBus::eeprom(uint8_t address) {
    if (address == 0xA0 && !monitor_.eepromA0.empty()) return &monitor_.eepromA0;
    if (address == 0xA2 && !monitor_.eepromA2.empty()) return &monitor_.eepromA2;
    return nullptr;
}

bool DdcBus::selects(uint8_t address) const {
    // Bit 0 is the read flag, so 0xA1 selects 0xA0. Refused and adapter addresses must be even to
    // match.
    uint8_t a = address & 0xFE;
    if (monitor_.ddc1Only) return false;
    if (std::find(monitor_.nackAddresses.begin(), monitor_.nackAddresses.end(), a) != monitor_.nackAddresses.end())
        return false;
    if (a == 0xA0) return !monitor_.eepromA0.empty();
    if (a == 0xA2) return !monitor_.eepromA2.empty();
    return monitor_.adapterAddress != 0 && a == monitor_.adapterAddress;
}

uint8_t DdcBus::nextByte() {
    std::vector<uint8_t>* e = eeprom(device_);
    if (e == nullptr) return device_ == monitor_.adapterAddress ? monitor_.adapterByte : 0xFF;
    // The offset wraps at the image size: 0x80 in a 128-byte image reads byte 0.
    uint8_t v = (*e)[pointer_ % e->size()];
    pointer_ = (pointer_ + 1) % e->size();
    return v;
}

void DdcBus::store(uint8_t byte) {
    std::vector<uint8_t>* e = eeprom(device_);
    if (e == nullptr) return;
    if (!monitor_.writeProtect) (*e)[pointer_ % e->size()] = byte;
    // The pointer advances even when write protection drops the byte.
    pointer_ = (pointer_ + 1) % e->size();
}

}  // namespace platform::board
