// The GL side of PN triangles: the level and the two modes with their
// checks, the marks a change leaves for the next validation, and the
// derived record's life with the context.
#include "opengl/swpipe/pn_state.h"

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/state_entry.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

const int32_t kPnSampleCounts[kPnLevelCount] = {3, 6, 10, 15, 21, 28, 36, 45};
const int32_t kPnTriangleCounts[kPnLevelCount] = {1, 4, 9, 16, 25, 36, 49, 64};
const int32_t kPnIndexCounts[kPnLevelCount] = {3, 12, 27, 48, 75, 108, 147, 192};

namespace {

// A mode arrives as a float and is truncated toward zero; a value no 32-bit
// integer holds (NaN included) names no mode.
bool TruncatedMode(GLfloat value, GLenum* mode) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return false;
    *mode = static_cast<GLenum>(static_cast<int32_t>(value));
    return true;
}

// Storing the same value again marks the change again: the set-up, not the
// entry, decides what to rebuild.
void MarkChange(GLContext* c, uint32_t bit) {
    gcMarkGroupInline(c, VALIDATE_PN_TRIANGLES);
    c->pnDirtyBits |= bit;
}

}  // namespace

void swPnInitState(GLContext* context) {
    PnTessState& s = context->pnTess;
    s = PnTessState{};
    s.level = 0;
    s.segments = 1;
    s.pointSelector = 1;
    s.normalSelector = 2;
    s.sampleCount = kPnSampleCounts[0];
    s.triangleCount = kPnTriangleCounts[0];
    s.indexCount = kPnIndexCounts[0];
    s.sampleSlot = 0;
}

void swPnFreeLevelTables(GLContext* context) {
    PnTessState& s = context->pnTess;
    for (PnIndexTable*& table : s.indexTables) {
        if (table) context->ws.free(table);
        table = nullptr;
    }
    for (float*& table : s.sampleTables) {
        if (table) context->ws.free(table);
        table = nullptr;
    }
    s.indexTable = nullptr;
    s.sampleTable = nullptr;
}

void swPnTrianglesParameter(GLContext* c, GLenum pname, GLfloat value) {
    // Inside glBegin/glEnd a state change would leave the open primitive
    // with no glEnd to finish it: refused like every other state call.
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return;
    }
    GcState& g = c->gl;
    GLenum mode = 0;
    switch (pname) {
        case GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL:
            if (!(value >= 0.0f && value <= static_cast<float>(c->limits.maxPnTriangleLevel))) {
                gcSetError(GL_INVALID_VALUE);
                return;
            }
            g.pnTessellationLevel = value;
            MarkChange(c, kPnDirtyLevel);
            return;
        case GL_PN_TRIANGLES_POINT_MODE_KVL:
            if (!TruncatedMode(value, &mode) ||
                (mode != GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL && mode != GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL)) {
                gcSetError(GL_INVALID_ENUM);
                return;
            }
            g.pnPointMode = mode;
            MarkChange(c, kPnDirtyPointMode);
            return;
        case GL_PN_TRIANGLES_NORMAL_MODE_KVL:
            if (!TruncatedMode(value, &mode) ||
                (mode != GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL && mode != GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL)) {
                gcSetError(GL_INVALID_ENUM);
                return;
            }
            g.pnNormalMode = mode;
            MarkChange(c, kPnDirtyNormalMode);
            return;
        default: gcSetError(GL_INVALID_ENUM); return;
    }
}

void gcPNTrianglesfKVL(GLenum pname, GLfloat param) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    swPnTrianglesParameter(c, pname, param);
}

void gcPNTrianglesiKVL(GLenum pname, GLint param) { gcPNTrianglesfKVL(pname, static_cast<GLfloat>(param)); }

void swFillPnDispatch(DispatchTable& table) {
    table.cells[kSlot_PNTrianglesiKVL] = dispCell(&gcPNTrianglesiKVL);
    table.cells[kSlot_PNTrianglesfKVL] = dispCell(&gcPNTrianglesfKVL);
}
