// The error sink, the begin state, deferred-validation marking and the
// installation of a context's current DispatchTable.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// beginState values.
constexpr uint32_t kBeginOutsideValid = 0;
constexpr uint32_t kBeginInside = 1;
constexpr uint32_t kBeginNeedsValidation = 2;

// Validation groups 0-31 (group 5 exists but has no dirty bit).
enum ValidateGroup : uint32_t {
    VALIDATE_LINE = 0, VALIDATE_POLYGON, VALIDATE_POINT, VALIDATE_PIXEL, VALIDATE_LIGHTING,
    VALIDATE_UNMARKED5, VALIDATE_ARRAYS, VALIDATE_TRANSFORM, VALIDATE_FOG, VALIDATE_TEXTURE,
    VALIDATE_VIEWPORT, VALIDATE_CULL, VALIDATE_VERTEX_BLEND, VALIDATE_VERTEX_PROGRAM,
    VALIDATE_FRAGMENT_PROGRAM, VALIDATE_TEXGEN, VALIDATE_MATERIAL, VALIDATE_CLIP_PLANES,
    VALIDATE_PN_TRIANGLES, VALIDATE_DEPTH, VALIDATE_SCISSOR, VALIDATE_TEXTURE_IMAGE,
    VALIDATE_BLEND, VALIDATE_ALPHA_TEST, VALIDATE_STENCIL, VALIDATE_MASKS, VALIDATE_CURRENT,
    VALIDATE_BUFFERS, VALIDATE_DRAW_SURFACE, VALIDATE_TEXTURE_ENV, VALIDATE_CLEAR,
    VALIDATE_MULTISAMPLE,
};

// Where a group's dirty bit lives: word 1 is dirtyGroups, 2 is dirtyGroups2,
// 0 for the group without a bit.
struct GroupBit {
    uint8_t word;
    uint32_t bit;
};
GroupBit gcGroupBit(uint32_t group);

constexpr uint32_t kDirtyGeneral = 0x1;
constexpr uint32_t kDirtyFullRevalidate = 0x80000000u;  // in dirtyGroups2

// Records a GL error in the current context; the first one sticks.
void gcSetError(GLenum code);
// True, with GL_INVALID_OPERATION recorded, while `context` is inside
// glBegin/glEnd, where state calls are refused.
bool gcRefuseInsideBegin(GLContext* context);
// The current context when a state call may run: null without one, and null
// with GL_INVALID_OPERATION recorded inside glBegin/glEnd.
GLContext* gcStateContext();
// The generic glGetError.
GLenum gcGetError();

// Marks a validation group dirty, listing its proc once until the next pass.
void gcMarkGroup(GLContext* context, uint32_t group);
// Marks the general change (no proc).
void gcMarkGeneralChange(GLContext* context);
// Clears the pending list and dirty words (the end of a validation pass).
void gcClearValidation(GLContext* context);

// Makes `table` current and hands it to the system library's callback.
void gcInstallDispatch(GLContext* context, const DispatchTable* table);
// The current context's table.
const DispatchTable* gcCurrentDispatch();
// Switches the context to the no-context table without the callback.
void gcInstallNoContextDispatch(GLContext* context);
