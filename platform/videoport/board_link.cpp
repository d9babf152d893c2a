// The board link over the simulated board of platform/board.
#include "platform/videoport/board_link.h"

#include <algorithm>

#include "include/pci.h"
#include "platform/board/board.h"

namespace platform::vport::link {

namespace {
// Asked again on each use, so no board pointer is kept here. Null means there is no board, and the
// callers below each give their own fallback.
board::Board* b() { return board::CurrentBoard(); }
// The time when there is no board; only Advance moves it.
uint64_t fallbackClock = 0;
}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> DisplayFunctions() {
    if (!b()) return {};
    auto functions = b()->adapterFunctions();
    // Functions with a non-zero function number move to the front, and each group keeps its own
    // order: functions 0, 1 become 1, 0.
    if (b()->config().secondFunctionFirst)
        std::stable_partition(functions.begin(), functions.end(),
                              [](const auto& f) { return pci::SlotFunction(f.second) != 0; });
    return functions;
}

std::vector<Bar> Bars(uint32_t bus, uint32_t slot) {
    std::vector<Bar> out;
    if (!b()) return out;
    // The six base address registers are dwords from configuration offset 16, so register 2 is
    // read at 24. Registers without a length are skipped, so a position in the result is not a
    // register number.
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t length = b()->barLength(bus, slot, i), raw = 0;
        if (length == 0) continue;
        b()->pciRead(bus, slot, 16 + 4 * i, &raw, 4);
        bool io = raw & 1;
        // Bit 0 marks an I/O range. The flag bits are masked off to leave the base: two for I/O
        // (0xD001 gives 0xD000), four for memory (0xE0000008 gives 0xE0000000).
        out.push_back({io ? (raw & ~3u) : (raw & ~0xFu), length, io});
    }
    return out;
}

uint32_t PciRead(uint32_t bus, uint32_t slot, uint32_t offset, void* buffer, uint32_t length) {
    if (!b()) {
        // With no board every slot reads as empty, and the full length still counts as moved.
        std::fill_n(static_cast<uint8_t*>(buffer), length, 0xFF);
        return length;
    }
    return b()->pciRead(bus, slot, offset, buffer, length);
}

uint32_t PciWrite(uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer, uint32_t length) {
    return b() ? b()->pciWrite(bus, slot, offset, buffer, length) : 0;
}

void* Translate(uint64_t physical, uint32_t length, bool* registers) {
    // This return leaves `*registers` unset, so callers look at the pointer before the flag.
    if (!b()) return nullptr;
    board::RangeKind kind{};
    void* p = b()->translate(physical, length, false, &kind);
    *registers = p && kind == board::RangeKind::Registers;
    return p;
}

bool ReadRegisterAt(uintptr_t address, uint32_t width, uint32_t* value) {
    board::Board* owner = nullptr;
    uint32_t chip = 0, offset = 0;
    auto* p = reinterpret_cast<volatile void*>(address);
    // The decoded owner, chip and offset are not used further: decoding serves as the check that
    // the address lies in an aperture. Only then is the access made, through the address itself.
    if (!board::DecodeRegisterAddress(p, &owner, &chip, &offset)) return false;
    *value = board::ReadRegisterAt(p, width);
    return true;
}

bool WriteRegisterAt(uintptr_t address, uint32_t value, uint32_t width) {
    board::Board* owner = nullptr;
    uint32_t chip = 0, offset = 0;
    auto* p = reinterpret_cast<volatile void*>(address);
    if (!board::DecodeRegisterAddress(p, &owner, &chip, &offset)) return false;
    board::WriteRegisterAt(p, value, width);
    return true;
}

void RefreshLid() {
    if (b()) b()->refreshLid();
}

// All ones is the answer with no board, as from a bus where nothing responds.
uint32_t ReadRegister(uint32_t index) { return b() ? b()->readRegister(index) : 0xFFFFFFFFu; }
void WriteRegister(uint32_t index, uint32_t value) {
    if (b()) b()->writeRegister(index, value);
}
uint32_t ReadPort(uint32_t port, uint32_t width) { return b() ? b()->readPort(port, width) : 0xFFFFFFFFu; }
void WritePort(uint32_t port, uint32_t value, uint32_t width) {
    if (b()) b()->writePort(port, value, width);
}
std::vector<uint8_t> RomImage() { return b() ? b()->romImage() : std::vector<uint8_t>{}; }
uint64_t NowMicroseconds() { return b() ? b()->now() : fallbackClock; }
void Advance(uint64_t us) {
    if (b())
        b()->advance(us);
    else
        fallbackClock += us;
}
void ConnectInterrupt(std::function<void()> onAssert) {
    // With no board the callback is dropped, not kept for a board that appears later.
    if (b()) b()->setInterruptLine(std::move(onAssert));
}

}  // namespace platform::vport::link
