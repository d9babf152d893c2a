// Packed records drawn by replaying their vertices through the context's
// own immediate table: glBegin, per vertex glTexCoord, glColor, glNormal and
// glVertex with the address of each attribute inside the vertex, glEnd. A
// back end that cannot draw packed records itself fills its packed words
// with these selectors, so a list draws the same geometry either way.
#pragma once

#include <cstdint>

struct GLContext;
struct PackedBlockHeader;
struct ListGeometryBuffer;

// The record's one primitive (the indexed form replays its vertices in
// storage order: every vertex of the primitive is kept there in order).
void dlReplayPackedPrims(GLContext* context, const PackedBlockHeader* header);
void dlReplayPackedPrimsB(GLContext* context, const PackedBlockHeader* header);
// Primitives first .. first + count - 1 of a list record, plain or indexed.
void dlReplayPackedRange(GLContext* context, const PackedBlockHeader* header, uint32_t first, uint32_t count);
void dlReplayPackedIndexedRange(GLContext* context, const PackedBlockHeader* header, uint32_t first,
                                uint32_t count);
// The packedBuild of a back end that prepares no command blocks.
bool dlPackedBuildNone(GLContext* context, ListGeometryBuffer* geometry);
// Stores the selectors in all eight packed draw words and dlPackedBuildNone.
void dlInstallPackedReplay(GLContext* context);
