/*
 * Records which drawn primitives hit while the render mode is GL_SELECT. The primitive forms pass
 * window depths to gcSelectHit, which opens a record on the first hit and only widens its depth
 * range on later ones. Every successful change to the name stack clears hitPending, so the next
 * hit opens a new record with the new names. gcBeginSelectPass resets all of this when the mode is
 * entered.
 */
#include "opengl/core/selection.h"

#include <cmath>

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

constexpr uint32_t kEnableCullFace = 1u << 13;

GcSelectState& Select(GLContext* c) { return c->gl.select; }
// nameStackTop points one past the last name, so an empty stack gives 0.
uint32_t Depth(const GLContext* c) { return static_cast<uint32_t>(c->gl.nameStackTop - c->blocks.nameStack); }

// The name-stack entries' common head: false when the call must stop here
// (inside glBegin/glEnd, or silently outside GL_SELECT).
bool NameStackCall(GLContext* c) {
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return false;
    }
    return c->gl.renderMode == GL_SELECT;
}

bool Culled(const GLContext* c, const SwVertex* a, const SwVertex* b, const SwVertex* v) {
    if (!(c->gl.enables & kEnableCullFace)) return false;
    const GLenum mode = c->gl.polygon.cullFace;
    if (mode == GL_FRONT_AND_BACK) return true;
    // Twice the signed area: a (1,0), b (0,1), v (0,0) gives +1, counter-clockwise. With GL_CCW
    // and an unflipped drawable that is front, culled under GL_FRONT and kept under GL_BACK. An
    // area of zero counts as counter-clockwise.
    const float area = (a->window[0] - v->window[0]) * (b->window[1] - v->window[1]) -
                       (a->window[1] - v->window[1]) * (b->window[0] - v->window[0]);
    // A flipped drawable reverses the winding seen in window coordinates, so it inverts the
    // front-face setting.
    const bool ccwFront = (c->gl.polygon.frontFace == GL_CCW) != gcDrawableFlipped(c);
    // A NaN area is not >= 0: it counts as clockwise.
    const bool front = ccwFront ? area >= 0.0f : !(area >= 0.0f);
    return front ? mode == GL_FRONT : mode == GL_BACK;
}

}  // namespace

// Negative z, zero and NaN give 0, and z 0.5 gives 2147482496. For z 2.0 the low word is
// 4294962688. The cap at 1.8e19 keeps the value inside 64 bits, where the conversion is defined.
uint32_t gcHitDepth(float z) {
    // Through 64 bits so z above 1.0 keeps its low word rather than saturating.
    const float scaled = z * kHitDepthScale;
    if (!(scaled > 0.0f)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(std::fmin(scaled, 1.8e19f)));
}

void gcSelectBuffer(GLsizei size, GLuint* buffer) {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (size < 0) return gcSetError(GL_INVALID_VALUE);
    // A buffer swap during a pass would strand selectPos and hitDepthReset, so it is refused.
    if (c->gl.renderMode == GL_SELECT) return gcSetError(GL_INVALID_OPERATION);
    GcSelectState& s = Select(c);
    s.selectOverflow = 0;
    s.selectBuffer = s.selectPos = buffer;
    s.selectSize = size;
}

void gcInitNames() {
    GLContext* c = gcCurrentContext();
    if (!NameStackCall(c)) return;
    c->gl.nameStackTop = c->blocks.nameStack;
    Select(c).hitPending = 0;
}

void gcLoadName(GLuint name) {
    GLContext* c = gcCurrentContext();
    if (!NameStackCall(c)) return;
    if (Depth(c) == 0) return gcSetError(GL_INVALID_OPERATION);
    c->gl.nameStackTop[-1] = name;
    Select(c).hitPending = 0;
}

void gcPopName() {
    GLContext* c = gcCurrentContext();
    if (!NameStackCall(c)) return;
    if (Depth(c) == 0) return gcSetError(GL_STACK_UNDERFLOW);
    --c->gl.nameStackTop;
    Select(c).hitPending = 0;
}

void gcPushName(GLuint name) {
    GLContext* c = gcCurrentContext();
    if (!NameStackCall(c)) return;
    if (Depth(c) >= c->limits.maxNameStackDepth) return gcSetError(GL_STACK_OVERFLOW);
    *c->gl.nameStackTop++ = name;
    Select(c).hitPending = 0;
}

// With names 7 and 9 stacked, hits at z 0.0 and 1.0 leave one record of five words: 2, 0,
// 4294964992, 7, 9.
void gcSelectHit(GLContext* c, float z) {
    GcSelectState& s = Select(c);
    if (s.selectOverflow) return;
    const uint32_t d = gcHitDepth(z);
    if (s.hitPending) {
        if (d < s.hitDepthReset[0]) s.hitDepthReset[0] = d;
        if (d > s.hitDepthReset[1]) s.hitDepthReset[1] = d;
        return;
    }
    s.hitPending = 1;
    uint32_t* const end = s.selectBuffer + s.selectSize;
    uint32_t* p = s.selectPos;
    // Every word is checked against the end: a record may be cut anywhere,
    // and what was written of it stays.
    auto put = [&](uint32_t word) {
        if (p == end) {
            s.selectPos = end;
            s.selectOverflow = 1;
            return false;
        }
        *p++ = word;
        return true;
    };
    if (!put(Depth(c))) return;
    ++s.hitCount;
    // Later hits widen the range through this pointer. If the pair itself is cut off,
    // selectOverflow is set and the early return above keeps the pointer from being used.
    s.hitDepthReset = p;
    if (!put(d) || !put(d)) return;
    for (const uint32_t* n = c->blocks.nameStack; n != c->gl.nameStackTop; ++n)
        if (!put(*n)) return;
    s.selectPos = p;
}

void gcSelectPoint(GLContext* context, const SwVertex* a) { gcSelectHit(context, a->window[2]); }

void gcSelectLine(GLContext* context, const SwVertex* a, const SwVertex* b) {
    gcSelectHit(context, a->window[2]);
    gcSelectHit(context, b->window[2]);
}

void gcSelectTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    if (Culled(context, a, b, c)) return;
    gcSelectHit(context, a->window[2]);
    gcSelectHit(context, b->window[2]);
    gcSelectHit(context, c->window[2]);
}

void gcBeginSelectPass(GLContext* c) {
    GcSelectState& s = Select(c);
    s.selectPos = s.selectBuffer;
    s.selectOverflow = 0;
    c->gl.nameStackTop = c->blocks.nameStack;
    s.hitPending = 0;
    s.hitCount = 0;
    s.hitDepthReset = nullptr;
}

void gcFillSelectionDispatch(DispatchTable& t) {
    t.cells[kSlot_SelectBuffer] = dispCell(&gcSelectBuffer);
    t.cells[kSlot_InitNames] = dispCell(&gcInitNames);
    t.cells[kSlot_LoadName] = dispCell(&gcLoadName);
    t.cells[kSlot_PopName] = dispCell(&gcPopName);
    t.cells[kSlot_PushName] = dispCell(&gcPushName);
}
