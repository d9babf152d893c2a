// The command buffer: a block the kernel service lends to a context, filled
// by the emitters, closed, submitted and replaced by icdFlushCommandBuffer.
#pragma once

#include <cstdint>

struct GLContext;
struct DeviceRecord;
struct DrawablePrivate;
struct QsRequest;
struct QsSlot;
struct VertexChunk;

// Embedded in records whose memory the GPU reads; stamped at the next flush.
struct FenceRecord {
    uint32_t pending;
    uint32_t reserved;
    uint32_t stampLow, stampHigh;
    FenceRecord* next;
};

struct CommandBuffer {
    uint32_t blockBytes;
    uint32_t hintedBatches, unhintedBatches;
    uint8_t* shadowArea;
    uint8_t* shadowTarget;
    uint32_t* start;
    uint32_t* cursor;
    uint32_t* end;
    uint32_t* lastFlushed;
    uint32_t lastSubmitStampLow, lastSubmitStampHigh;
    FenceRecord* pendingFences;
    uint32_t blockId;
    uint32_t blockSize;  // bytes of the current block
    uint8_t commandBufferReady;
    uint8_t setupDone;
    uint8_t fromKernel;
    uint8_t submitEnabled;
    uint8_t discardNext;
    uint8_t shadowActive;
    uint8_t directWriteHint;
    uint8_t shadowDisabledByBackend;
    QsSlot* ringSlot;  // the shared slot the block is, in ring-slot mode
    // Vertex space: the chunks, the one being filled, and their totals.
    VertexChunk* chunkList;
    VertexChunk* currentChunk;
    uint32_t chunkCount, chunkBytes;
};

constexpr uint32_t kCommandBlockBytes = 65536;
constexpr uint32_t kShadowAreaBytes = 65600;
constexpr uint32_t kBlockTailReserve = 104;
constexpr uint32_t kBatchCloseHeader = 0xC0001000;
constexpr uint32_t kMaxFreeSpaceWords = 16382;

uint32_t icdFlushCommandBuffer(GLContext* context);
uint32_t icdWaitForLastSubmit(GLContext* context);
uint32_t icdSubmitRequestLocked(DeviceRecord* device, DrawablePrivate* drawable, QsRequest* request);
bool icdAcquireCommandBlock(GLContext* context);
bool icdSetupCommandBuffer(GLContext* context);
void icdReleaseCommandBuffer(GLContext* context);
bool icdInitCommandBufferState(GLContext* context);
void icdResetCommandSpace(GLContext* context, uint32_t value);
// Links a fence on the pending list unless it is already there.
void icdQueueFence(GLContext* context, FenceRecord* fence);
// Room guaranteed to the emitters: twice the free words less the 64-word
// reserve, capped at 16382 words, never below 0.
uint32_t icdComputeFreeSpace(const uint32_t* cursor, const uint32_t* end);

// How long a context keeps asking for a block before it writes into host
// memory instead (the kernel keeps answering busy or stale): the bound in
// force for the process, which starts at kAllocBufferRetryMs.
constexpr uint32_t kAllocBufferRetryMs = 2000;
extern uint32_t allocBufferRetryMs;
