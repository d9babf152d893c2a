// Swap clients. Each record hangs on an engine driver object of the process
// that registered it, so the engine's process clean-up removes it. The count
// goes to the queue server too, which reports it to every client as its
// fast-swap state.
#include "display/driver/swap_clients.h"

#include <algorithm>
#include <cstring>

#include "display/driver/draw_queue.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap.h"
#include "platform/core/current.h"
#include "platform/kernel/routines.h"

namespace hlxq {

namespace {

constexpr uint32_t kTagSwapClient = 0x58585858;
// Registers (dword indexes) of the display base restore.
constexpr uint32_t kRegDisplayBase = 0x89, kRegWaitUntil = 0x5C8, kRegBaseUpdate = 0xC97;

void publishCount(PDEV* pdev) {
    if (pdev->adapter) rqm::RqmQsSetSwapClientCount(pdev->adapter, ulSwapClientCount(pdev));
}

// The last client left while the display still shows its page: the display
// goes back to the primary, once the engine is idle.
void vRestoreDisplayBase(PDEV* pdev) {
    volatile uint32_t* regs = QueueRegisters(pdev, 0);
    if (pdev->cSwapClients || !pdev->ulPrimaryDisplayOffset || !pdev->pInstanceWord || !(*pdev->pInstanceWord & 1) ||
        !regs || READ_REGISTER_ULONG(regs + kRegDisplayBase) == pdev->ulPrimaryDisplayOffset)
        return;
    const uint32_t writes[6][2] = {{kRegBaseUpdate, 3},
                                   {kRegWaitUntil, 0x30000},
                                   {kRegDisplayBase, pdev->ulPrimaryDisplayOffset},
                                   {kRegDisplayBase, pdev->ulPrimaryDisplayOffset},
                                   {kRegDisplayBase, pdev->ulPrimaryDisplayOffset},
                                   {kRegWaitUntil, 1}};
    uint32_t* c = pEnterQueue(pdev, 12);
    if (!c) return;
    for (const auto& w : writes) {
        *c++ = Type0(w[0] * 4);
        *c++ = w[1];
    }
    vLeaveQueue(pdev, c);
}

void clearShadow(PDEV* pdev) {
    pdev->ulShadowHeap = pdev->ulShadowHandle = 0;
    vDeleteSwapShadow(pdev);
}

BOOL bSwapClientCleanup(DRIVEROBJ* obj) {
    auto* r = static_cast<SwapClientRecord*>(obj->pvObj);
    bSwapClientGone(r, r->pdev);
    return TRUE;
}

// The block the caller names by heap and block handle. A process names a
// block of its own heaps only; the external image calls from the kernel
// (through its service table) and keeps its pages in kernel heaps, which
// no process view maps.
rqm::RqmMemBlock* callerBlock(PDEV* pdev, uint32_t heapHandle, uint32_t blockHandle) {
    if (!pdev->adapter) return nullptr;
    rqm::RqmHeap* h = rqm::RqmLookupHeap(pdev->adapter, nullptr, heapHandle);
    if (!h) return nullptr;
    const bool kernelCaller = kern::ExGetPreviousMode() == kern::KernelMode;
    if (!kernelCaller && (!h->view || h->view->process != platform::CurrentPid())) return nullptr;
    for (rqm::RqmMemBlock* b = h->blocks; b; b = b->next)
        if (PtrToUlong32(b) == blockHandle && b->cpu) return b;
    return nullptr;
}

SwapClientRecord* findClient(PDEV* pdev, uint32_t clientId) {
    for (SwapClientRecord* r = pdev->pSwapClients; r; r = r->next)
        if (r->clientId == clientId) return r;
    return nullptr;
}

uint32_t registerClient(PDEV* pdev, uint32_t clientId) {
    auto* r = static_cast<SwapClientRecord*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SwapClientRecord), kTagSwapClient));
    if (!r) return 0;
    r->pdev = pdev;
    r->driverObj = EngCreateDriverObj(r, bSwapClientCleanup, pdev->hdev);
    if (!r->driverObj) {
        EngFreeMem(r);
        return 0;
    }
    r->clientId = clientId;
    r->next = pdev->pSwapClients;
    pdev->pSwapClients = r;
    // The shadow page serves a sole client only.
    if (++pdev->cSwapClients > 1) clearShadow(pdev);
    return 1;
}

}  // namespace

// A sole client of a bound image reports the image's primary-surface
// count, which counts the surfaces across processes.
uint32_t ulSwapClientCount(const PDEV* pdev) {
    if (pdev->cSwapClients == 1 && pdev->pulPrimarySurfaceCount) {
        const uint32_t imageCount = *pdev->pulPrimarySurfaceCount;
        if (imageCount) return imageCount;
    }
    return pdev->cSwapClients;
}

