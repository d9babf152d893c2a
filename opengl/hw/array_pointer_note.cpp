/*
 * Notes the latest pointer given for each array kind in one global set shared by all contexts, so
 * a later note replaces an earlier one.
 */
#include "opengl/hw/array_pointer_note.h"

#include "opengl/core/vertex_arrays.h"
#include "opengl/shell/glcontext.h"

namespace {
HwAttribPointers g_pointers;
}  // namespace

HwAttribPointers& hwAttribPointers() { return g_pointers; }

void gcNoteArrayPointer(GLContext* context, const void* pointer, uint32_t arrayBit) {
    HwAttribPointers& p = g_pointers;
    ++p.calls;
    p.context = context;
    p.lastBit = arrayBit;
    switch (arrayBit) {
    case kArrayBitVertex: p.position = pointer; break;
    case kArrayBitNormal: p.normal = pointer; break;
    case kArrayBitColor: p.color = pointer; break;
    case kArrayBitTexCoord: {
        const uint32_t unit = context->arrays.clientActiveTexture;
        // Unit 8 and above would overrun texCoord; such a note still shows in calls and lastBit.
        if (unit < 8) p.texCoord[unit] = pointer;
        break;
    }
    default: break;
    }
}
