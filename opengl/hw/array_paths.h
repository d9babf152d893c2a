// The chip generations' hardware array paths as the generic draws reach
// them: the array emitters in the Gen2 and Gen3 back-end tables (the generic
// draws forward to those cells after validation, before their own argument
// checks), the Gen2 hook on every software batch, and the attribute-pointer
// note of Gen2 to Gen4.
//
// The generations' vertex buffers are not built yet: the shipped driver's
// emitters check their arguments and draw nothing, the hook and the note
// change nothing (hw/interim.cpp). Tests put recording emitters into a
// context's back-end table pointer and recording hooks into its draw words.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct SwVertexBatch;

// A copy of the generic execute table with the generation's array emitters
// in the glArrayElement, glDrawArrays, glDrawElements and multi-draw cells.
DispatchTable hwBuildArrayEmitterTable(uint32_t generation);
// The arrayDrawHook the second generation installs.
void hwArrayDrawHook(GLContext* context, SwVertexBatch* batch);
// The noteArrayPointer hook: bit 0x1 position, 0x4 normal, 0x10000 colour,
// 0x10 the client-active texture unit; it rewrites the data-pointer word of
// the back end's vertex-buffer attribute record for that array.
void gcNoteArrayPointer(GLContext* context, const void* pointer, uint32_t arrayBit);
