// The hardware lock word shared by the display driver and user-mode ring
// writers, its contention path, the resynchronisation after a holder that
// did not let go, and the client's two lock functions.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"
#include "include/kvl_escape.h"

namespace rqm {

struct RqmContext;

constexpr uint32_t kLockHeld = 0x80000000u;
constexpr uint32_t kLockWaiters = 0x40000000u;
constexpr uint32_t kLockOwnerMask = 0x3FFFFFFFu;
constexpr uint32_t kDriverOwner = 1;

// Takes the word for the display driver (it never keeps it held between calls).
void RqmQsAcquireLock(RqmQueue* q);
// Obtains the word for owner `owner`, waiting for a client holder's release.
void RqmQsReclaimLock(HANDLE device, RqmQueue* q, uint32_t owner);
void RqmQsHandOver(uint32_t* word, uint32_t owner);
// Function 0x6003F0: registers the context's lock event, answers where the shared areas lie.
uint32_t RqmQsLockRequest(RqmAdapter* adapter, void* client, LockRegisterRequest* request);
// Function 0x6003F2: hands the word to the client with its window's clip lists.
uint32_t RqmQsSubmitClipped(RqmAdapter* adapter, void* client, QsClipState* request);

// Owner records: slot n holds owner id n + 2.
struct RqmOwnerRecord {
    uint32_t slot;
    uint32_t ownerId;
    uint32_t eventObject;
    uint32_t dying;  // its context is being destroyed: a hold of it is taken over
};
RqmOwnerRecord* RqmQsNewOwner(RqmDevice* device);
void RqmQsFreeOwner(RqmDevice* device, RqmOwnerRecord* owner);
RqmOwnerRecord* RqmQsOwnerById(RqmDevice* device, uint32_t ownerId);

}  // namespace rqm
