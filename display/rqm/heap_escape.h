// The heap and block functions of the private escape: create (0x600400),
// destroy (0x600401), the block functions and the pool description (0x600409). Answers are the raw
// codes; the queue server's RqmEscape applies its XOR.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

constexpr uint32_t kMemOk = 0;
constexpr uint32_t kMemFailed = 1;
constexpr uint32_t kMemNoClient = 100;
constexpr uint32_t kMemNoHeap = 101;
constexpr uint32_t kMemBadInput = 104;
constexpr uint32_t kMemBadOutput = 105;
constexpr uint32_t kMemInUse = 106;
constexpr uint32_t kMemNoTiles1 = 14;
constexpr uint32_t kMemNoTiles2 = 15;
constexpr uint32_t kMemMoveFailed = 16;
constexpr uint32_t kMemNoTiles4 = 18;
constexpr uint32_t kMemNoBlock = 103;
constexpr uint32_t kMemNoView = 117;
constexpr uint32_t kMemNoPrimary = 200;
constexpr uint32_t kMemBlockMoved = 202;
constexpr uint32_t kMemNoPrimarySurface = 202;  // a shared surface without a primary to size it
constexpr uint32_t kMemNotMovedLost = 204;
constexpr uint32_t kMemBlockLost = 205;
constexpr uint32_t kMemNotMoved = 206;
// The no-operation function's record sizes.
constexpr uint32_t kNoOperationIn = 44, kNoOperationOut = 40;

uint32_t RqmCreateHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize);
uint32_t RqmDestroyHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize);
uint32_t RqmQueryHeaps(RqmAdapter* adapter, RqmMemClient* client, void* out, uint32_t outSize);
// Block functions: allocate (0x600402), free (0x600403), describe (0x600404).
uint32_t RqmAllocBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize);
uint32_t RqmFreeBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize);
uint32_t RqmQueryBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize);
// Tile memory (0x600405), moving back to local memory (0x600406), no
// operation (0x60040A) and releasing tile memory (0x60040D).
uint32_t RqmReserveTiles(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize);
uint32_t RqmMoveBackBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                          uint32_t outSize);
uint32_t RqmNoOperation(const void* in, uint32_t inSize, void* out, uint32_t outSize);
// Lock (0x60040B) and unlock (0x60040C) of client memory.
uint32_t RqmLockUserMemory(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                           uint32_t outSize);
uint32_t RqmUnlockUserMemory(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize);
uint32_t RqmReleaseTiles(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, uint32_t outSize);

}  // namespace rqm