uint32_t vUpdateSwapClientClip(WNDOBJ* wndobj, uint32_t window) {
    const SURFOBJ* owner = wndobj ? wndobj->psoOwner : nullptr;
    PDEV* pdev = owner ? static_cast<PDEV*>(owner->dhpdev) : nullptr;
    // An associated primary names its PDEV through its device surface too.
    if (!pdev && owner && owner->dhsurf) pdev = static_cast<PDEV*>(static_cast<const DeviceSurface*>(owner->dhsurf)->pdev);
    SwapClientRecord* r = pdev ? findClient(pdev, window) : nullptr;
    if (!r) return 0;
    // One batch: a count and 50 rectangles, the most the record keeps.
    uint32_t buffer[1 + 4 * kSwapClientRects] = {};
    WNDOBJ_cEnumStart(wndobj, CT_RECTANGLES, CD_ANY, 0);
    WNDOBJ_bEnum(wndobj, sizeof buffer, buffer);
    const uint32_t n = std::min(buffer[0], kSwapClientRects);
    std::memcpy(r->rects, buffer + 1, n * sizeof(RECT));
    r->rectCount = n;
    return n;
}

void vDeleteSwapShadow(PDEV* pdev) {
    if (!pdev->psoSwapShadow) return;
    HSURF h = pdev->psoSwapShadow->hsurf;
    EngUnlockSurface(pdev->psoSwapShadow);
    EngDeleteSurface(h);
    pdev->psoSwapShadow = nullptr;
    pdev->ulShadowOffset = 0;
}

bool bCreateSwapSurface(PDEV* pdev) {
    if (!pdev->ulShadowHeap || !pdev->ulShadowHandle) return false;
    vDeleteSwapShadow(pdev);
    rqm::RqmMemBlock* b = callerBlock(pdev, pdev->ulShadowHeap, pdev->ulShadowHandle);
    if (!b || !pdev->primary) return false;
    int32_t cx = pdev->primary->cx, cy = pdev->primary->cy;
    // The page must hold the whole desktop at the block's pitch.
    if (b->pitch < static_cast<uint32_t>(cx) * pdev->cBytesPerPixel ||
        static_cast<uint64_t>(b->pitch) * static_cast<uint32_t>(cy) > b->size)
        return false;
    // The bitmap is made over the page itself: its pitch and bits are known here.
    HSURF h = EngCreateBitmap(cx, cy, static_cast<int32_t>(b->pitch), pdev->iBitmapFormat,
                              BMF_TOPDOWN | BMF_NOZEROINIT, b->cpu);
    if (!h) return false;
    SURFOBJ* so = EngAssociateSurface(h, pdev->hdev, 0) ? EngLockSurface(h) : nullptr;
    if (!so) {
        EngDeleteSurface(h);
        return false;
    }
    so->pvBits = so->pvScan0 = b->cpu;
    so->dhsurf = pdev->primary;
    so->lDelta = static_cast<int32_t>(b->pitch);
    so->cjBits = b->width * b->height * b->bpp / 8;
    pdev->psoSwapShadow = so;
    pdev->ulShadowOffset = b->gpu;
    return true;
}

bool bSwapClientGone(SwapClientRecord* record, PDEV* pdev) {
    SwapClientRecord** at = &pdev->pSwapClients;
    while (*at && *at != record) at = &(*at)->next;
    if (!*at) return true;
    if (pdev->cSwapClients) pdev->cSwapClients--;
    if (pdev->cSwapClients != 1) clearShadow(pdev);
    *at = record->next;
    EngFreeMem(record);
    vRestoreDisplayBase(pdev);
    publishCount(pdev);
    return true;
}

void vDeleteSwapClients(PDEV* pdev, PDEV* other) {
    while (other && other->pSwapClients) {
        SwapClientRecord* r = other->pSwapClients;
        // The clean-up unlinks the record; a refused deletion must not loop.
        if (!EngDeleteDriverObj(r->driverObj, TRUE, FALSE)) bSwapClientGone(r, other);
    }
    pdev->cSwapClients = 0;
    publishCount(pdev);
}

uint32_t ulSwapClientEscape(PDEV* pdev, const FastSwapRequest* request, FastSwapRequest* reply) {
    uint32_t block = request->firstArgument, heap = request->value, client = request->secondArgument;
    uint32_t result = 1;
    switch (request->operation) {
        case kFastSwapRegister:
            result = registerClient(pdev, client);
            break;
        case kFastSwapUnregister:
            if (SwapClientRecord* r = findClient(pdev, client)) {
                EngDeleteDriverObj(r->driverObj, FALSE, FALSE);
                bSwapClientGone(r, pdev);
            }
            break;
        case kFastSwapQuery:
            break;
        case kFastSwapSetPage:
            if (heap && block) {
                pdev->ulShadowHeap = heap;
                pdev->ulShadowHandle = block;
                bCreateSwapSurface(pdev);
            }
            break;
        case kFastSwapClearPage:
            clearShadow(pdev);
            break;
        default:
            result = 0;
            break;
    }
    publishCount(pdev);
    reply->state = ulSwapClientCount(pdev);
    return result;
}

}  // namespace hlxq
