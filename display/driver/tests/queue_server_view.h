// What the display driver's queue server holds for a process, read from the
// driver's records (for tests and the fuzz target, which check that an ended
// process leaves nothing behind).
#pragma once

#include <cstdint>

#include "display/driver/driver.h"
#include "display/rqm/contexts.h"
#include "display/rqm/queue_server.h"

namespace hlxq::testing {

// Client contexts of process `pid`, or of every process when `pid` is 0.
inline uint32_t ClientContexts(const hlxq::PDEV* pdev, uint32_t pid = 0) {
    auto* s = pdev && pdev->device ? static_cast<const rqm::RqmServer*>(pdev->device->server) : nullptr;
    uint32_t n = 0;
    for (const rqm::RqmContext* c = s ? s->contexts : nullptr; c; c = c->next)
        if (c != s->kernelContext && (!pid || c->process == pid)) ++n;
    return n;
}

// Heaps mapped into process `pid`.
inline uint32_t ClientHeaps(const hlxq::PDEV* pdev, uint32_t pid) {
    const rqm::RqmMemState* m = pdev && pdev->adapter ? rqm::MemState(pdev->adapter) : nullptr;
    uint32_t n = 0;
    for (const rqm::RqmHeap* h = m ? m->heaps : nullptr; h; h = h->next)
        if (h->view && h->view->process == pid) ++n;
    return n;
}

}  // namespace hlxq::testing
