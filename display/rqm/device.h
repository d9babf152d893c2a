// The RQM device: two queues, their control records and write-back areas,
// the shared lock word and buffer entries, and the capability word the
// options give.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

uint32_t RqmInitDevice(RqmAdapter* adapter, HANDLE device, bool secondQueue, uint32_t chipFamily, uint32_t deviceId,
                       uint32_t revision, RqmQueue* queuesOut[2]);
// At the last PDEV's release: the queues stop and the wait event is
// unregistered and deleted. The queues, their rings and the memory side stay
// with the adapter record, which outlives the display driver, so a later
// PDEV starts them again.
void RqmDestroyDevice(RqmAdapter* adapter);
void RqmResetDevice(RqmAdapter* adapter);
uint32_t RqmQueryCaps(RqmAdapter* adapter);
// The command-buffer area in MB from "WmAgpPK3BufferSize".
uint32_t RqmCommandAreaMegabytes(uint32_t option);

}  // namespace rqm
