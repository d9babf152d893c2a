#include "display/rqm/views.h"

#include <cstring>
#include <initializer_list>

#include "display/rqm/heap.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"

namespace rqm {
namespace {

constexpr uint32_t kViewBytes = 232;
constexpr uint32_t kAnyAddress = 0xFFFFFFFF;

uint32_t offsetInKind(RqmAdapter* adapter, uint32_t kind, RqmRegion* region) {
    return region->blockChipAddress - adapter->pools[kind].blockChipAddress;
}

// Sends the kind's map request for one region; the reply's third word is
// the user address.
bool mapRegion(RqmAdapter* adapter, RqmMemClient* client, uint32_t process, uint32_t kind, RqmRegion* region,
               uint32_t size, RqmMapping* m) {
    m->kernelBase = region->virtualAddress;
    m->kind = kind;
    m->regionId = Info(region)->id;
    m->offset = offsetInKind(adapter, kind, region);
    m->size = size;
    m->used = true;
    if (size == 0 || Info(region)->flags == kRegionPlaceholder) return true;
    uint32_t reply[4] = {};
    HANDLE adapterDevice = DeviceHandle(adapter);
    const HANDLE* clientDevice = client ? client->deviceHandles : &adapterDevice;
    bool ok;
    switch (kind) {
        case kKindAgp: {
            uint32_t in[5] = {process, m->offset, size, size, 0};
            ok = RqmIoctl(&adapterDevice, kvl::IOCTL_KVL_LOCK_USER_PAGES, in, 20, reply, 16);
            break;
        }
        case kKindLocal: {
            uint32_t in[4] = {process, m->offset, size, 0};
            ok = RqmIoctl(clientDevice, kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, in, 16, reply, 12);
            break;
        }
        default: {
            // Only the view's own process can have these mapped.
            if (process != RqmCallerProcess(client)) return true;
            // The miniport maps the pages at the kernel address in word 3; the
            // offset alone names nothing it knows for these kinds.
            uint32_t in[5] = {process, m->offset, size, m->kernelBase, 0};
            ok = RqmIoctl(clientDevice, kvl::IOCTL_KVL_MAP_BUFFER_TO_USER, in, 20, reply, 16);
            break;
        }
    }
    if (!ok) return false;
    m->userAddress = reply[2];
    m->replyWord = reply[1];
    return true;
}

void unmapOne(RqmAdapter* adapter, RqmMemClient* client, uint32_t process, RqmMapping* m) {
    if (!m->used || m->size == 0 || !m->userAddress) return;
    HANDLE adapterDevice = DeviceHandle(adapter);
    const HANDLE* clientDevice = client ? client->deviceHandles : &adapterDevice;
    uint32_t in[5] = {process, m->offset, m->size, m->userAddress, 0};
    switch (m->kind) {
        case kKindAgp: RqmIoctl(&adapterDevice, kvl::IOCTL_KVL_UNLOCK_USER_PAGES, in, 20, nullptr, 0); break;
        case kKindLocal: {
            uint32_t local[4] = {process, m->offset, m->size, m->userAddress};
            RqmIoctl(clientDevice, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, local, 16, nullptr, 0);
            break;
        }
        default: RqmIoctl(clientDevice, kvl::IOCTL_KVL_UNMAP_BUFFER_FROM_USER, in, 20, nullptr, 0); break;
    }
}

RqmMapping* newMapping(RqmAdapter* adapter, RqmMemClient* client) {
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    auto* m = static_cast<RqmMapping*>(RqmPoolAlloc(adapter, client ? client->devices[0] : DeviceHandle(adapter),
                                                    0x90000010, sizeof(RqmMapping), 4, nullptr, &range, &region));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof(*m));
    m->range = range;
    m->region = region;
    return m;
}

void freeMapping(RqmAdapter* adapter, RqmMapping* m) {
    RqmRange* range = m->range;
    RqmRegion* region = m->region;
    std::memset(m, 0, sizeof(*m));
    if (range) RqmPoolFree(adapter, DeviceHandle(adapter), region, range);
}

// Maps every region of the kind's chain into the process.
bool mapKind(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view, uint32_t kind, uint32_t sizeOverride) {
    RqmMapping* tail = nullptr;
    for (RqmRegion* r = &adapter->pools[kind]; r; r = NextRegion(r)) {
        RqmRegionInfo* info = Info(r);
        if (!info || !((info->flags & kRegionRegistered) || info->flags == kRegionPlaceholder)) continue;
        RqmMapping* m = tail ? newMapping(adapter, client) : &view->maps[kind];
        if (!m) return false;
        if (tail) tail->next = m;
        if (!mapRegion(adapter, client, view->process, kind, r, sizeOverride ? sizeOverride : r->size, m))
            return false;
        tail = m;
        ++view->mappedRegions;
        sizeOverride = 0;
    }
    return true;
}

uint32_t unmapKind(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view, uint32_t kind) {
    uint32_t count = 0;
    RqmMapping* m = &view->maps[kind];
    while (m) {
        RqmMapping* next = m->next;
        if (m->used) {
            unmapOne(adapter, client, view->process, m);
            ++count;
        }
        if (m != &view->maps[kind]) freeMapping(adapter, m);
        m = next;
    }
    std::memset(&view->maps[kind], 0, sizeof(RqmMapping));
    return count;
}

}  // namespace

