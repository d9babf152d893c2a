// Interrupts, DPCs, events and the message ring.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

BOOLEAN HwInterrupt(PVOID ext);
// Sets the event behind a reference taken by an event IOCTL; 0 is none.
void SignalEvent(HwDeviceExtension* e, uint32_t reference);
bool EnableInterrupts(HwDeviceExtension* e);
bool DisableInterrupts(HwDeviceExtension* e);
// 1 queued, 0 dropped.
uint32_t PostDisplayDriverMessage(LibraryCell* handle, uint32_t code, uint32_t length, const void* data);

uint32_t RegisterInterruptEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t RegisterMessageEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t GetDisplayDriverMessage(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t PostMessageIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t RegisterModeChangeEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t RegisterDisplayChangeEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SignalModeChangeEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetDisplayChangeState(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// The pair's two rotation words in the shared-state record: whether the
// instances' display-change states differ, and whether a rotation is in
// force, both only while dual view is active.
void UpdateRotationWords(HwDeviceExtension* e);
uint32_t QueryDisplayChangeState(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t RegisterHotplugEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t ReferenceEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t DereferenceEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetEventIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t WaitLockEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t NotifyClient(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t StartPollTimer(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t StopPollTimer(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryStateWord(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
