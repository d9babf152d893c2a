// Packet sets: a state object's register groups 0-18 in the form the command
// processor takes them, as 44 records (register buffers, shader microcode and
// fetch constants). The constant groups are written straight from the object.
#pragma once

#include <cstdint>

#include "opengl/shell/rqm/containers.h"
#include "opengl/shell/rqm/state_object.h"

constexpr uint32_t kRqmPacketRecordCount = 44;
constexpr uint32_t kRqmRegisterBufferCount = 8;
constexpr uint32_t kRqmRegisterBufferSlots = 32;
constexpr uint32_t kRqmPixelMicrocodeRecord = 8;
constexpr uint32_t kRqmVertexMicrocodeRecord = 10;
constexpr uint32_t kRqmMicrocodeSlots = 192;
constexpr uint32_t kRqmFirstFetchRecord = 12;
constexpr uint32_t kRqmFetchRecordCount = 32;
constexpr uint32_t kRqmTextureFetchRecord = 12;  // 16 samplers
constexpr uint32_t kRqmVertexFetchRecord = 28;   // 16 vertex fetches
// A fetch record: count word 7, `active`, then d0-d5 of one fetch constant.
constexpr uint32_t kRqmFetchRecordWords = 8;
constexpr uint32_t kRqmFetchCountWord = 7;

// Every record starts with its count word n, followed by n words.
struct RqmPacketSet {
    uint32_t* records[kRqmPacketRecordCount];
};

// The bits per element of a vertex format (the 6-bit format field).
uint32_t rqmVertexElementBits(uint32_t format);

// Builds the set from the object's words; the object is not changed. Null
// when an allocation fails (nothing is left allocated).
RqmPacketSet* rqmBuildPacketSet(RqmMemory memory, const RqmStateObject* object);
// Frees the records still held and the set.
void rqmFreePacketSet(RqmMemory memory, RqmPacketSet* set);
