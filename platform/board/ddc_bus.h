// The I2C slave behind one DDC port (private to platform/board).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/board/ddc.h"

namespace platform::board {

class DdcBus {
public:
    void attach(const DdcMonitor& monitor) { monitor_ = monitor; }
    // The register's output bits changed: update the wired lines and let the slave act.
    void drive(uint32_t registerValue);
    // Bits 8 and 9 as the lines read.
    uint32_t inputBits() const;
    void hold(bool data, bool clock);
    const std::vector<DdcEvent>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    const DdcMonitor& monitor() const { return monitor_; }

private:
    enum class State : uint8_t { Idle, Address, Receive, Transmit };
    bool wiredData() const;
    bool wiredClock() const;
    void clockRose();
    void clockFell();
    void byteReceived();
    bool selects(uint8_t address) const;
    uint8_t nextByte();
    void store(uint8_t byte);
    std::vector<uint8_t>* eeprom(uint8_t address);

    DdcMonitor monitor_;
    std::vector<DdcEvent> log_;
    bool masterData_ = true, masterClock_ = true;
    bool slaveData_ = true;     // false: the slave pulls data low
    bool data_ = true, clock_ = true;
    State state_ = State::Idle;
    uint32_t bit_ = 0;
    uint8_t shift_ = 0;
    bool inAck_ = false;         // the ninth clock of a byte
    bool masterAcked_ = false;
    bool reading_ = false;       // the address byte asked for a read
    bool offsetPending_ = false; // the next written byte sets the pointer
    uint8_t device_ = 0;         // selected write-form address
    uint8_t current_ = 0;        // byte being sent
    uint32_t pointer_ = 0;
};

}  // namespace platform::board
