// The heap functions of the private escape: create (0x600400), destroy
// (0x600401) and the pool description (0x600409). Answers are the raw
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
constexpr uint32_t kMemNoView = 117;

uint32_t RqmCreateHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize);
uint32_t RqmDestroyHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize);
uint32_t RqmQueryHeaps(RqmAdapter* adapter, RqmMemClient* client, void* out, uint32_t outSize);

}  // namespace rqm
