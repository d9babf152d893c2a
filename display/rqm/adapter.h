// The RQM adapter record (the miniport's pool descriptor) and the device
// with its two queues.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

uint32_t RqmCreateAdapter(RqmAdapter** adapterOut, HANDLE device, uint32_t pageSize);
// Tears the pools down as a failed creation does.
void RqmTearDownPools(RqmAdapter* adapter, HANDLE device);

}  // namespace rqm
