// The video port's one door to the simulated board: PCI configuration,
// registers, ports, memory behind bus addresses, time and the interrupt line.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform::vport::link {

// The adapter's functions, in the order the board offers them {bus, slot}.
std::vector<std::pair<uint32_t, uint32_t>> DisplayFunctions();
// Decoded base address registers of a function, in BAR order.
struct Bar {
    uint64_t physical;
    uint32_t length;
    bool io;
};
std::vector<Bar> Bars(uint32_t bus, uint32_t slot);
// Configuration space; an empty slot reads 0xFF. Return the bytes moved.
uint32_t PciRead(uint32_t bus, uint32_t slot, uint32_t offset, void* buffer, uint32_t length);
uint32_t PciWrite(uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer, uint32_t length);
// The address behind a memory range: frame buffer, VGA, ROM, AGP, or the
// register aperture (an address with nothing behind it). Null when none.
void* Translate(uint64_t physical, uint32_t length, bool* registers);
// Register access by aperture address; false when the address is no aperture.
bool ReadRegisterAt(uintptr_t address, uint32_t width, uint32_t* value);
bool WriteRegisterAt(uintptr_t address, uint32_t value, uint32_t width);
// Register access by dword index on the first chip.
uint32_t ReadRegister(uint32_t index);
void WriteRegister(uint32_t index, uint32_t value);
uint32_t ReadPort(uint32_t port, uint32_t width);
void WritePort(uint32_t port, uint32_t value, uint32_t width);
std::vector<uint8_t> RomImage();
// The video BIOS's lid refresh: the board's lid state into its lid register.
void RefreshLid();
uint64_t NowMicroseconds();
void Advance(uint64_t microseconds);
// The interrupt line: `onAssert` runs whenever a chip raises it.
void ConnectInterrupt(std::function<void()> onAssert);

}  // namespace platform::vport::link
