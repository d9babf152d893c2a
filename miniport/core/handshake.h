// The build handshake, the crash-dump record and the event log.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

constexpr uint32_t kBugcheckCode = 0xEA;

uint32_t QueryMiniportInfo(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
void CrashDumpCallback(PVOID ext, ULONG code, PUCHAR buffer, ULONG size);
// The ring capture of the dump: the 256 entries ending at the read pointer,
// oldest first; returns the ring flags (bit 0 read pointer outside the ring).
uint32_t CaptureRing(const uint32_t* ring, uint32_t length, uint32_t readPointer, uint32_t writePointer,
                     uint32_t out[256]);

}  // namespace hlxqm
