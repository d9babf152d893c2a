#include "opengl/hw/begin_end.h"

#include <cstring>

#include "opengl/core/attrib_fetch.h"
#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/host_path.h"
#include "opengl/hw/line_stipple.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"

namespace {

// The first generation's registers the per-primitive changes write.
constexpr uint32_t kRegSetupControl = 0x713;
constexpr uint32_t kRegEnableControl = 0x70E;
constexpr uint32_t kFlatPolygonBits = 0xC0;   // cleared: a flat polygon takes the last vertex's colour
constexpr uint32_t kPolygonStippleBit = 0x1;  // the chip would stipple lines too

// The attributes whose batch records carry a component code: glBegin
// clears them, the entries and gathers set them.
constexpr uint32_t kCodedSlots[] = {
    kHwSlotPosition,   kHwSlotWeights,        kHwSlotColor,          kHwSlotSecondaryColor,
    kHwSlotTexture0,   kHwSlotTexture0 + 1,   kHwSlotTexture0 + 2,   kHwSlotTexture0 + 3,
    kHwSlotTexture0 + 4, kHwSlotTexture0 + 5, kHwSlotTexture0 + 6,   kHwSlotTexture0 + 7,
    kHwSlotStreamPosition, kHwSlotStreamNormal,
};

// A one-register type-0 packet: header (count - 1) << 16 | register.
void WriteRegister(GLContext* c, uint32_t reg, uint32_t value) {
    CommandBuffer& cb = c->cb;
    if (!cb.cursor) return;
    if (cb.end - cb.cursor < 2) icdFlushCommandBuffer(c);
    cb.cursor[0] = reg;
    cb.cursor[1] = value;
    cb.cursor += 2;
}

void ReenterBegin(GLContext* c, GLenum mode) {
    reinterpret_cast<Gl11Proc_Begin>(c->immediateTable.cells[kSlot_Begin])(mode);
}

// Format, then render: the back end's rows for the batch's mode.
void DrawBatch(GLContext* c) {
    HwVertexBuffer& b = c->vertexBuffer;
    if (b.formatRow) b.formatRow[b.mode](c);
    if (b.renderRow) b.renderRow[b.mode](c);
}

// Steps 1-2 of both glBegin forms: true when the call is finished.
bool BeginSettled(GLContext* c, GLenum mode) {
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return true;
    }
    // Pending state is validated before the mode is looked at: validation
    // may install another glBegin, and the one re-entered refuses a bad mode
    // itself (every glBegin a table can hold does).
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        if (c->hwValidation.currentColorProc) c->hwValidation.currentColorProc(c);
        c->beginState = kBeginOutsideValid;
        ReenterBegin(c, mode);
        return true;
    }
    if (mode > GL_POLYGON) {
        gcSetError(GL_INVALID_ENUM);
        return true;
    }
    return false;
}

void OpenPrimitive(GLContext* c, GLenum mode) {
    HwImmediateWords& w = c->immediate;
    if (mode == GL_POLYGON && c->gl.shadeModel == GL_FLAT) {
        w.setupControl &= ~kFlatPolygonBits;
        WriteRegister(c, kRegSetupControl, w.setupControl);
    }
    HwVertexBuffer& b = c->vertexBuffer;
    c->beginState = kBeginInside;
    AttribArrayRecord* batch = b.records[kHwSetBatch];
    for (uint32_t slot : kCodedSlots) batch[slot].componentCode = 0;
    batch[kHwSlotNormal].hwStride = 0;
    b.count = 0;
    // A loop split in a primitive whose glEnd did not close it must not
    // steer this primitive's carries.
    b.loopStartSaved = 0;
    b.mode = mode;
    c->dma.ring = &c->dma;
    w.ringRestart = 1;
}

template <uint32_t SizeBit>
inline void StoreVertex(float x, float y, float z, float w) {
    GLContext* c = gcCurrentContext();
    HwVertexBuffer& b = c->vertexBuffer;
    if (b.count == b.batchLimit) {
        DrawBatch(c);
        hwCarryTable[b.mode * 2 + b.loopStartSaved](&b);
    }
    if constexpr (SizeBit != 0) b.records[kHwSetBatch][kHwSlotPosition].componentCode |= SizeBit;
    float* p = b.arrays[kHwArrayPosition] + 4 * b.count;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = w;
    b.gather(c, &c->gl);
    ++b.count;
}

