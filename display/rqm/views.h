// Process views: the regions of chosen pool kinds mapped into one process,
// kept in step lazily when regions come and go, and the client address of
// a block through its heap's view.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

RqmProcessView* RqmFindOrMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits,
                                  uint32_t userAddress, uint32_t process);
RqmProcessView* RqmMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits, uint32_t userAddress,
                            uint32_t process);
void RqmReleaseView(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view);
RqmHeap* RqmViewHeap(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, bool create);
uint32_t RqmClientAddress(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmRegion* region,
                          const void* cpu);
// Growth and release mark every view: bit 24 + kind and the change bit.
void RqmMarkViewsChanged(RqmAdapter* adapter, uint32_t kind, uint32_t changeBit);
// The calling process as the miniport names it; 0 on failure.
uint32_t RqmCallerProcess(RqmMemClient* client);

}  // namespace rqm
