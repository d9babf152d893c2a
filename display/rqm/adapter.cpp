/*
 * Sets up and tears down the memory pools of an adapter record that is found through the device's
 * pool descriptor. Creation reads the options, allocates the pool parameters, primes the node and
 * spare stores, registers the head region of each kind and then grows the pageable pool. A
 * non-zero poolParams word marks an adapter as set up, so a later creation reads the options again
 * and stops there. When a step after the parameters fails, the teardown clears the same words and
 * a new creation can start over.
 */
#include "display/rqm/adapter.h"

#include <cstring>

#include "display/rqm/options.h"
#include "display/rqm/pool.h"
#include "display/rqm/pool_growth.h"
#include "display/rqm/rqm_os.h"

namespace rqm {

void RqmTearDownPools(RqmAdapter* adapter, HANDLE device) {
    RqmPoolParams* pp = PoolParams(adapter);
    if (pp) {
        for (uint32_t k = 0; k < kPoolKinds; ++k) {
            for (RqmRegion* r = &adapter->pools[k]; r;) {
                // Taken before the region is emptied, so the walk does not depend on r after the
                // reclaim.
                RqmRegion* next = NextRegion(r);
                RqmRegionInfo* info = Info(r);
                if (info && (info->flags & kRegionRegistered)) {
                    // The list is circular and empty when its head points to itself, so the loop
                    // relies on RqmPoolFree taking the range off this list.
                    RqmRange* used = &info->lists[kListUsed];
                    while (used->next != used) RqmPoolFree(adapter, device, r, used->next);
                    // Both progress values are the largest positive signed 64-bit number, where
                    // RqmAllocBlockMemory passes what the queues wrote back, so deferred ranges
                    // need not wait for a queue.
                    RqmPoolReclaimRegion(adapter, device, r, ~0ull >> 1, ~0ull >> 1, 0xFFFFFFFF);
                }
                r = next;
            }
            // Carved regions go back to their parents; the rest stays or is released.
            for (RqmRegion* r = NextRegion(&adapter->pools[k]); r;) {
                RqmRegion* next = NextRegion(r);
                if (Info(r) && (Info(r)->flags & kRegionDerived)) RqmPoolMergeBack(adapter, r);
                r = next;
            }
        }
        // The head regions are part of the adapter record, so just their info blocks are freed,
        // and not before the merges above are done with them.
        for (uint32_t k = 0; k < kPoolKinds; ++k) {
            RqmRegion* head = &adapter->pools[k];
            if (RqmRegionInfo* info = Info(head)) {
                RqmFreePagedBlock(&device, info);
                head->reserved = 0;
            }
        }
        RqmFreePagedBlock(&device, pp);
        Words(adapter).poolParams = 0;
    }
    if (RqmOptions* o = Options(adapter)) {
        RqmFreePagedBlock(&device, o);
        Words(adapter).options = 0;
    }
}

// Returns 0 on failure, 1 for an adapter already set up, else the answer of the first pool growth;
// adapterOut is non-null just when the result is.
uint32_t RqmCreateAdapter(RqmAdapter** adapterOut, HANDLE device, uint32_t pageSize) {
    uint32_t address = 0;
    *adapterOut = nullptr;
    if (!RqmQueryPoolDescriptor(&device, &address) || !address) return 0;
    auto* adapter = Ulong32ToPtr<RqmAdapter>(address);
    if (!RqmReadOptions(adapter, device)) return 0;
    *adapterOut = adapter;
    if (PoolParams(adapter)) return 1;  // set up by an earlier instance

    auto* pp = static_cast<RqmPoolParams*>(RqmAllocPagedBlock(&device, sizeof(RqmPoolParams), true));
    if (!pp) return 0;
    Words(adapter).poolParams = PtrToUlong32(pp);
    RqmOptions* options = Options(adapter);
    pp->pageSize = pageSize ? pageSize : 4096;
    // A multiplier of 0 counts as 1; with 4096-byte pages and a multiplier of 4 the chunk is 16384
    // bytes.
    pp->commitChunk = pp->pageSize * (options->commitMultiplier ? options->commitMultiplier : 1);
    Words(adapter).deviceHandle = device;

    bool ok = RqmNodePoolsPrime(adapter, device, 4, 2) && RqmSparePrime(adapter, device, 2);
    for (uint32_t k = 0; ok && k < kPoolKinds; ++k) {
        RqmRegion* region = &adapter->pools[k];
        region->reserved = 0;
        ok = RqmRegisterRegion(adapter, device, region, k, kRangeUncommitted, false);
    }
    uint32_t answer = 0;
    if (ok) {
        // The override holds for this one growth and is cleared whether or not it worked.
        pp->pageableGrowthOverride = options->initialSize[kKindPageable];
        answer = RqmPoolGrow(device, adapter, kKindPageable, options->initialSize[kKindPageable]);
        pp->pageableGrowthOverride = 0;
        // A 1-byte range that is never freed keeps the first pageable region alive.
        if (answer && !RqmPoolAlloc(adapter, device, 0x80000010, 1, 1, nullptr, nullptr, nullptr)) answer = 0;
    }
    if (!answer) {
        RqmTearDownPools(adapter, device);
        *adapterOut = nullptr;
        return 0;
    }
    return answer;
}

}  // namespace rqm
