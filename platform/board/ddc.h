// The board's DDC buses: four GPIO registers whose low bits drive two
// open-drain lines each (bit 0 data, bit 1 clock, output enables at bits 16
// and 17; an enabled output with its bit clear pulls the line low, anything
// else lets it float high) and whose bits 8 and 9 read the lines back. An
// I2C slave on each bus answers as a monitor would: an identification
// EEPROM at 0xA0 and/or 0xA2, and optionally a one-byte component-video
// adapter.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::board {

constexpr uint32_t kDdcPortCount = 4;
// Dword index of the GPIO register of DDC port 1-4 (index port - 1).
constexpr uint32_t kDdcPortRegisters[kDdcPortCount] = {0x068 / 4, 0x064 / 4, 0x060 / 4, 0x06C / 4};
namespace ddcbit {
constexpr uint32_t kDataOut = 0x1, kClockOut = 0x2, kDataIn = 0x100, kClockIn = 0x200, kDataEnable = 0x10000,
                   kClockEnable = 0x20000;
}

// What hangs on one DDC port.
struct DdcMonitor {
    std::vector<uint8_t> eepromA0;  // empty: nothing answers at 0xA0; reads wrap at its size
    std::vector<uint8_t> eepromA2;
    uint8_t adapterAddress = 0;     // 8-bit write address of a one-byte adapter, 0 for none
    uint8_t adapterByte = 0;
    std::vector<uint8_t> nackAddresses;  // write-form addresses refused although a device sits there
    bool ddc1Only = false;          // answers no I2C at all
    bool holdData = false;          // a line held low by the monitor
    bool holdClock = false;
    bool writeProtect = true;       // EEPROM writes are acknowledged and dropped
};

// One decoded bus event, as the slave saw it.
struct DdcEvent {
    enum class Kind : uint8_t { Start, Stop, Write, Read };
    Kind kind;
    uint8_t byte;  // Write, Read
    bool ack;      // Write: the slave acknowledged; Read: the master did
};

// A CRT port with the analog monitor, a DFP port with the digital panel,
// the others empty (ports 2, 1 by the display objects' port choice).
struct DdcPorts {
    DdcMonitor port[kDdcPortCount];
};
DdcPorts DefaultDdcPorts();

}  // namespace platform::board
