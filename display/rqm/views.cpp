/*
 * Gives client processes user-mode addresses for the adapter's memory pools and locks their own
 * buffers for the hardware. A view holds, per memory kind, a chain of mapping records; its first
 * record is embedded in the view and the rest come from the pool allocator. Views hang off the
 * adapter's memory state, and region changes only mark them, so the remapping waits until a heap's
 * view is next looked up. The external-image functions build on such heaps to hand out local
 * memory at an address or to translate a block's kernel address. User-page locks hang off a heap,
 * may hold ranges from a shared page area, and go away on request or once completion timestamps
 * pass.
 */
#include "display/rqm/views.h"

#include <cstring>
#include <initializer_list>

#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/timestamps.h"

namespace rqm {
namespace {

// Lower bound for a view's allocation; RqmMakeView takes the larger of this and the structure's
// real size.
constexpr uint32_t kViewBytes = 232;
constexpr uint32_t kAnyAddress = 0xFFFFFFFF;

// The driver requests name memory by its distance from the start of the kind's first region: a
// pool at chip address 0x10000000 and a region at 0x10400000 give 0x400000.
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
    // Empty and placeholder regions get a record but no user address. unmapOne and
    // RqmClientAddress both skip records without one, so this counts as success.
    if (size == 0 || Info(region)->flags == kRegionPlaceholder) return true;
    uint32_t reply[4] = {};
    HANDLE adapterDevice = DeviceHandle(adapter);
    // Without a client the request goes through the adapter's own device handle.
    const HANDLE* clientDevice = client ? client->deviceHandles : &adapterDevice;
    bool ok;
    switch (kind) {
        // AGP requests use the adapter's handle even when a client is given, and unmapOne does the
        // same for the matching unlock.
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
    // An AGP lock answers with its page reservation in the fourth word; the
    // unlock must name it or the process's pages stay reserved.
    m->replyWord = kind == kKindAgp ? reply[3] : reply[1];
    return true;
}

// Undoes mapRegion through the same device handle and the matching request for the kind. It leaves
// the record untouched, so the caller must clear, reuse or free it afterwards.
void unmapOne(RqmAdapter* adapter, RqmMemClient* client, uint32_t process, RqmMapping* m) {
    // A record can be in use and still have nothing mapped, as with a placeholder or another
    // process's pages, and then there is nothing to send.
    if (!m->used || m->size == 0 || !m->userAddress) return;
    HANDLE adapterDevice = DeviceHandle(adapter);
    const HANDLE* clientDevice = client ? client->deviceHandles : &adapterDevice;
    uint32_t in[5] = {process, m->offset, m->size, m->userAddress, m->kind == kKindAgp ? m->replyWord : 0};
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

// The record remembers its own range and region because freeMapping needs both to give the memory
// back. Returns null when the pool is exhausted.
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
    // Range and region live inside the record, so they are copied out before the wipe.
    RqmRange* range = m->range;
    RqmRegion* region = m->region;
    std::memset(m, 0, sizeof(*m));
    if (range) RqmPoolFree(adapter, DeviceHandle(adapter), region, range);
}

// Maps every region of the kind's chain into the process.
bool mapKind(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view, uint32_t kind, uint32_t sizeOverride) {
    RqmMapping* tail = nullptr;
    // The first usable region fills the record embedded in the view and later ones get allocated
    // records. sizeOverride replaces the size of that first region alone; zero keeps the region's
    // own size.
    for (RqmRegion* r = &adapter->pools[kind]; r; r = NextRegion(r)) {
        RqmRegionInfo* info = Info(r);
        if (!info || !((info->flags & kRegionRegistered) || info->flags == kRegionPlaceholder)) continue;
        RqmMapping* m = tail ? newMapping(adapter, client) : &view->maps[kind];
        if (!m) return false;
        // Linked before the map request is sent, so that after a failure unmapKind still finds the
        // record and frees it.
        if (tail) tail->next = m;
        if (!mapRegion(adapter, client, view->process, kind, r, sizeOverride ? sizeOverride : r->size, m))
            return false;
        tail = m;
        ++view->mappedRegions;
        // Cleared after the first region so that the following ones are mapped at their full size.
        sizeOverride = 0;
    }
    return true;
}

// Unmaps and frees one kind's chain and returns how many records were in use. A kind that was
// never mapped has a zeroed head and yields 0, so failure paths may call this for kinds they did
// not reach.
uint32_t unmapKind(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view, uint32_t kind) {
    uint32_t count = 0;
    RqmMapping* m = &view->maps[kind];
    while (m) {
        // Read before freeMapping wipes and releases the record.
        RqmMapping* next = m->next;
        if (m->used) {
            unmapOne(adapter, client, view->process, m);
            ++count;
        }
        if (m != &view->maps[kind]) freeMapping(adapter, m);
        m = next;
    }
    // The head is part of the view and can't be freed; zeroing it lets mapKind start over on the
    // same kind.
    std::memset(&view->maps[kind], 0, sizeof(RqmMapping));
    return count;
}

}  // namespace

// Asks the system for the process behind the client's device handles. Zero means the query failed,
// and RqmViewHeap treats it as no process.
uint32_t RqmCallerProcess(RqmMemClient* client) {
    uint32_t record[3] = {0xFFFFFFFF, 0, 0};
    const HANDLE* device = client ? client->deviceHandles : nullptr;
    if (!RqmQueryProcessId(device, record)) return 0;
    return record[1];
}

void RqmMarkViewsChanged(RqmAdapter* adapter, uint32_t kind, uint32_t changeBit) {
    RqmMemState* state = MemState(adapter);
    if (!state) return;
    // Bit 24 + kind says which kind changed, for example 0x02000000 for kind 1, and changeBit says
    // whether regions came or went. refreshView needs both, and does the mapping work later with a
    // client at hand.
    for (RqmProcessView* v = state->views; v; v = v->next) v->flags |= (1u << (24 + kind)) | changeBit;
}

// Builds a view with one reference, maps the kinds named by bits 0x100 to 0x800 and links it at
// the end of the adapter's list. Bit 0x100 << k stands for kind k throughout. Returns null when
// allocation or mapping fails, with nothing left linked.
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
    // The assignment inside the condition yields a nonzero value, so ok stays true and the kind's
    // bit is set only after its mapping succeeded.
    if (viewBits & 0x100) ok = mapKind(adapter, client, view, kKindAgp, 0) && (view->flags |= 0x100);
    if (ok && (viewBits & 0x200)) {
        uint32_t full = adapter->pools[kKindLocal].size;
        ok = false;
        // The process may lack address space for the whole of local memory, so half and then a
        // quarter are tried: 256 MB, 128 MB, 64 MB. The failed attempt is unmapped in between
        // because mapKind expects an empty head record.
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
    // The view isn't in the list yet, so dropping its mappings and its own memory is enough.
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

// Reuses a view of the same process whose set of kinds matches exactly, unless kViewPrivate asks
// for a new one. Bit 0x1 permits creation and bit 0x2 takes a reference on a view that was found;
// without it the caller just borrows the view. A new view starts with its one reference regardless
// of bit 0x2.
RqmProcessView* RqmFindOrMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits,
                                  uint32_t userAddress, uint32_t process) {
    RqmMemState* state = MemState(adapter);
    if (!state) return nullptr;
    if (!(viewBits & kViewPrivate)) {
        for (RqmProcessView* v = state->views; v; v = v->next) {
            // The shared view is embedded in the memory state and belongs to no single process, so
            // it isn't handed out here.
            if (v == &state->sharedView || v->process != process) continue;
            if ((v->flags & 0xF00) != (viewBits & 0xF00)) continue;
            if (viewBits & 0x2) ++v->references;
            return v;
        }
    }
    if (!(viewBits & 0x1)) return nullptr;
    return RqmMakeView(adapter, client, viewBits, userAddress, process);
}

// Drops one reference; the last one unmaps the kinds, unlinks the view and frees it, after which
// the pointer is dead. The shared view and a view without references are left alone.
void RqmReleaseView(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view) {
    RqmMemState* state = MemState(adapter);
    if (!state || !view || view == &state->sharedView || view->references == 0) return;
    if (--view->references) return;
    for (uint32_t k = 0; k < 4; ++k) {
        // The kind bits record what RqmMakeView really mapped, so the others need no work.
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
    // Saved first, since the wipe below would erase the only note of where the view's memory came
    // from.
    RqmRange* range = view->range;
    RqmRegion* region = view->region;
    std::memset(view, 0, sizeof(*view));
    RqmPoolFree(adapter, client ? client->devices[0] : DeviceHandle(adapter), region, range);
}

namespace {
// Brings a marked view up to date: records of vanished regions are unmapped first, then regions
// without a record are mapped and appended. Unmarked views return at once, so calling this on each
// lookup is cheap.
void refreshView(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view) {
    if (!(view->flags & (kViewRegionsRemoved | kViewRegionsAdded))) return;
    for (uint32_t k = 0; k < 4; ++k) {
        // Works on a kind only if it changed and the view maps it at all; a view without AGP, say,
        // ignores AGP changes.
        if (!(view->flags & (1u << (24 + k))) || !(view->flags & (0x100u << k))) continue;
        // Drop mappings of regions that are gone.
        if (view->flags & kViewRegionsRemoved) {
            RqmMapping* prev = &view->maps[k];
            for (RqmMapping* m = prev->next; m;) {
                RqmMapping* next = m->next;
                // Looks the region up by id, because the region's own record may already be gone
                // and a pointer to it could not be followed.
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
                // Compares ids over the whole chain so that a region already mapped doesn't get a
                // second mapping.
                for (RqmMapping* m = &view->maps[k]; m; m = m->next)
                    if (m->used && m->regionId == info->id) have = true;
                if (have) continue;
                RqmMapping* m = newMapping(adapter, client);
                if (!m) break;
                // The record isn't linked yet, so a refused mapping is simply freed and the chain
                // keeps its shape.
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
    // Clears the change marks and the four per-kind bits 24 to 27 together, so the next lookup
    // skips the work until RqmMarkViewsChanged sets them again.
    view->flags &= ~(kViewRegionsRemoved | kViewRegionsAdded | 0x0F000000u);
}
}  // namespace

// Finds the heap whose view shows this heap's memory to the calling process. A heap with its own
// view answers for itself; one of category 0x100 is paired with a separate view-owning heap per
// process, made on demand if create is set. Null means there is no such heap, the category doesn't
// allow one, or the process is unknown.
RqmHeap* RqmViewHeap(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, bool create) {
    RqmHeap* viewHeap = nullptr;
    if (heap->flags & kHeapOwnView) {
        viewHeap = heap;
    } else {
        if ((heap->flags & kHeapCategoryMask) != 0x100) return nullptr;
        uint32_t process = RqmCallerProcess(client);
        if (!process) return nullptr;
        // Turns category 0x100 into 0x200 and adds the own-view flag, keeping the usage bits:
        // 0x1170 becomes 0x270 plus kHeapOwnView. The search below compares flags exactly, so it
        // must use the same formula as the creation.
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
    // Must happen before the caller reads addresses from the view, or it could miss regions added
    // since the last lookup.
    if (viewHeap->view) refreshView(adapter, client, viewHeap->view);
    return viewHeap;
}

// Translates a kernel address within a region into the caller's address by carrying the offset
// over: with kernelBase 0x80100000 and userAddress 0x02000000, cpu 0x80100040 gives 0x02000040.
// Zero means that this process has no mapping of the region; none is created here.
uint32_t RqmClientAddress(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmRegion* region,
                          const void* cpu) {
    if (!heap || !region) return 0;
    RqmHeap* viewHeap = RqmViewHeap(adapter, heap, client, false);
    if (!viewHeap || !viewHeap->view) return 0;
    uint32_t kind = Info(region)->kind;
    // A view has one chain for each of the four kinds, so a higher number would index past them.
    if (kind > kKindContig) return 0;
    for (RqmMapping* m = &viewHeap->view->maps[kind]; m; m = m->next) {
        if (m->used && m->regionId == Info(region)->id && m->userAddress)
            return m->userAddress + (PtrToUlong32(cpu) - m->kernelBase);
    }
    return 0;
}

}  // namespace rqm

// ---------------------------------------------------------------------------
// Local memory for the external image.

namespace rqm {
namespace {

constexpr uint32_t kImageHeap = 0x11271;        // usage 0x70, category 0x200, local only, no driver object
constexpr uint32_t kImageHeapAt = 0x15271;      // the same at a given address
constexpr uint32_t kImageHeapOpen = 0xA211;     // open only, without a reference
constexpr uint32_t kImageHeapOpenAt = 0xE211;
// Spacers grow from 1 MB to 64 MB, which bounds the search in separateLocalMapping to 64 rounds.
constexpr uint32_t kSpacerStep = 1u << 20;
constexpr uint32_t kSpacerLimit = 64u << 20;

// Zero unless the view maps local memory and its head record is in use.
uint32_t localAddressOf(const RqmHeap* h) {
    const RqmProcessView* v = h->view;
    return v && (v->flags & 0x200) && v->maps[kKindLocal].used ? v->maps[kKindLocal].userAddress : 0;
}

// Heaps of the image or of a view-owning client that show local memory at `address`.
uint32_t heapsAt(RqmMemState* state, uint32_t address, RqmHeap** one) {
    uint32_t n = 0;
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next) {
        uint32_t use = h->flags & kHeapUsageMask;
        if ((use == 0 || use == 0x70) && (h->flags & kHeapOwnView) && localAddressOf(h) == address) {
            ++n;
            // With several matches the last one stays here, so the pointer identifies a heap only
            // when the count is 1.
            if (one) *one = h;
        }
    }
    return n;
}

// Two processes' views at one local address confuse the image: map a
// spacer first so the local memory lands behind it, growing the spacer by
// 1 MB until the address is this heap's alone.
void separateLocalMapping(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap) {
    RqmProcessView* v = heap->view;
    RqmRegion* local = &adapter->pools[kKindLocal];
    for (uint32_t spacer = kSpacerStep; spacer <= kSpacerLimit; spacer += kSpacerStep) {
        // The heap being moved counts itself, so a result of 1 means that the address is unshared.
        if (heapsAt(MemState(adapter), localAddressOf(heap), nullptr) <= 1) return;
        RqmMapping& m = v->maps[kKindLocal];
        uint32_t size = m.size;
        unmapOne(adapter, client, v->process, &m);
        // This record stays outside the view's chain, so the spacer has to be unmapped before the
        // round ends.
        RqmMapping space{};
        bool spaced = mapRegion(adapter, client, v->process, kKindLocal, local, spacer, &space);
        // Remapped while the spacer still occupies the old place; that is what pushes it
        // elsewhere. mapRegion leaves the record's link and allocation fields alone, so the chain
        // survives.
        bool mapped = mapRegion(adapter, client, v->process, kKindLocal, local, size, &m);
        if (spaced) unmapOne(adapter, client, v->process, &space);
        // A cleared record makes localAddressOf return 0, which RqmMapLocalForProcess takes as
        // failure and answers by destroying the heap.
        if (!mapped) {
            m = {};
            return;
        }
    }
}

// Finds a block by handle if one is given, otherwise by a kernel address anywhere inside it.
// Shared heaps are searched before the clients' own heaps.
RqmMemBlock* blockHolding(RqmAdapter* adapter, const void* cpu, uint32_t handle) {
    RqmMemState* state = MemState(adapter);
    auto inBlock = [&](RqmMemBlock* b) {
        if (handle) return PtrToUlong32(b->handle) == handle;
        uintptr_t p = reinterpret_cast<uintptr_t>(cpu), base = reinterpret_cast<uintptr_t>(b->cpu);
        // Subtracting after the lower-bound check avoids computing base + size, which could wrap
        // at the top of the address space.
        return b->cpu && p >= base && p - base < b->size;
    };
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next)
        for (RqmMemBlock* b = h->blocks; b; b = b->next)
            if (inBlock(b)) return b;
    for (RqmMemClient* c = state->clients; c; c = c->next)
        for (RqmMemBlock* b = c->heap.blocks; b; b = b->next)
            if (inBlock(b)) return b;
    return nullptr;
}

// Creates or opens a heap, as the flags say, and returns its handle, or 0 on refusal. The lookup
// that fills heap can fail separately, which is why callers test both.
uint32_t heapRequest(RqmAdapter* adapter, RqmMemClient* client, uint32_t flags, uint32_t address, RqmHeap** heap) {
    RqmHeapRecord in{sizeof(RqmHeapRecord), flags, address, 0, {}}, out{};
    if (RqmCreateHeap(adapter, client, &in, sizeof in, &out, sizeof out) != kMemOk) return 0;
    *heap = RqmLookupHeap(adapter, client, out.handle);
    return out.handle;
}

}  // namespace

// Works in two ways. Without an address or block handle it creates an image heap, if create is
// set, and returns where local memory appears in the process. Otherwise it finds the block and
// translates its address through an opened heap's view. Zero means failure in both cases.
uint32_t RqmMapLocalForProcess(const void* clientHandle, RqmAdapter* adapter, const void* cpu, uint32_t blockHandle,
                               uint32_t userAddress, bool create) {
    RqmMemClient* client = RqmFindClient(adapter, clientHandle);
    if (!client) return 0;
    RqmHeap* heap = nullptr;
    if (!cpu && !blockHandle) {
        if (!create) return 0;
        uint32_t handle = heapRequest(adapter, client, userAddress ? kImageHeapAt : kImageHeap, userAddress, &heap);
        if (!handle || !heap) return 0;
        if (!(adapter->flags & 0x4)) separateLocalMapping(adapter, client, heap);
        uint32_t address = localAddressOf(heap);
        if (!address) {
            // The caller gets no handle to the new heap, so one without a usable address has to be
            // destroyed here.
            RqmHeapRecord in{sizeof(RqmHeapRecord), 0, handle, 0, {}};
            RqmDestroyHeap(adapter, client, &in, sizeof in);
            return 0;
        }
        return address;
    }
    RqmMemBlock* b = blockHolding(adapter, cpu, blockHandle);
    if (!b || !b->cpu) return 0;
    if (!heapRequest(adapter, client, userAddress ? kImageHeapOpenAt : kImageHeapOpen, userAddress, &heap) || !heap)
        return 0;
    // The block as this process sees it, through the opened heap's view.
    uint32_t base = RqmClientAddress(adapter, heap, client, b->region, b->cpu);
    if (!base) return 0;
    // A caller that gave just the block handle gets the start of the block. With an address, its
    // distance into the block is kept: 0x40 bytes in stays 0x40 bytes in.
    uint32_t offset = cpu ? PtrToUlong32(cpu) - PtrToUlong32(b->cpu) : 0;
    return base + offset;
}

// Destroys the heap that shows local memory to a process, found by process first and by mapped
// address otherwise. Returns 1 when the heap was destroyed and 0 otherwise.
uint32_t RqmUnmapLocalForProcess(const void* clientHandle, RqmAdapter* adapter, uint32_t userAddress,
                                 uint32_t process) {
    RqmMemClient* client = RqmFindClient(adapter, clientHandle);
    RqmMemState* state = MemState(adapter);
    if (!client || !state) return 0;
    uint32_t record[3] = {process, 0, 0};
    uint32_t pid = RqmQueryProcessId(client->deviceHandles, record) ? record[1] : 0;
    RqmHeap* heap = nullptr;
    // The 0x11201 heap is preferred; the image heap is considered only when the first pass finds
    // nothing.
    for (uint32_t flags : {0x11201u, uint32_t(kImageHeap)}) {
        if (heap || !pid) break;
        for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic && !heap; h = h->next)
            if (h->view && h->view->process == pid && (h->flags & 0xFFFFF & ~kHeapOwnView) == flags) heap = h;
    }
    if (!heap || (process != 0xFFFFFFFF && !(adapter->flags & 0x4))) {
        heap = nullptr;
        // An address shown by several heaps doesn't say whose mapping is meant, so anything but a
        // single match is refused.
        if (heapsAt(state, userAddress, &heap) != 1) return 0;
    }
    // The view's address word names the process whose mapping goes.
    heap->view->userAddress = heap->view->process;
    RqmHeapRecord in{sizeof(RqmHeapRecord), 0, heap->handle, 0, {}};
    return RqmDestroyHeap(adapter, client, &in, sizeof in) == kMemOk ? 1 : 0;
}

}  // namespace rqm

// ---------------------------------------------------------------------------
// Locked user memory.

namespace rqm {
namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kPageableBottomZero = 0x90000010;
constexpr uint32_t kStatusMoreData = 234;

// Allocates a zeroed record that carries its own range and region, so Record needs fields of those
// names. freeRecord is its counterpart.
template <class Record>
Record* newRecord(RqmAdapter* adapter, RqmMemClient* client) {
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    auto* r = static_cast<Record*>(
        RqmPoolAlloc(adapter, ClientDevice(adapter, client), kPageableBottomZero, sizeof(Record), 8, nullptr, &range, &region));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(*r));
    r->range = range;
    r->region = region;
    return r;
}

template <class Record>
void freeRecord(RqmAdapter* adapter, Record* r) {
    // Taken out before the wipe, as the pool needs them to free the record.
    RqmRange* range = r->range;
    RqmRegion* region = r->region;
    std::memset(r, 0, sizeof(*r));
    RqmPoolFree(adapter, DeviceHandle(adapter), region, range);
}

void unlinkPages(RqmPageRange** list, RqmPageRange* p) {
    if (p->prev) p->prev->next = p->next;
    else *list = p->next;
    if (p->next) p->next->prev = p->prev;
    // Cleared links let the record go straight into another list.
    p->next = p->prev = nullptr;
}

void pushPages(RqmPageRange** list, RqmPageRange* p) {
    p->prev = nullptr;
    p->next = *list;
    if (*list) (*list)->prev = p;
    *list = p;
}

// The whole page area is one free range until the first lock takes pages.
bool pageAreaReady(RqmAdapter* adapter, RqmMemClient* client, RqmMemState* state) {
    // Taking and returning pages moves ranges between the two lists, so after the first call one
    // of them is non-empty and the area isn't set up twice.
    if (state->freePages || state->usedPages) return true;
    if (!state->pageAreaPresent || !state->pageAreaPages) return false;
    RqmPageRange* all = newRecord<RqmPageRange>(adapter, client);
    if (!all) return false;
    all->address = state->pageAreaBase;
    all->pages = state->pageAreaPages;
    state->freePages = all;
    return true;
}

// First fit by address; the front of a larger range is cut off.
RqmPageRange* takePages(RqmAdapter* adapter, RqmMemClient* client, RqmMemState* state, RqmHeap* heap,
                        uint32_t count) {
    // Takes pages from the free list, which returnPages keeps in page order. Null covers a zero
    // count, an absent area, no single range large enough, and no memory for the record.
    if (!count || !pageAreaReady(adapter, client, state)) return nullptr;
    for (RqmPageRange* p = state->freePages; p; p = p->next) {
        if (p->pages < count) continue;
        RqmPageRange* taken = p;
        // An exact fit moves the existing record to the used list and needs no allocation.
        if (p->pages == count) {
            unlinkPages(&state->freePages, p);
        } else {
            // Allocated before the free range is altered, so a failure leaves the list as it was.
            // Taking 16 pages from a range of 256 starting at page 0 yields pages 0 to 15 and
            // leaves 240 pages from page 16, with the address 65536 bytes further on.
            taken = newRecord<RqmPageRange>(adapter, client);
            if (!taken) return nullptr;
            taken->address = p->address;
            taken->firstPage = p->firstPage;
            taken->pages = count;
            p->address += count * kPage;
            p->firstPage += count;
            p->pages -= count;
        }
        taken->heap = heap;
        pushPages(&state->usedPages, taken);
        return taken;
    }
    return nullptr;
}

// Back into the free list in address order, merged with touching neighbours.
void returnPages(RqmAdapter* adapter, RqmMemState* state, RqmPageRange* p) {
    // Locks made without the page area have no range, so null is accepted.
    if (!p) return;
    unlinkPages(&state->usedPages, p);
    p->heap = nullptr;
    RqmPageRange* before = nullptr;
    RqmPageRange* after = state->freePages;
    while (after && after->firstPage < p->firstPage) {
        before = after;
        after = after->next;
    }
    p->prev = before;
    p->next = after;
    if (before) before->next = p;
    else state->freePages = p;
    if (after) after->prev = p;
    // The later neighbour is absorbed first, while p is still valid. With 0 to 15 and 32 to 255
    // free, returning 16 to 31 makes 16 to 255 here and 0 to 255 below. The lower record survives
    // each merge, so its address and first page stay right.
    if (after && p->firstPage + p->pages == after->firstPage) {
        p->pages += after->pages;
        unlinkPages(&state->freePages, after);
        freeRecord(adapter, after);
    }
    if (before && before->firstPage + before->pages == p->firstPage) {
        before->pages += p->pages;
        unlinkPages(&state->freePages, p);
        // The record is gone after this merge, so callers must not touch p once returnPages is
        // done.
        freeRecord(adapter, p);
    }
}

RqmUserLock* findLock(RqmHeap* heap, uint32_t id) {
    for (RqmUserLock* l = heap->locks; l; l = l->next)
        if (l->id == id) return l;
    return nullptr;
}

// Sends the two result words the driver gave for the lock. The bookkeeping is untouched: callers
// run dropLock only after this succeeds, so a lock still held keeps its record.
bool unlockPages(RqmAdapter* adapter, RqmMemClient* client, const RqmUserLock* l) {
    uint32_t in[2] = {l->result[0], l->result[1]};
    HANDLE device = ClientDevice(adapter, client);
    return RqmIoctl(&device, kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, in, sizeof in, nullptr, 0);
}

// Removes the records of a lock and its segments and gives their page ranges back. It sends
// nothing to the driver, so the pages must already be unlocked.
void dropLock(RqmAdapter* adapter, RqmHeap* heap, RqmUserLock* l) {
    RqmMemState* state = MemState(adapter);
    for (RqmUserLock** at = &heap->locks; *at; at = &(*at)->next) {
        if (*at == l) {
            *at = l->next;
            break;
        }
    }
    for (RqmLockSegment* s = l->segments; s;) {
        RqmLockSegment* next = s->next;
        returnPages(adapter, state, s->pages);
        freeRecord(adapter, s);
        s = next;
    }
    returnPages(adapter, state, l->pages);
    freeRecord(adapter, l);
}

// Translates the driver's status into the client's answer code, for example 8 into 113; a status
// without a row becomes 1.
uint32_t mapLockStatus(uint32_t status) {
    struct Row {
        uint32_t status, answer;
    };
    static constexpr Row kRows[] = {{0, 0}, {8, 113}, {55, 110}, {87, 104}, {122, 111}, {234, 115}};
    for (const Row& r : kRows)
        if (r.status == status) return r.answer;
    return 1;
}

// Tells whether some lock still has a deferred-unlock condition, which decides if the heap keeps
// kHeapUnlocksWaiting.
bool lockWaits(const RqmHeap* heap) {
    for (const RqmUserLock* l = heap->locks; l; l = l->next)
        if (l->flags & 0x3) return true;
    return false;
}

}  // namespace

// Looks up a heap by handle but returns a per-process heap only to the process that owns it. A
// heap with its own view belongs to the view's process, one of category 0x100 to the process
// stored in the heap; other heaps are open to every caller.
RqmHeap* RqmLookupCallerHeap(RqmAdapter* adapter, RqmMemClient* client, uint32_t handle) {
    RqmHeap* h = RqmLookupHeap(adapter, client, handle);
    if (!h) return nullptr;
    bool ownView = (h->flags & kHeapOwnView) && h->view;
    bool perProcess = ownView || (h->flags & kHeapCategoryMask) == 0x100;
    if (!perProcess) return h;
    uint32_t owner = ownView ? h->view->process : h->process;
    return owner == RqmCallerProcess(client) ? h : nullptr;
}

// Locks a user buffer under a heap, either as a new lock or, with extendId, as a further segment
// of an existing one. Bit 0x2 also takes entries from the page area. On success the reply holds
// the lock id, address, bytes locked and mode; 115 means that fewer bytes were locked than asked
// for.
uint32_t RqmLockUserPages(const HANDLE* device, RqmAdapter* adapter, RqmMemClient* client, uint32_t heapHandle,
                          uint32_t address, uint32_t extendId, uint32_t bytes, uint32_t flags, uint32_t reply[4]) {
    RqmMemState* state = MemState(adapter);
    if (!(flags & 0x3)) return 102;
    if (flags & 0x4) return 106;
    if (!state || ((flags & 0x1) && !state->pagePhysicalList) || ((flags & 0x2) && !state->pageAreaPresent))
        return 116;
    if (!client) return 100;
    RqmHeap* heap = RqmLookupCallerHeap(adapter, client, heapHandle);
    if (!heap) return 101;
    RqmUserLock* extend = nullptr;
    if (extendId && !(extend = findLock(heap, extendId))) return 104;
    RqmPageRange* pages = nullptr;
    if (flags & 0x2) {
        // The GART entries cover every page the buffer touches, its offset in the first page included.
        uint64_t span = uint64_t(address % kPage) + bytes;
        // Rounds up from the start of the first page: 512 bytes at 0x12345F00 begin 3840 bytes
        // into a page, so (4352 + 4095) / 4096 gives 2 pages, though the length alone would fit in
        // one. The 64-bit sum keeps a large length from wrapping.
        pages = takePages(adapter, client, state, heap, uint32_t((span + kPage - 1) / kPage));
        if (!pages) return 113;
    }
    kvl::PageLockRequest q{address,
                           extend ? extend->result[0] : 0,
                           extend ? extend->result[1] : 0,
                           bytes,
                           flags & 0x3,
                           pages ? pages->firstPage : 0,
                           pages ? pages->address : 0};
    kvl::PageLockResult r{};
    // Preset so that a request which fails without filling in the result is still reported as an
    // error, here as answer 104.
    r.status = 87;
    uint32_t status = RqmIoctl(device, kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL, &q, sizeof q, &r, sizeof r) ? 0 : r.status;
    // Status 234 goes on as a partial lock: it is recorded like a full one so that it can be
    // extended or released later.
    if (status != 0 && status != kStatusMoreData) {
        returnPages(adapter, state, pages);
        // On this path the first reply word carries the mode and not a lock id.
        reply[0] = r.mode;
        return mapLockStatus(status);
    }
    // Used when the pages are locked but no record can be allocated. A new lock is released again;
    // an extended one stays, because its existing record still owns it.
    auto undo = [&] {
        RqmUserLock gone{};
        gone.result[0] = r.lock;
        gone.result[1] = r.nextPage;
        if (!extend) unlockPages(adapter, client, &gone);
        returnPages(adapter, state, pages);
        return 16u;
    };
    uint32_t id;
    if (extend) {
        auto* s = newRecord<RqmLockSegment>(adapter, client);
        if (!s) return undo();
        s->result[0] = r.lock;
        s->result[1] = r.nextPage;
        s->words[0] = r.bytes;
        s->words[1] = r.mode;
        s->pages = pages;
        // Segments are appended, so the chain keeps the order in which the buffer was locked.
        RqmLockSegment** at = &extend->segments;
        while (*at) at = &(*at)->next;
        *at = s;
        id = extend->id;
    } else {
        auto* l = newRecord<RqmUserLock>(adapter, client);
        if (!l) return undo();
        // Skips 0 when the counter wraps, since an extendId of 0 means a new lock.
        if (++heap->lockIdCounter == 0) ++heap->lockIdCounter;
        l->id = heap->lockIdCounter;
        l->result[0] = r.lock;
        l->result[1] = r.nextPage;
        l->words[0] = r.bytes;
        l->words[1] = r.mode;
        l->pages = pages;
        l->next = heap->locks;
        heap->locks = l;
        id = l->id;
    }
    reply[0] = id;
    reply[1] = r.address;
    reply[2] = r.bytes;
    reply[3] = r.mode;
    // Even with 115 the reply is complete, and its id can be passed as extendId to lock more.
    return r.bytes == bytes ? 0 : 115;
}

uint32_t RqmUnlockUserPages(RqmAdapter* adapter, RqmMemClient* client, uint32_t heapHandle, uint32_t lockId) {
    RqmHeap* heap = RqmLookupCallerHeap(adapter, client, heapHandle);
    if (!heap) return 101;
    RqmUserLock* l = findLock(heap, lockId);
    if (!l) return 112;
    // The record is kept when the driver refuses, so the client can try again with the same id.
    if (!unlockPages(adapter, client, l)) return 114;
    dropLock(adapter, heap, l);
    if (!lockWaits(heap)) heap->flags &= ~kHeapUnlocksWaiting;
    return 0;
}

// Stores the timestamp and condition and returns without unlocking; RqmDropMetLocks does that
// later. Bit 0x1 waits for the pair-A stamp and bit 0x2 for pair B. A second call replaces the
// stamp but adds its condition bits to the earlier ones.
uint32_t RqmDeferUnlock(RqmAdapter* adapter, RqmMemClient* client, uint32_t heapHandle, uint32_t lockId,
                        uint32_t stampLow, uint32_t stampHigh, uint32_t condition) {
    RqmHeap* heap = RqmLookupCallerHeap(adapter, client, heapHandle);
    if (!heap) return 101;
    RqmUserLock* l = findLock(heap, lockId);
    if (!l) return 112;
    l->stamp = (uint64_t(stampHigh) << 32) | stampLow;
    l->flags |= condition & 0x3;
    heap->flags |= kHeapUnlocksWaiting;
    return 0;
}

// Releases the heap's deferred locks whose timestamps have been written back. The heap flag makes
// the call cheap when nothing waits.
void RqmDropMetLocks(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client) {
    if (!(heap->flags & kHeapUnlocksWaiting)) return;
    RqmDevice* d = Device(adapter);
    for (RqmUserLock* l = heap->locks; l;) {
        RqmUserLock* next = l->next;
        // The pages stay locked until every queue has passed the stamp: the
        // lock does not say which queue's commands read them.
        bool met[2] = {true, true};
        // Both met entries start out true, so without this flag a device with no readable queue
        // would release every waiting lock.
        bool anyQueue = false;
        for (uint32_t i = 0; d && i < 2; ++i) {
            RqmQueue* q = d->queues[i];
            if (!q || !q->writeBack) continue;
            anyQueue = true;
            // With a stamp of 100 and queues at 120 and 90, the second queue clears the result and
            // the lock stays.
            met[0] = met[0] && StampReached(Stamp(q->writeBack->pairA), l->stamp);
            met[1] = met[1] && StampReached(Stamp(q->writeBack->pairB), l->stamp);
        }
        // With both condition bits set, either pair passing the stamp is enough.
        bool due = anyQueue && (((l->flags & 0x1) && met[0]) || ((l->flags & 0x2) && met[1]));
        // A lock that the driver won't release keeps its record and condition and is tried again
        // on the next call.
        if (due && unlockPages(adapter, client, l)) dropLock(adapter, heap, l);
        l = next;
    }
    if (!lockWaits(heap)) heap->flags &= ~kHeapUnlocksWaiting;
}

// Releases the heap's locks without looking at stamps or conditions, so the caller must know that
// the hardware is done with the pages.
void RqmUnlockAll(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client) {
    for (RqmUserLock* l = heap->locks; l;) {
        // Saved because dropLock frees the record.
        RqmUserLock* next = l->next;
        if (unlockPages(adapter, client, l)) dropLock(adapter, heap, l);
        l = next;
    }
    heap->flags &= ~kHeapUnlocksWaiting;
}

}  // namespace rqm
