// The queue entry sequence every 2D writer of the driver follows: wait while
// another PDEV holds the first queue for a mode switch, take the hardware
// lock, reserve; the commit publishes what was written.
#pragma once

#include "display/driver/driver.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/queue.h"

namespace hlxq {

// The first drawing queue, or null before the queues run.
inline rqm::RqmQueue* DrawQueue(const PDEV* pdev) { return pdev->pQueue[0] ? pdev->pQueue[0]->queue : nullptr; }

// Room for `dwords` in the first queue; null when there is no queue.
inline uint32_t* pEnterQueue(PDEV* pdev, uint32_t dwords) {
    rqm::RqmQueue* q = DrawQueue(pdev);
    if (!q) return nullptr;
    QueueDescriptor* d = pdev->pQueue[0];
    while (d->owner && d->owner != d->pdev) rqm::RqmPause();
    rqm::RqmQsAcquireLock(q);
    return rqm::RqmQsReserve(q, dwords);
}

inline void vLeaveQueue(PDEV* pdev, uint32_t* cursor) { rqm::RqmQsCommit(nullptr, DrawQueue(pdev), &cursor); }

// Type-0 packet writing one register (dword index).
constexpr uint32_t Type0(uint32_t byteOffset) { return byteOffset >> 2; }

}  // namespace hlxq
