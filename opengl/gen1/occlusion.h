// The chip's pixel counter, which register 0xCA4 resets and a write of an
// address to 0xCA5 stores at that address: occlusion queries (a count per
// query) and the occlusion test (whether anything was drawn, one counter
// slot per command buffer). Words the chip has not written yet read
// 0xFFFFFFFF.
#pragma once

#include <cstdint>

#include "opengl/shell/video_memory.h"

struct GLContext;

// What a query keeps beside its object: the 4-byte result block the chip
// writes the count into, and the word readers poll (null until the first end).
struct OcclusionQueryRecord {
    VideoBlock block;
    volatile uint32_t* result;
};

// The occlusion test's words: the block of kOcclusionSlots counter slots,
// and how many of them wait to be read.
constexpr uint32_t kOcclusionSlots = 128;
struct Gen1OcclusionTest {
    VideoBlock block;
    uint32_t pending;
};

void gen1BeginOcclusionQuery(GLContext* context, void* query);
void gen1EndOcclusionQuery(GLContext* context, void* query);
// True once the chip wrote the count, or when the query has no result word.
bool gen1IsOcclusionQueryReady(void* query);
// The count; 0 when the chip does not write it within the process's wait bound.
uint32_t gen1WaitOcclusionQueryResult(void* query);
void hwFreeOcclusionQuery(GLContext* context, void* query);

// The occlusion-test words.
bool gen1BeginOcclusionTest(GLContext* context);
void gen1EndOcclusionTest(GLContext* context);
uint32_t gen1GetOcclusionTestResult(GLContext* context);
void gen1CollectOcclusionTestResults(GLContext* context);
void gen1FreeOcclusionTest(GLContext* context);
