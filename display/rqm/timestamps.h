// Completion timestamps: the issued counter, the pair-A and pair-B emission
// sequences, the software interrupt, read-back of the scratch registers, the
// poll-and-wait loop, the client wait and query functions, and retirement of
// memory whose timestamps passed.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

struct RqmContext;

// Wait and poll answers.
constexpr uint32_t kQsReached = 0;
constexpr uint32_t kQsNotYet = 0x10000;
constexpr uint32_t kQsWaitTimedOut = 0x4000000;

// Poll and emit flags.
constexpr uint32_t kTsPairB = 0x800;
constexpr uint32_t kTsPairA = 0x1000;
constexpr uint32_t kTsWait = 0x10000;

constexpr uint64_t kStampMax = 0x7FFFFFFFFFFFFFFFull;

// 64-bit compare with a signed high word.
inline bool StampReached(uint64_t value, uint64_t target) {
    auto vh = static_cast<int32_t>(value >> 32), th = static_cast<int32_t>(target >> 32);
    return vh > th || (vh == th && static_cast<uint32_t>(value) >= static_cast<uint32_t>(target));
}
inline uint64_t Stamp(const uint32_t pair[2]) { return pair[0] | (uint64_t{pair[1]} << 32); }
void SetStamp(uint32_t pair[2], uint64_t value);

// Advances the issued counter (queue 0's control offset 104), taking the lock.
void RqmQsNextTimestamp(RqmQueue* q);
void RqmQsNextTimestampLocked(RqmDevice* d);
uint64_t RqmQsIssued(RqmDevice* d);
uint32_t RqmQsEmitTimestamps(void* object, RqmQueue* q, const uint32_t* interrupt, uint32_t flags, uint64_t* issued);
uint32_t* RqmQsEmitTimestampA(RqmDevice* d, RqmQueue* q, uint32_t* c);
uint32_t* RqmQsEmitTimestampB(RqmDevice* d, RqmQueue* q, uint32_t* c);
uint32_t* RqmQsEmitInterrupt(RqmDevice* d, uint32_t* c);
void RqmQsReadTimestampA(RqmQueue* q);
void RqmQsReadTimestampB(RqmQueue* q);
void RqmQsReadScratch(RqmQueue* q, uint32_t selection);
void RqmQsArmInterrupt(void* object, RqmQueue* q, RqmDevice* d);
void RqmQsDisarmInterrupt(RqmQueue* q);
uint32_t RqmQsPollTimestamp(void* object, void* eventOwner, RqmQueue* q, const RqmWaitParams* params, uint32_t flags,
                            uint32_t low, uint32_t high);

// Client functions; answers are the raw codes.
uint32_t RqmQsWaitTimestamp(RqmAdapter* adapter, void* client, const uint32_t* request);            // 0x600304
uint32_t RqmQsWaitTimestamp2(RqmAdapter* adapter, void* client, const uint32_t* request, bool pairA); // 0x600305/6
uint32_t RqmQsPollEscape(RqmAdapter* adapter, const uint32_t* stamp);                                 // 0xF006
uint32_t RqmQsQueryTimestamps(RqmAdapter* adapter, void* client, uint32_t* record);                   // 0x60030F
uint32_t RqmQsDescribeQueues(RqmAdapter* adapter, void* client, const uint32_t* request, uint32_t inSize,
                             uint32_t* reply, uint32_t outSize);                                       // 0x600310
// Frees what the queue's written-back timestamps allow; true when anything was freed.
bool RqmQsRetire(RqmAdapter* adapter, RqmQueue* q, uint32_t flags);

}  // namespace rqm
