// Residency: the two families of procedures that make an object usable for
// drawing (video memory through the shared heap, or host memory only).
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

// Fills the process-wide residency callbacks the shared heap calls.
void texInstallResidencyCallbacks();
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

uint32_t texMakeResident(GLContext* context, TexObject* texture, uint32_t loadArgument);
uint32_t texUnloadResident(GLContext* context, TexObject* texture);
uint32_t texLevelChangedResident(GLContext* context, TexObject* texture, uint32_t level, uint32_t face, int32_t x,
                                 int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);
uint32_t texLoadHostTexture(GLContext* context, TexObject* texture, uint32_t loadArgument);
uint32_t texUnloadHostTexture(GLContext* context, TexObject* texture);
uint32_t texLevelChangedHost(GLContext* context, TexObject* texture, uint32_t level, uint32_t face, int32_t x,
                             int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);
