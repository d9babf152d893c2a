// Selection: the application's hit buffer, the name stack entries, the
// routine that records one hit, and the point, line and triangle forms the
// software pipeline runs instead of rasterising while the render mode is
// GL_SELECT. Hit records are 32-bit words: name count, lowest depth,
// highest depth, then the names from the bottom of the stack.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/select_state.h"

struct GLContext;
struct SwVertex;

// Window z 1.0 maps to this, not to 2^32 - 1: the hardware's depth scale.
constexpr float kHitDepthScale = 4294964992.0f;


// The depth word of a hit at window z.
uint32_t gcHitDepth(float z);

// Entry points.
void gcSelectBuffer(GLsizei size, GLuint* buffer);
void gcInitNames();
void gcLoadName(GLuint name);
void gcPopName();
void gcPushName(GLuint name);

// Records one vertex's depth in the open hit record, opening one if none is.
void gcSelectHit(GLContext* context, float z);
// The selection forms of the primitive procedures (window coordinates read).
void gcSelectPoint(GLContext* context, const SwVertex* a);
void gcSelectLine(GLContext* context, const SwVertex* a, const SwVertex* b);
void gcSelectTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);

// Resets the selection pass (entering GL_SELECT with a buffer set).
void gcBeginSelectPass(GLContext* context);

// Puts the name-stack and selection-buffer entries into a template table.
void gcFillSelectionDispatch(DispatchTable& table);
