// Mappings of the frame buffer, registers, AGP pages and kernel buffers into
// processes, and the caller's process id.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// Declares request handlers with one shape: each takes the instance's device extension and the
// video request packet and returns a 32-bit status, as the mode-setting handlers do. Except for
// the register mapping without a process in its name and the process id query, they form pairs in
// which one request takes a mapping, lock, share or commit and its counterpart gives it back. The
// halves of a pair are not always declared next to each other: the public access ranges are
// queried at the top and freed much further down.
uint32_t QueryPublicAccessRangesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t MapRegistersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t MapRegistersToProcessIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnmapRegistersFromProcessIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t ShareVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnshareVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t MapBufferToUserIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnmapBufferFromUserIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t CommitAgpMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t DecommitAgpMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t LockUserPagesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnlockUserPagesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryProcessIdIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t MapVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnmapVideoMemoryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t FreePublicAccessRangesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t LockBufferIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnlockBufferIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t LockPagesPhysicalIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t UnlockPagesPhysicalIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
