// Memory services: pools, common buffers, the PCI GART and the AGP aperture.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// Detection's memory set-up (AGP, GART, pools) and its release.
void SetupMemoryServices(HwDeviceExtension* e);
// Makes the chip reread the GART page table.
void FlushGart(HwDeviceExtension* e);
void ReleaseMemoryServices(HwDeviceExtension* e);
bool AllocateSharedState(HwDeviceExtension* e);
void FreeSharedState(HwDeviceExtension* e);
void RecordLocalPool(HwDeviceExtension* e);

void* AllocatePoolTagged(HwDeviceExtension* e, uint32_t size, uint32_t tag);
void FreePoolBlock(HwDeviceExtension* e, void* block);
void* AllocatePagedBlock(HwDeviceExtension* e, uint32_t size);

uint32_t AllocatePoolIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t FreePoolIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t AllocatePagedBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t FreePagedBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t AllocateGartBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t FreeGartBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t ReleasePoolIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t FreePoolChainIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t ProgramGartIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t CheckAddressRangeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryPoolDescriptorIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryInstanceIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryAperturesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryApertureAlignmentIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryMemorySizesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t GetAvMemoryStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetAvMemoryStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

// AVLib's memory: its two system areas come from common buffers; its
// requirement list is summed per placement after its start, and placed when
// the display driver sets the multimedia memory state.
void* AllocateAvCommonBuffer(HwDeviceExtension* e, uint32_t size, uint64_t* physical);
void FreeAvCommonBuffer(HwDeviceExtension* e, void* p, uint32_t size, uint64_t physical);
void ComputeAvMemoryNeeds(HwDeviceExtension* e);
void ReleaseAvMemoryReservation(HwDeviceExtension* e);

}  // namespace hlxqm
