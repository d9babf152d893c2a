// The replays that read their record themselves instead of calling one slot
// with the payload as its arguments.
#pragma once

#include <cstdint>

struct GLContext;

// Record 116: `payload` points at n (after the byte count); calls the own
// immediate glPrioritizeTextures with n, the names and the priorities.
void dlPlayPrioritizeTextures(GLContext* context, const uint32_t* payload);

// The optimizer's record handlers (records 194-209); each receives the
// payload (after the byte count for the packed records).
void dlExecPacked(GLContext* context, const uint32_t* payload);
void dlExecPackedIndexed(GLContext* context, const uint32_t* payload);
void dlExecPackedList(GLContext* context, const uint32_t* payload);
void dlExecPackedListIndexed(GLContext* context, const uint32_t* payload);
void dlExecCulledList(GLContext* context, const uint32_t* payload);
void dlExecCulledListIndexed(GLContext* context, const uint32_t* payload);
void dlExecPackedBuilt(GLContext* context, const uint32_t* payload);
void dlExecPackedBuiltIndexed(GLContext* context, const uint32_t* payload);
void dlExecPackedBuiltList(GLContext* context, const uint32_t* payload);
void dlExecPackedBuiltListIndexed(GLContext* context, const uint32_t* payload);
void dlExecCulledBuiltList(GLContext* context, const uint32_t* payload);
void dlExecCulledBuiltListIndexed(GLContext* context, const uint32_t* payload);
void dlExecSegmentTest(GLContext* context, const uint32_t* payload);
void dlExecSegmentEnd(GLContext* context, const uint32_t* payload);
// Each answers the payload position the walk continues from (plus this
// record's size): the payload itself when nothing is skipped.
const uint32_t* dlExecRegionTest(GLContext* context, const uint32_t* payload);
const uint32_t* dlExecRegionEnd(GLContext* context, const uint32_t* payload);
