/*
 * Turns processed vertices into a stream of floats in the buffer the application registered with
 * glFeedbackBuffer. That call records buffer, size and record type in the context, and is refused
 * once feedback mode is on, so the type cannot change in the middle of a stream. The primitive
 * procs write a token, then one record per vertex through WriteVertex, which picks the fields from
 * the type. Every float passes through swFeedbackWrite, which alone advances the write position
 * and raises the overflow flag.
 */
#include "opengl/swpipe/feedback.h"

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr uint32_t kFaceFront = 0, kFaceBack = 1;

GcSelectState& State(GLContext* c) { return c->gl.select; }

// Relies on the GL type enums being consecutive, from GL_2D up to GL_4D_COLOR_TEXTURE, each later
// type holding at least the fields of the earlier ones.
bool Writes(GLenum type, GLenum at) { return type >= at; }

// The vertex's results the record needs, completed when it lacks them.
// The batch owns the vertex; the primitive procs hand it on as const.
void Complete(GLContext* c, const SwVertex* v, uint32_t request) {
    // All requested bits must be present; a vertex with only some of them still goes to the
    // completion proc.
    if ((v->flags & request) == request) return;
    if (SwCompletionProc complete = c->sw.completionProcs[swSizeCode(v)])
        complete(c, const_cast<SwVertex*>(v), request);
}

// The colour comes in separately because flat shading or a back face may need another one than the
// vertex's own. With RGBA colour a record is 2, 3, 7, 11 or 12 floats long, by ascending type; in
// colour index mode the last three are 4, 8 and 9.
void WriteVertex(GLContext* c, const SwVertex* v, const float* colour) {
    const GLenum type = c->gl.feedbackType;
    swFeedbackWrite(c, gcWindowToDrawableX(c, v->window[0]));
    swFeedbackWrite(c, gcWindowToDrawableY(c, v->window[1]));
    if (type == GL_2D) return;
    const float depthMax = c->limits.depthMax;
    // Window depth is in depth buffer units, so dividing by the maximum brings it back to the 0 to
    // 1 scale; a zero maximum leaves it undivided.
    swFeedbackWrite(c, depthMax != 0.0f ? v->window[2] / depthMax : v->window[2]);
    if (type == GL_4D_COLOR_TEXTURE) swFeedbackWrite(c, v->clip[3]);
    if (!Writes(type, GL_3D_COLOR)) return;
    if (c->formatRecord.colorIndexMode) {
        swFeedbackWrite(c, colour[0]);
    } else {
        // Colours are held in framebuffer units and are divided back per channel.
        const float* range = c->limits.framebufferColorRange;
        for (int i = 0; i < 4; ++i) swFeedbackWrite(c, colour[i] / range[i]);
    }
    if (!Writes(type, GL_3D_COLOR_TEXTURE)) return;
    // Texture coordinates are completed this late so that the smaller record types never ask for
    // them.
    Complete(c, v, kSwValidTexCoords);
    for (int i = 0; i < 4; ++i) swFeedbackWrite(c, v->texCoord[0][i]);
}

const float* CurrentFaceColor(const SwVertex* v) { return v->faceColor ? v->faceColor : v->color; }

bool Flat(const GLContext* c) { return c->gl.shadeModel == GL_FLAT; }

// The next line segment: a reset token when it starts the stipple afresh.
void LineToken(GLContext* c) {
    // Zero means the next segment restarts the stipple. Setting it to 1 makes the following
    // segments plain line tokens until it is cleared again.
    if (!c->sw.lineStippleRestart) {
        c->sw.lineStippleRestart = 1;
        swFeedbackWrite(c, kSwLineResetToken);
    } else {
        swFeedbackWrite(c, kSwLineToken);
    }
}

// Which face the triangle shows: the signed area in window coordinates
// (zero counts as positive), read through glFrontFace and the drawable's
// y direction (a top-down drawable has a negative y scale).
uint32_t FaceShown(const GLContext* c, const SwVertex* a, const SwVertex* b, const SwVertex* v) {
    const float* pa = a->window;
    const float* pb = b->window;
    const float* pc = v->window;
    // For a = (0,0), b = (10,0), v = (0,10) this gives 0 * -10 - (-10 * 10) = 100, positive:
    // counter-clockwise with y up, clockwise in a top-down drawable.
    const float area = (pa[0] - pc[0]) * (pb[1] - pc[1]) - (pa[1] - pc[1]) * (pb[0] - pc[0]);
    const bool positive = !(area < 0.0f);
    const bool yUp = !(c->view.viewportScale[1] < 0.0f);
    const bool counterClockwise = positive == yUp;
    const bool front = (c->gl.polygon.frontFace == GL_CCW) == counterClockwise;
    return front ? kFaceFront : kFaceBack;
}

bool Culled(const GLContext* c, uint32_t face) {
    if (!(c->gl.enables & kEnableCullFace)) return false;
    const GLenum cull = c->gl.polygon.cullFace;
    return cull == GL_FRONT_AND_BACK || cull == (face == kFaceFront ? GL_FRONT : GL_BACK);
}

void PixelToken(GLContext* c, float token, const SwVertex* v) {
    swFeedbackWrite(c, token);
    swFeedbackVertex(c, v);
}

}  // namespace

