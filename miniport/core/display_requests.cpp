// The palette and TV-output requests, on both VSL instances of a dual-chip board.
#include "miniport/core/display_requests.h"

#include <cstring>

#include "miniport/core/vsl_passthrough.h"

namespace hlxqm {

namespace {
constexpr uint32_t kClutHeader = 4, kClutEntry = 4, kClutEntries = 256;
constexpr uint32_t kVideoParametersBytes = 356;
}  // namespace

// Entries the request does not carry are never read, and none lies past the
// palette's last: such a request is short of its entries and refused before
// VSL sees it.
uint32_t SetColorRegistersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint16_t count = 0, first = 0;
    std::memcpy(&count, p->InputBuffer, 2);
    std::memcpy(&first, static_cast<const uint8_t*>(p->InputBuffer) + 2, 2);
    if (kClutHeader + uint64_t{count} * kClutEntry > p->InputBufferLength ||
        uint32_t{first} + count > kClutEntries)
        return ERROR_INSUFFICIENT_BUFFER;
    const void* entries = static_cast<const uint8_t*>(p->InputBuffer) + kClutHeader;
    uint32_t ok = VslSetPalette(e->f.hvsl[0], e->f.controllerIndex, entries, first, count);
    if (void* second = SecondVsl(e)) VslSetPalette(second, e->f.controllerIndex, entries, first, count);
    return ok ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t HandleVideoParametersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint8_t record[kVideoParametersBytes];
    std::memcpy(record, p->InputBuffer, sizeof(record));
    if (VslHandleVideoParameters(e->f.hvsl[0], e->f.controllerIndex, record) != 1) return ERROR_INVALID_PARAMETER;
    if (void* second = SecondVsl(e)) {
        uint8_t copy[kVideoParametersBytes];
        std::memcpy(copy, record, sizeof(copy));
        VslHandleVideoParameters(second, e->f.controllerIndex, copy);
    }
    std::memcpy(p->OutputBuffer, record, sizeof(record));
    p->StatusBlock->Information = kVideoParametersBytes;
    return 0;
}

}  // namespace hlxqm
