// Bus data (PCI configuration, the simulated CMOS) and the canned Int 10h.
#include <algorithm>
#include <cstring>

#include "platform/videoport/board_link.h"
#include "platform/videoport/port_state.h"

namespace platform::vport {

// One array for the whole process, zero at first, which every CMOS read and write in this file
// goes through.
uint8_t* CmosBytes() {
    static uint8_t cmos[256] = {};
    return cmos;
}

namespace {

constexpr uint32_t kCmosSize = 256;
constexpr uint32_t kConfigSize = 256;
constexpr uint32_t kInt10Register = 837;
constexpr uint32_t kSystemInfoFunction = 0xA08F, kLidRefresh = 0x0700;

void recordWrite(uint32_t type, uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer, uint32_t length) {
    const auto* b = static_cast<const uint8_t*>(buffer);
    // The bytes are copied into the log, so an entry stays good after the caller's buffer is gone.
    Record().busWrites.push_back({type, bus, slot, offset, std::vector<uint8_t>(b, b + length)});
}

// Answers the number of bytes moved, and 0 for a null buffer, another bus type or an offset past
// the end. Bus and slot play no part for CMOS.
ULONG getBus(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length) {
    if (buffer == nullptr) return 0;
    if (type == Cmos) {
        if (offset >= kCmosSize) return 0;
        // A request that runs over the end is cut: offset 250 with length 16 moves 6 bytes. The
        // offset check above keeps this subtraction from wrapping.
        ULONG n = std::min(length, kCmosSize - offset);
        std::memcpy(buffer, CmosBytes() + offset, n);
        return n;
    }
    if (type != PCIConfiguration || offset >= kConfigSize) return 0;
    ULONG n = std::min(length, kConfigSize - offset);
    return link::PciRead(bus, slot, offset, buffer, n);
}

ULONG setBus(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length) {
    if (buffer == nullptr) return 0;
    if (type == Cmos) {
        if (offset >= kCmosSize) return 0;
        ULONG n = std::min(length, kCmosSize - offset);
        std::memcpy(CmosBytes() + offset, buffer, n);
        // The log gets the cut length, so it holds only bytes that were really stored.
        recordWrite(type, bus, slot, offset, buffer, n);
        return n;
    }
    if (type != PCIConfiguration || offset >= kConfigSize) return 0;
    ULONG n = std::min(length, kConfigSize - offset);
    // Logged before the board is asked, so the entry shows the attempt whatever count PciWrite
    // answers.
    recordWrite(type, bus, slot, offset, buffer, n);
    return link::PciWrite(bus, slot, offset, buffer, n);
}

}  // namespace
}  // namespace platform::vport

using namespace platform::vport;

extern "C" ULONG VideoPortGetBusData(PVOID ext, BUS_DATA_TYPE type, ULONG slot, PVOID buffer, ULONG offset,
                                    ULONG length) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return 0;
    // The caller's slot is replaced for PCI only; for CMOS it is passed on unchanged. The bus is
    // the device's own in both cases.
    if (type == PCIConfiguration) slot = d->info.slot;  // a miniport reads its own function
    return getBus(type, d->info.bus, slot, buffer, offset, length);
}

extern "C" ULONG VideoPortSetBusData(PVOID ext, BUS_DATA_TYPE type, ULONG slot, PVOID buffer, ULONG offset,
                                    ULONG length) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return 0;
    if (type == PCIConfiguration) slot = d->info.slot;
    return setBus(type, d->info.bus, slot, buffer, offset, length);
}

extern "C" ULONG HalGetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset,
                                      ULONG length) {
    // PCI requests reach buses 0 and 1 only. Here the caller names bus and slot itself, unlike
    // VideoPortGetBusData.
    if (type == PCIConfiguration && bus > 1) return 0;
    return getBus(type, bus, slot, buffer, offset, length);
}

extern "C" ULONG HalSetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset,
                                      ULONG length) {
    // Refused before setBus, so a write to a higher bus does not appear in the log.
    if (type == PCIConfiguration && bus > 1) return 0;
    return setBus(type, bus, slot, buffer, offset, length);
}

// Legacy boards only: logs every call and answers with AH = 0 or the answer
// a test set for the function; when asked to, scribbles register 837 the way
// a real BIOS may. A lid refresh brings the board's lid into its register.
extern "C" VP_STATUS VideoPortInt10(PVOID ext, VIDEO_X86_BIOS_ARGUMENTS* arguments) {
    Device* d = DeviceOf(ext);
    if (d == nullptr || arguments == nullptr) return ERROR_INVALID_PARAMETER;
    Recording& rec = Record();
    rec.int10Calls++;
    // `arguments` is both input and output, so the request is copied before any answer overwrites
    // it.
    const VIDEO_X86_BIOS_ARGUMENTS in = *arguments;
    rec.int10Log.push_back({in.Eax, in.Ebx, in.Ecx, in.Edx, in.Esi, in.Edi, in.Ebp});
    const PortSettings& cfg = Settings();
    // A forced failure returns after logging, so it still counts as an earlier call when answers
    // are chosen below.
    if (cfg.int10Status) return static_cast<VP_STATUS>(cfg.int10Status);
    if (cfg.int10Overwrites837) link::WriteRegister(kInt10Register, 0xDEADBEEF);
    const uint32_t function = in.Eax & 0xFFFF;
    // The system-information function with EBX 0x0700 refreshes the lid state.
    if (function == kSystemInfoFunction && (in.Ebx & 0xFFFF) == kLidRefresh) link::RefreshLid();
    auto found = cfg.int10Answers.find(function);
    if (found == cfg.int10Answers.end() || found->second.empty()) {
        // Only AH is cleared: 0x1234A08F becomes 0x1234008F.
        arguments->Eax &= 0xFFFF00FFu;
        return 0;
    }
    // The n-th call of this function takes the n-th answer, the last one repeating.
    size_t earlier = 0;
    // The current call is already the last log entry, so the loop stops one short of it. With two
    // answers, calls one, two and three take entries 0, 1 and 1.
    for (size_t i = 0; i + 1 < rec.int10Log.size(); ++i)
        if ((rec.int10Log[i].eax & 0xFFFF) == function) ++earlier;
    const Int10Answer& a = found->second[std::min(earlier, found->second.size() - 1)];
    // AH is replaced and the other bits stay: an answer of 1 turns 0xA08F into 0x018F. EBX and ECX
    // change only when the answer sets them.
    arguments->Eax = (arguments->Eax & 0xFFFF00FFu) | uint32_t{a.ah} << 8;
    if (a.setsEbx) arguments->Ebx = a.ebx;
    if (a.setsEcx) arguments->Ecx = a.ecx;
    return 0;
}