template <typename T>
inline void V2(T x, T y) {
    StoreVertex<0>(static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f);
}
template <typename T>
inline void V3(T x, T y, T z) {
    StoreVertex<kHwPositionHasZ>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f);
}
template <typename T>
inline void V4(T x, T y, T z, T w) {
    StoreVertex<kHwPositionHasW>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                 static_cast<float>(w));
}

void CopyEntry(HwVertexBuffer* b, uint32_t to, uint32_t from) {
    // The arrays the immediate path fills: whole entries of each.
    static constexpr uint32_t kCarried[] = {
        kHwArrayPosition,     kHwArrayColor,        kHwArrayNormal, kHwArrayTexture0, kHwArrayTexture0 + 1,
        kHwArrayTexture0 + 2, kHwArraySecondaryColor, kHwArrayWeights, kHwArrayStreamPosition,
        kHwArrayStreamNormal,
    };
    for (uint32_t a : kCarried) std::memcpy(b->arrays[a] + 4 * to, b->arrays[a] + 4 * from, 16);
}

}  // namespace

void hwBegin(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (BeginSettled(c, mode)) return;
    OpenPrimitive(c, mode);
}

void hwBeginSpecial(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (BeginSettled(c, mode)) return;
    HwImmediateWords& w = c->immediate;
    if ((mode == GL_POINTS && w.pointsToHost) || (mode >= GL_TRIANGLES && w.trianglesToHost)) {
        c->vertexBuffer.count = 0;
        c->vertexBuffer.mode = mode;
        hwMoveVerticesToSoftwarePipeline(c);
        ReenterBegin(c, mode);
        return;
    }
    if (mode >= GL_LINES && mode <= GL_LINE_STRIP) {
        if (c->gl.enables & kEnablePolygonStipple) {
            w.enableControl &= ~kPolygonStippleBit;
            WriteRegister(c, kRegEnableControl, w.enableControl);
            w.stippleSuspended = 1;
        }
        hwSetLineStippleMode(c, mode);
    }
    OpenPrimitive(c, mode);
}

namespace {

void EndPrimitive(GLContext* c) {
    HwVertexBuffer& b = c->vertexBuffer;
    b.renderOption = 0;
    const HwTrimProc trim = b.trims[b.mode];
    if (trim && trim(&b)) DrawBatch(c);
    c->beginState = kBeginOutsideValid;
    // A PN table the set-up could not have is asked for again at the next
    // validation. The group is marked here, with the primitive closed, so
    // the next glBegin runs the PN group procedure once more.
    if (c->pnTess.retryBits && (c->gl.enables & kEnablePnTriangles)) gcMarkGroup(c, VALIDATE_PN_TRIANGLES);
}

}  // namespace

