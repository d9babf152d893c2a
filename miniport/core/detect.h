// Adapter detection and resource mapping, as HwFindAdapter does them.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

uint32_t ValidateAdapter(HwDeviceExtension* e);
// Releases every range, mapping and block the instance holds.
void ReleaseAdapterResources(HwDeviceExtension* e);

// The AdapterFlags a chip's family, device, revision and straps give.
uint32_t DetectChipFeatures(const HwDeviceExtension* e, bool agpCapability);

// Memory configuration flags by family, stepping code and AdapterFlags
// (kept for BIL, VSL and the display driver).
uint32_t MemoryConfigFlags(uint32_t family, uint32_t stepping, uint32_t adapterFlags);

// Maps a physical range for the kernel; null when the port refuses.
void* MapPhysical(HwDeviceExtension* e, uint64_t start, uint32_t* length, uint32_t space);
// Frame buffers are write-combined unless DisableVideoUSWC.
uint32_t FrameBufferSpace(const HwDeviceExtension* e);

// A row of the supported-device list: a device id and PCI revision, and the
// board's name (null: none).
struct SupportedDeviceEntry {
    uint32_t family;
    uint16_t deviceId;
    uint8_t revision;  // kAnyRevision: any
    const char16_t* name;
};
constexpr uint8_t kAnyRevision = 0xFF;

// The board's name: the first row of `first` with the adapter's device id
// and revision, else the first row of `fallback` with its device id and
// kAnyRevision; null when neither names it. `bytes` gets the length with the
// terminating zero, `pro` whether it is a professional edition.
const char16_t* BoardNameFrom(const HwDeviceExtension* e, const SupportedDeviceEntry* first, size_t firstCount,
                              const SupportedDeviceEntry* fallback, size_t fallbackCount, uint32_t* bytes,
                              bool* pro);
// BoardNameFrom over the lists the adapter's kind of board searches.
const char16_t* GetBoardName(const HwDeviceExtension* e, uint32_t* bytes, bool* pro);

// Bounds-checked reads of the mapped video BIOS image: false outside it.
bool RomByte(const HwDeviceExtension* e, uint32_t offset, uint8_t* out);
bool RomWord(const HwDeviceExtension* e, uint32_t offset, uint16_t* out);

// Chip-family values.
namespace family {
constexpr uint32_t LT40 = 5, LT41 = 6, PZ1 = 7, KT51 = 8, IX1 = 22, LT44 = 23, LT42 = 42, PZ2 = 43, MT61 = 44,
                   KT52 = 47, PZ3 = 48;
}

}  // namespace hlxqm
