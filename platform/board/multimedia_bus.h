// The board's multimedia I2C bus: the parts a capture board puts on it (a
// video decoder, a tuner, an audio part) answer either the chip's I2C
// engine (registers 0x90-0x98) or two GPIO lines that a driver toggles
// itself (the groups at 0x198 and 0x1A8). Public types first; the chip's
// side of it is private to platform/board.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::board {

// One slave with a register file: the first byte written after its address
// sets the register pointer, every later byte is stored there and steps the
// pointer; reads return bytes from the pointer on, stepping it (wrapping at
// the file's size).
struct I2cSlave {
    uint8_t address = 0;  // 8-bit write form
    std::vector<uint8_t> registers = std::vector<uint8_t>(256, 0);
    // Once addressed, the slave holds the clock low for good: the engine
    // halts when its time-limit byte is set and stays busy otherwise.
    bool holdsClock = false;
};

struct MultimediaI2cConfig {
    std::vector<I2cSlave> slaves;
    // The GPIO lines the bus is also wired to: byte offset of the group's
    // select register (0x198 or 0x1A8; output level +4, output enable +8,
    // input +0xC) and the two line masks. Zero masks: not wired.
    uint32_t pinGroup = 0x198;
    uint32_t dataMask = 0;
    uint32_t clockMask = 0;
};

// A change of the wired GPIO lines, at the board's time in microseconds.
struct I2cLineSample {
    uint64_t time;
    bool data;
    bool clock;
};

// ---- private to platform/board ----

// Byte-level bus over the slaves.
class MultimediaI2c {
public:
    void configure(const MultimediaI2cConfig& config);
    void start();
    bool write(uint8_t byte);  // true: acknowledged
    uint8_t read();
    void stop();
    bool open() const { return open_; }
    bool reading() const { return reading_; }
    // The addressed slave holds the clock low.
    bool stalled() const;
    // The bytes of the open transaction as they went over the wire.
    std::vector<uint8_t> takeTransaction();
    const I2cSlave* slave(uint8_t address) const;
    const MultimediaI2cConfig& config() const { return config_; }

private:
    I2cSlave* selected();
    MultimediaI2cConfig config_;
    bool open_ = false;
    bool addressPhase_ = false;
    bool reading_ = false;
    bool pointerPending_ = false;
    int selected_ = -1;
    uint32_t pointer_ = 0;
    std::vector<uint8_t> wire_;
};

// The GPIO lines as a slave sees them: open-drain levels decoded into the
// bus's start, stop, bit and acknowledge phases.
class I2cLines {
public:
    // The master's line drives changed (true: pulled low); now in microseconds.
    void drive(MultimediaI2c& bus, bool dataLow, bool clockLow, uint64_t now);
    bool data() const { return data_; }
    bool clock() const { return clock_; }
    const std::vector<I2cLineSample>& log() const { return log_; }

private:
    enum class Phase : uint8_t { Idle, MasterBits, SlaveAck, SlaveBits, MasterAck, Ignore };
    void clockRose(MultimediaI2c& bus);
    void clockFell(MultimediaI2c& bus);
    bool masterDataLow_ = false, masterClockLow_ = false;
    bool slaveDataLow_ = false;
    bool data_ = true, clock_ = true;
    Phase phase_ = Phase::Idle;
    uint32_t bit_ = 0;
    uint8_t shift_ = 0;
    uint8_t out_ = 0;
    bool masterAcked_ = false;
    std::vector<I2cLineSample> log_;
};

struct Chip;

// The chip's multimedia-bus state: the engine, the lines and the second
// interrupt bank's neighbours live in registers; this holds what is not.
struct MultimediaBus {
    MultimediaI2c bus;
    I2cLines lines;
    bool engineHeld = false;  // a go stays pending: the engine never reports
};

// Register side effects of the engine and the lines (multimedia_bus.cpp);
// each answers false for a register that is not its own.
bool MultimediaNeedsLock(const Chip& chip, uint32_t index, bool write);
bool MultimediaWrite(Chip& chip, uint64_t now, uint32_t index, uint32_t value, uint32_t mask);
uint32_t MultimediaRead(const Chip& chip, uint32_t index, uint32_t value);

}  // namespace platform::board
