// The pointer note of the second to fourth generations: with the hardware
// vertex path on, re-pointing the position, normal, colour or a texture
// coordinate array only rewrites the data-pointer word of the back end's
// vertex-buffer attribute record, instead of re-binding every array at the
// next validation. The attribute records stand in here as one recording
// set of words until the generations' vertex buffers exist.
#pragma once

#include <cstdint>

struct GLContext;

struct HwAttribPointers {
    uint32_t calls;                // every note, also those with no record
    const GLContext* context;      // of the last note
    uint32_t lastBit;
    const void* position;
    const void* normal;
    const void* color;
    const void* texCoord[8];
};
HwAttribPointers& hwAttribPointers();

// The noteArrayPointer hook: bit 0x1 position, 0x4 normal, 0x10000 colour,
// 0x10 the client-active texture unit; any other bit changes no record.
void gcNoteArrayPointer(GLContext* context, const void* pointer, uint32_t arrayBit);