// All checks come before the first store, so a refused call leaves the earlier buffer in place.
void swFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) return gcSetError(GL_INVALID_ENUM);
    if (size < 0) return gcSetError(GL_INVALID_VALUE);
    if (c->gl.renderMode == GL_FEEDBACK) return gcSetError(GL_INVALID_OPERATION);
    GcSelectState& s = State(c);
    c->gl.feedbackType = type;
    s.feedbackBuffer = buffer;
    s.feedbackPos = buffer;
    s.feedbackSize = size;
    s.feedbackOverflow = 0;
}

// Outside feedback mode the call is ignored without an error.
void swPassThrough(GLfloat token) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (c->gl.renderMode != GL_FEEDBACK || State(c).feedbackOverflow) return;
    swFeedbackWrite(c, kSwPassThroughToken);
    swFeedbackWrite(c, token);
}

void swFeedbackWrite(GLContext* context, float value) {
    GcSelectState& s = State(context);
    // The flag is sticky and a record is not held back for lack of room: with size 3, a GL_2D line
    // stores its token and first x and y, and the fourth float sets the flag.
    if (s.feedbackOverflow) return;
    // A null buffer holds nothing, whatever size it was given with.
    if (s.feedbackBuffer && s.feedbackPos && s.feedbackPos < s.feedbackBuffer + s.feedbackSize) {
        *s.feedbackPos++ = value;
        return;
    }
    s.feedbackOverflow = 1;
}

void swFeedbackVertex(GLContext* context, const SwVertex* vertex) {
    WriteVertex(context, vertex, CurrentFaceColor(vertex));
}

void swFeedbackPoint(GLContext* context, const SwVertex* a) {
    swFeedbackWrite(context, kSwPointToken);
    swFeedbackVertex(context, a);
}

void swFeedbackLine(GLContext* context, const SwVertex* a, const SwVertex* b) {
    // A flat-shaded line takes its second vertex's colour throughout.
    const float* first = Flat(context) ? CurrentFaceColor(b) : CurrentFaceColor(a);
    LineToken(context);
    WriteVertex(context, a, first);
    WriteVertex(context, b, CurrentFaceColor(b));
}

void swFeedbackTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    const uint32_t face = FaceShown(context, a, b, c);
    // A culled face leaves nothing in the buffer, not even a token.
    if (Culled(context, face)) return;
    const bool twoSided = (context->gl.enables & kEnableLighting) && context->gl.lightModelTwoSide;
    const bool back = face == kFaceBack && twoSided;
    const uint32_t request = back ? kSwValidBackColor : kSwValidFrontColor;
    const SwVertex* v[3] = {a, b, c};
    const float* colours[3];
    if (Flat(context)) {
        // Without a provoking vertex set, the last one supplies the flat colour, and only that
        // vertex needs its colour completed.
        const SwVertex* p = context->sw.provoking ? context->sw.provoking : c;
        Complete(context, p, request);
        colours[0] = colours[1] = colours[2] = back ? p->backColor : p->color;
    } else {
        for (int i = 0; i < 3; ++i) {
            Complete(context, v[i], request);
            colours[i] = back ? v[i]->backColor : v[i]->color;
        }
    }
    // The polygon mode follows the face shown, even when lighting is one-sided and the front
    // colour is used.
    const GLenum mode = face == kFaceFront ? context->gl.polygon.frontMode : context->gl.polygon.backMode;
    if (mode == GL_POINT) {
        for (int i = 0; i < 3; ++i) {
            if (!(v[i]->flags & kSwFlagEdge)) continue;
            swFeedbackWrite(context, kSwPointToken);
            WriteVertex(context, v[i], colours[i]);
        }
    } else if (mode == GL_LINE) {
        for (int i = 0; i < 3; ++i) {
            if (!(v[i]->flags & kSwFlagEdge)) continue;
            // The edge flag of vertex i governs the edge from i to the next vertex, the third edge
            // closing back to vertex 0.
            const int j = (i + 1) % 3;
            LineToken(context);
            WriteVertex(context, v[i], colours[i]);
            WriteVertex(context, v[j], colours[j]);
        }
    } else {
        // A filled face ignores edge flags: token, vertex count, three records, so 8 floats for
        // GL_2D.
        swFeedbackWrite(context, kSwPolygonToken);
        swFeedbackWrite(context, 3.0f);
        for (int i = 0; i < 3; ++i) WriteVertex(context, v[i], colours[i]);
    }
}

void swFeedbackBitmapToken(GLContext* context, const SwVertex* v) { PixelToken(context, kSwBitmapToken, v); }
void swFeedbackDrawPixelToken(GLContext* context, const SwVertex* v) { PixelToken(context, kSwDrawPixelToken, v); }
void swFeedbackCopyPixelToken(GLContext* context, const SwVertex* v) { PixelToken(context, kSwCopyPixelToken, v); }

void swFillFeedbackDispatch(DispatchTable& table) {
    table.cells[kSlot_FeedbackBuffer] = dispCell(&swFeedbackBuffer);
    table.cells[kSlot_PassThrough] = dispCell(&swPassThrough);
}
