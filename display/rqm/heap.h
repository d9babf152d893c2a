// Memory clients (one per enabled surface) and heaps (named, referenced
// groups of blocks, ended by their last release or by their process's end).
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

RqmMemClient* RqmFindClient(RqmAdapter* adapter, const void* clientHandle);
RqmMemClient* RqmFindActiveClient(RqmAdapter* adapter, uint32_t key);
RqmMemClient* RqmFindBestClient(RqmAdapter* adapter, uint32_t key);
// Makes a client (active) with its embedded heap; *handleOut = creatorWord.
bool RqmCreateClient(RqmAdapter* adapter, const HANDLE devices[2], uint32_t hdev, uint32_t key, void* creatorWord,
                     void* pdev, void** handleOut);
void RqmDestroyClient(RqmAdapter* adapter, const void* clientHandle);
void RqmActivateClient(RqmAdapter* adapter, const void* clientHandle);
void RqmDeactivateClient(RqmAdapter* adapter, const void* clientHandle);
RqmMemClient* RqmSwitchActiveClient(RqmAdapter* adapter, const void* oldHandle, const void* newHandle);
void RqmSetClientDevice(RqmAdapter* adapter, const void* clientHandle, uint32_t hdev);
void RqmSetPrimaryBlock(RqmAdapter* adapter, const void* clientHandle, RqmMemBlock* block, void* creatorWord);
// {client exists, no other client is active}
void RqmIsSoleActiveClient(RqmAdapter* adapter, const void* clientHandle, bool* exists, bool* sole);

// Fills an embedded heap (a client's own, or the memory manager's).
void RqmInitEmbeddedHeap(RqmAdapter* adapter, RqmHeap* heap, uint32_t ownerKey);
// A new heap, or null; `noView`, when given, says whether the process view
// was what could not be made.
RqmHeap* RqmCreateHeapRecord(RqmAdapter* adapter, uint32_t flags, RqmMemClient* client, uint32_t viewAddress,
                             uint32_t process, bool wantsView, bool* noView = nullptr);
RqmHeap* RqmFindHeap(RqmAdapter* adapter, uint32_t flags, RqmMemClient* client, uint32_t process,
                     uint32_t viewBits);
RqmHeap* RqmLookupHeap(RqmAdapter* adapter, RqmMemClient* client, uint32_t handle);
void RqmReleaseHeap(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client);
BOOL RqmHeapDriverObjCallback(void* heap);

// The queue server ends the contexts that use a released queue-context heap.
using RqmHeapContextReaper = void (*)(RqmDevice* device, RqmHeap* heap);
void RqmSetHeapContextReaper(RqmHeapContextReaper reaper);
// The queue server marks its contexts when the display passes from the
// client with `oldKey` to another.
using RqmClientSwitchMarker = void (*)(RqmDevice* device, uint32_t oldKey);
void RqmSetClientSwitchMarker(RqmClientSwitchMarker marker);

}  // namespace rqm
