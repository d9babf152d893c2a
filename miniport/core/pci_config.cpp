// The capability list walk over any function's configuration space.
#include "miniport/core/pci_config.h"

#include <cstddef>

#include "include/pci.h"

namespace hlxqm {

namespace {

// Capabilities live past the header on dword boundaries: a list longer than
// the number of such places must revisit one, so it loops.
constexpr uint32_t kCapabilityPlaces = (pci::kConfigSpaceSize - sizeof(pci::ConfigHeader)) / 4;
// The low two bits of a capability pointer are reserved.
constexpr uint8_t kPointerMask = 0xFC;

struct CapabilityHeader {
    uint8_t id;
    uint8_t next;
};

template <typename T>
bool readField(ConfigRead read, void* function, uint32_t offset, T* out) {
    return read(function, offset, out, sizeof(T)) == sizeof(T);
}

}  // namespace

uint32_t FindCapability(ConfigRead read, void* function, uint8_t id, uint32_t size) {
    uint16_t status = 0;
    uint8_t at = 0;
    if (!readField(read, function, offsetof(pci::ConfigHeader, Status), &status) ||
        !(status & pci::kStatusCapList) ||
        !readField(read, function, offsetof(pci::ConfigHeader, CapabilitiesPtr), &at))
        return 0;
    for (uint32_t visit = 0; visit < kCapabilityPlaces; ++visit) {
        at &= kPointerMask;
        // 0 ends the list; any other pointer into the header is corrupt.
        if (at < sizeof(pci::ConfigHeader)) return 0;
        CapabilityHeader entry{};
        if (!readField(read, function, at, &entry)) return 0;
        if (entry.id == id) return at + size <= pci::kConfigSpaceSize ? at : 0;
        at = entry.next;
    }
    return 0;
}

}  // namespace hlxqm
