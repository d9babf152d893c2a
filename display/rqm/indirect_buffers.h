// Indirect command buffers: a context's 50 buffer slots, allocated from the
// command-buffer pool and released at once or when a timestamp passes.
#pragma once

#include <cstdint>

#include "display/rqm/contexts.h"
#include "include/kvl_escape.h"

namespace rqm {

uint32_t RqmQsAllocBuffer(RqmAdapter* adapter, void* client, QsRequest* request);
uint32_t RqmQsFreeBuffer(RqmAdapter* adapter, void* client, QsRequest* request);
// Frees the buffer in `slot` now (condition 0) or when `stamp` passes; true
// when the pool took it back.
bool RqmQsReleaseSlot(RqmAdapter* adapter, RqmContext* ctx, uint32_t slot, uint32_t condition, uint64_t stamp);

}  // namespace rqm