void hwEnd() {
    GLContext* c = gcCurrentContext();
    if (c->beginState != kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    EndPrimitive(c);
}

void hwEndSpecial() {
    GLContext* c = gcCurrentContext();
    if (c->beginState != kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    EndPrimitive(c);
    HwImmediateWords& w = c->immediate;
    if ((w.setupControl & kFlatPolygonBits) != kFlatPolygonBits) {
        w.setupControl |= kFlatPolygonBits;
        WriteRegister(c, kRegSetupControl, w.setupControl);
    }
    if ((c->gl.enables & kEnableColorMaterial) && c->hwValidation.currentColorProc)
        c->hwValidation.currentColorProc(c);
    if (w.stippleSuspended) {
        w.enableControl |= kPolygonStippleBit;
        WriteRegister(c, kRegEnableControl, w.enableControl);
        w.stippleSuspended = 0;
    }
}

void hwVertex2d(GLdouble x, GLdouble y) { V2(x, y); }
void hwVertex2dv(const GLdouble* v) { V2(v[0], v[1]); }
void hwVertex2f(GLfloat x, GLfloat y) { V2(x, y); }
void hwVertex2fv(const GLfloat* v) { V2(v[0], v[1]); }
void hwVertex2i(GLint x, GLint y) { V2(x, y); }
void hwVertex2iv(const GLint* v) { V2(v[0], v[1]); }
void hwVertex2s(GLshort x, GLshort y) { V2(x, y); }
void hwVertex2sv(const GLshort* v) { V2(v[0], v[1]); }
void hwVertex3d(GLdouble x, GLdouble y, GLdouble z) { V3(x, y, z); }
void hwVertex3dv(const GLdouble* v) { V3(v[0], v[1], v[2]); }
void hwVertex3f(GLfloat x, GLfloat y, GLfloat z) { V3(x, y, z); }
void hwVertex3fv(const GLfloat* v) { V3(v[0], v[1], v[2]); }
void hwVertex3i(GLint x, GLint y, GLint z) { V3(x, y, z); }
void hwVertex3iv(const GLint* v) { V3(v[0], v[1], v[2]); }
void hwVertex3s(GLshort x, GLshort y, GLshort z) { V3(x, y, z); }
void hwVertex3sv(const GLshort* v) { V3(v[0], v[1], v[2]); }
void hwVertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) { V4(x, y, z, w); }
void hwVertex4dv(const GLdouble* v) { V4(v[0], v[1], v[2], v[3]); }
void hwVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { V4(x, y, z, w); }
void hwVertex4fv(const GLfloat* v) { V4(v[0], v[1], v[2], v[3]); }
void hwVertex4i(GLint x, GLint y, GLint z, GLint w) { V4(x, y, z, w); }
void hwVertex4iv(const GLint* v) { V4(v[0], v[1], v[2], v[3]); }
void hwVertex4s(GLshort x, GLshort y, GLshort z, GLshort w) { V4(x, y, z, w); }
void hwVertex4sv(const GLshort* v) { V4(v[0], v[1], v[2], v[3]); }

void hwEdgeFlag(GLboolean flag) {
    GLContext* c = gcCurrentContext();
    c->gl.currentEdgeFlag = flag ? kEdgeFlagBit : 0;
    if (!flag && c->immediate.edgesToHost) hwMoveVerticesToSoftwarePipeline(c);
}
void hwEdgeFlagv(const GLboolean* flag) { hwEdgeFlag(*flag); }

void hwCarryNone(HwVertexBuffer* b) { b->count = 0; }

void hwCarryLineLoopFirst(HwVertexBuffer* b) {
    CopyEntry(b, kHwSpareEntry, 0);
    CopyEntry(b, 0, b->count - 1);
    b->count = 1;
    b->loopStartSaved = 1;
}

void hwCarryLastVertex(HwVertexBuffer* b) {
    CopyEntry(b, 0, b->count - 1);
    b->count = 1;
}

void hwCarryLastTwoVertices(HwVertexBuffer* b) {
    CopyEntry(b, 0, b->count - 2);
    CopyEntry(b, 1, b->count - 1);
    b->count = 2;
}

void hwCarryFirstAndLast(HwVertexBuffer* b) {
    CopyEntry(b, 1, b->count - 1);
    b->count = 2;
}

// Only a line loop sets the loop-start-saved flag (and glBegin clears it), so
// the other modes' second column is never reached; it repeats the first.
const HwCarryProc hwCarryTable[20] = {
    &hwCarryNone,            &hwCarryNone,             // GL_POINTS
    &hwCarryNone,            &hwCarryNone,             // GL_LINES
    &hwCarryLineLoopFirst,   &hwCarryLastVertex,       // GL_LINE_LOOP
    &hwCarryLastVertex,      &hwCarryLastVertex,       // GL_LINE_STRIP
    &hwCarryNone,            &hwCarryNone,             // GL_TRIANGLES
    &hwCarryLastTwoVertices, &hwCarryLastTwoVertices,  // GL_TRIANGLE_STRIP
    &hwCarryFirstAndLast,    &hwCarryFirstAndLast,     // GL_TRIANGLE_FAN
    &hwCarryNone,            &hwCarryNone,             // GL_QUADS
    &hwCarryLastTwoVertices, &hwCarryLastTwoVertices,  // GL_QUAD_STRIP
    &hwCarryFirstAndLast,    &hwCarryFirstAndLast,     // GL_POLYGON
};

void hwWriteBeginEndEntries(DispatchTable& t, bool special) {
    t.cells[kSlot_Begin] = special ? dispCell(&hwBeginSpecial) : dispCell(&hwBegin);
    t.cells[kSlot_End] = special ? dispCell(&hwEndSpecial) : dispCell(&hwEnd);
#define HLX_WRITE_CELL(name, params) t.cells[kSlot_##name] = dispCell(&hw##name);
    HLX_HW_VERTEX_ENTRIES(HLX_WRITE_CELL)
#undef HLX_WRITE_CELL
    t.cells[kSlot_EdgeFlag] = dispCell(&hwEdgeFlag);
    t.cells[kSlot_EdgeFlagv] = dispCell(&hwEdgeFlagv);
}
