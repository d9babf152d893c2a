// HwStartIO: the IOCTL table and its size rules.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

BOOLEAN HwStartIO(PVOID ext, VIDEO_REQUEST_PACKET* packet);

// Size rule of one buffer: any length, at least, or exactly `n` bytes.
enum class Need : uint8_t { Any, AtLeast, Exact };
struct IoctlRow {
    uint32_t code;
    Need inNeed;
    uint32_t in;
    Need outNeed;
    uint32_t out;
    uint32_t failStatus;  // status when a size rule fails
    uint8_t flags;        // IoctlFlag bits
    uint32_t (*handler)(HwDeviceExtension*, VIDEO_REQUEST_PACKET*);
};
enum IoctlFlag : uint8_t {
    kEither = 0x1,      // one of the two rules is enough
    kNullIn = 0x2,      // an empty input is 87 before the size rule
    kNullOut = 0x4,     // an empty output is 87 before the size rule
    kXpOnly = 0x8,      // below OsVersion 0x510 the answer is 1
    kInFourOrEight = 0x10,
};
constexpr size_t kCodeCount = 118;
const IoctlRow* IoctlTable();

// The video port's power, child-device and interface callbacks.
BOOLEAN HwResetHw(PVOID ext, ULONG columns, ULONG rows);
void HwTimer(PVOID ext);
VP_STATUS HwSetPowerState(PVOID ext, ULONG hwId, PVOID control);
VP_STATUS HwGetPowerState(PVOID ext, ULONG hwId, PVOID control);
VP_STATUS HwGetVideoChildDescriptor(PVOID ext, PVOID info, PVOID type, UCHAR* descriptor, ULONG* uid, ULONG* unused);
VP_STATUS HwQueryInterface(PVOID ext, PVOID query);

}  // namespace hlxqm
