// Residency: the two families of procedures that make an object usable for
// drawing (video memory through the shared heap, or host memory only), the
// shared heap's callbacks, and the check before drawing.
//
// Residency states, kept in the object's heap entry (no entry reads as 0):
// 0 no video memory; 1 resident and matching every level; 4 (and 5)
// resident with each level's upload region still to send; 6 the memory is a pbuffer's;
// 7 a back end's fast path wrote the video copy and the host copy is behind.
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

constexpr uint32_t kResidencyNone = 0;
constexpr uint32_t kResidencyResident = 1;
constexpr uint32_t kResidencyDirty = 4;
// A second dirty state some back ends leave; sent again like 4.
constexpr uint32_t kResidencyDirtyAlt = 5;
constexpr uint32_t kResidencyPbuffer = 6;
constexpr uint32_t kResidencyAhead = 7;

// Gives a new object the family the context keeps its textures in.
void texSetResidencyFamily(GLContext* context, TexObject* texture);
// A level is about to be allocated: a resident copy is given back (never a
// pbuffer's).
void texGiveBackResidentCopy(GLContext* context, TexObject* texture);
// The object goes away: memory given back and the heap entry removed.
void texDropResidency(GLContext* context, TexObject* texture);

// The state of the object's heap entry; 0 without one.
uint32_t texResidencyState(const TexObject* texture);
// A unit let go of the object: the heap may take its memory back.
void texClearReferenced(TexObject* texture);

// The video-memory family.
uint32_t texMakeResident(GLContext* context, TexObject* texture, uint32_t loadArgument);
uint32_t texUnloadResident(GLContext* context, TexObject* texture);
uint32_t texLevelChangedResident(GLContext* context, TexObject* texture, uint32_t level, uint32_t face, int32_t x,
                                 int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);
// The host-memory family.
uint32_t texLoadHostTexture(GLContext* context, TexObject* texture, uint32_t loadArgument);
uint32_t texUnloadHostTexture(GLContext* context, TexObject* texture);
uint32_t texLevelChangedHost(GLContext* context, TexObject* texture, uint32_t level, uint32_t face, int32_t x,
                             int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);

// The shared heap's callbacks: memory attached (lays the levels out and
// uploads them), memory taken back, entry stored or removed (null).
void texLayoutResidentLevels(TexObject* texture);
void texOnEvict(TexObject* texture);
void texSetResidencyEntry(TexObject* texture, SharedHeapEntry* entry);
// Gives the object a heap entry without memory (the object a pbuffer lends
// to a unit); 1 when it has one.
uint32_t texRegisterSharedEntry(GLContext* context, TexObject* texture);

// Rebuilds a stale automatic mipmap chain (back end first, else in
// software) and sends the new levels.
void texRegenerateMipmaps(GLContext* context, TexObject* texture);
// Automatic mipmaps wait for the first draw that samples them; a level read
// back before that must hold them all the same. Builds a chain still owed,
// on the host, and leaves a resident copy to take the new levels.
void texBuildOwedMipmaps(GLContext* context, TexObject* texture);
// The resident copy holds fewer levels than a mipmap filter samples: it is
// given up, to be laid out again.
void texDropShortLayout(GLContext* context, TexObject* texture);