uint32_t RqmCallerProcess(RqmMemClient* client) {
    uint32_t record[3] = {0xFFFFFFFF, 0, 0};
    const HANDLE* device = client ? client->deviceHandles : nullptr;
    if (!RqmQueryProcessId(device, record)) return 0;
    return record[1];
}

void RqmMarkViewsChanged(RqmAdapter* adapter, uint32_t kind, uint32_t changeBit) {
    RqmMemState* state = MemState(adapter);
    if (!state) return;
    for (RqmProcessView* v = state->views; v; v = v->next) v->flags |= (1u << (24 + kind)) | changeBit;
}

RqmProcessView* RqmMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits, uint32_t userAddress,
                            uint32_t process) {
    RqmMemState* state = MemState(adapter);
    if (!state) return nullptr;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    HANDLE device = client ? client->devices[0] : DeviceHandle(adapter);
    auto* view = static_cast<RqmProcessView*>(
        RqmPoolAlloc(adapter, device, 0x90000010, kViewBytes > sizeof(RqmProcessView) ? kViewBytes
                                                                                        : sizeof(RqmProcessView),
                     4, nullptr, &range, &region));
    if (!view) return nullptr;
    std::memset(view, 0, sizeof(*view));
    view->process = process;
    view->userAddress = userAddress;
    view->range = range;
    view->region = region;
    view->flags = (viewBits & 0xFF00) | kViewPrivate;
    view->flags &= ~0xF00u;  // set again per mapped kind
    view->references = 1;
    bool ok = true;
    if (viewBits & 0x100) ok = mapKind(adapter, client, view, kKindAgp, 0) && (view->flags |= 0x100);
    if (ok && (viewBits & 0x200)) {
        uint32_t full = adapter->pools[kKindLocal].size;
        ok = false;
        for (uint32_t div : {1u, 2u, 4u}) {
            if (mapKind(adapter, client, view, kKindLocal, full / div)) {
                ok = true;
                break;
            }
            view->mappedRegions -= unmapKind(adapter, client, view, kKindLocal);
        }
        if (ok) view->flags |= 0x200;
    }
    if (ok && (viewBits & 0x400)) ok = mapKind(adapter, client, view, kKindPciGart, 0) && (view->flags |= 0x400);
    if (ok && (viewBits & 0x800)) ok = mapKind(adapter, client, view, kKindContig, 0) && (view->flags |= 0x800);
    if (!ok) {
        for (uint32_t k = 0; k < 4; ++k) unmapKind(adapter, client, view, k);
        RqmPoolFree(adapter, device, region, range);
        return nullptr;
    }
    RqmProcessView** at = &state->views;
    while (*at) at = &(*at)->next;
    *at = view;
    state->totalMappedRegions += view->mappedRegions;
    return view;
}

RqmProcessView* RqmFindOrMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits,
                                  uint32_t userAddress, uint32_t process) {
    RqmMemState* state = MemState(adapter);
    if (!state) return nullptr;
    if (!(viewBits & kViewPrivate)) {
        for (RqmProcessView* v = state->views; v; v = v->next) {
            if (v == &state->sharedView || v->process != process) continue;
            if ((v->flags & 0xF00) != (viewBits & 0xF00)) continue;
            if (viewBits & 0x2) ++v->references;
            return v;
        }
    }
    if (!(viewBits & 0x1)) return nullptr;
    return RqmMakeView(adapter, client, viewBits, userAddress, process);
}

void RqmReleaseView(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view) {
    RqmMemState* state = MemState(adapter);
    if (!state || !view || view == &state->sharedView || view->references == 0) return;
    if (--view->references) return;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!(view->flags & (0x100u << k))) continue;
        uint32_t n = unmapKind(adapter, client, view, k);
        view->flags &= ~(0x100u << k);
        view->mappedRegions -= n;
        state->totalMappedRegions -= n;
    }
    for (RqmProcessView** at = &state->views; *at; at = &(*at)->next) {
        if (*at == view) {
            *at = view->next;
            break;
        }
    }
    RqmRange* range = view->range;
    RqmRegion* region = view->region;
    std::memset(view, 0, sizeof(*view));
    RqmPoolFree(adapter, client ? client->devices[0] : DeviceHandle(adapter), region, range);
}

namespace {
void refreshView(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view) {
    if (!(view->flags & (kViewRegionsRemoved | kViewRegionsAdded))) return;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!(view->flags & (1u << (24 + k))) || !(view->flags & (0x100u << k))) continue;
        // Drop mappings of regions that are gone.
        if (view->flags & kViewRegionsRemoved) {
            RqmMapping* prev = &view->maps[k];
            for (RqmMapping* m = prev->next; m;) {
                RqmMapping* next = m->next;
                if (!RqmPoolFindRegionById(adapter, 1u << k, m->regionId)) {
                    unmapOne(adapter, client, view->process, m);
                    prev->next = next;
                    freeMapping(adapter, m);
                    --view->mappedRegions;
                } else {
                    prev = m;
                }
                m = next;
            }
        }
        if (view->flags & kViewRegionsAdded) {
            RqmMapping* tail = &view->maps[k];
            while (tail->next) tail = tail->next;
            for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
                RqmRegionInfo* info = Info(r);
                if (!info || !(info->flags & kRegionRegistered)) continue;
                bool have = false;
                for (RqmMapping* m = &view->maps[k]; m; m = m->next)
                    if (m->used && m->regionId == info->id) have = true;
                if (have) continue;
                RqmMapping* m = newMapping(adapter, client);
                if (!m) break;
                if (!mapRegion(adapter, client, view->process, k, r, r->size, m)) {
                    freeMapping(adapter, m);
                    continue;
                }
                tail->next = m;
                tail = m;
                ++view->mappedRegions;
            }
        }
    }
    view->flags &= ~(kViewRegionsRemoved | kViewRegionsAdded | 0x0F000000u);
}
}  // namespace

RqmHeap* RqmViewHeap(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, bool create) {
    RqmHeap* viewHeap = nullptr;
    if (heap->flags & kHeapOwnView) {
        viewHeap = heap;
    } else {
        if ((heap->flags & kHeapCategoryMask) != 0x100) return nullptr;
        uint32_t process = RqmCallerProcess(client);
        if (!process) return nullptr;
        uint32_t flags = ((heap->flags & 0xFFF002FF) | 0x200) | kHeapOwnView;
        for (RqmHeap* h = MemState(adapter)->heaps; h && h->magic == kHeapMagic; h = h->next) {
            if (h->view && h->view->process == process && h->ownerKey == heap->ownerKey && h->flags == flags) {
                viewHeap = h;
                break;
            }
        }
        if (!viewHeap && create) viewHeap = RqmCreateHeapRecord(adapter, flags, client, kAnyAddress, process, true);
        if (!viewHeap) return nullptr;
    }
    if (viewHeap->view) refreshView(adapter, client, viewHeap->view);
    return viewHeap;
}

uint32_t RqmClientAddress(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmRegion* region,
                          const void* cpu) {
    if (!heap || !region) return 0;
    RqmHeap* viewHeap = RqmViewHeap(adapter, heap, client, false);
    if (!viewHeap || !viewHeap->view) return 0;
    uint32_t kind = Info(region)->kind;
    if (kind > kKindContig) return 0;
    for (RqmMapping* m = &viewHeap->view->maps[kind]; m; m = m->next) {
        if (m->used && m->regionId == Info(region)->id && m->userAddress)
            return m->userAddress + (PtrToUlong32(cpu) - m->kernelBase);
    }
    return 0;
}

}  // namespace rqm
