// The transformation matrices of a context: one modelview stack per vertex
// unit, the projection stack and one texture stack per texture unit, the
// matrix mode that picks the stack the matrix entries act on, and the marks
// that tell validation which combined and texture matrices to redo.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/matrix_math.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

constexpr uint32_t kMatrixVertexUnits = 4;
constexpr uint32_t kMatrixTextureUnits = 8;

// transformDirty bits: 1 << u for texture unit u, then these two.
constexpr uint32_t kTransformDirtyModelview = 0x10000;
constexpr uint32_t kTransformDirtyProjection = 0x20000;

// Extension slots of the transpose forms.
constexpr uint32_t kSlotLoadTransposeMatrixf = 452, kSlotLoadTransposeMatrixd = 453;
constexpr uint32_t kSlotMultTransposeMatrixf = 454, kSlotMultTransposeMatrixd = 455;

// One stack entry. A push copies it whole, so the new top keeps the inverse
// and the combined matrix of the one below.
struct MatrixStackEntry {
    MatrixRecord matrix;
    MatrixRecord inverseTranspose;  // transforms planes and normals; matrix's type
    MatrixRecord combined;          // projection x matrix; modelview entries only
    int32_t inverseStale;           // 1 when inverseTranspose no longer matches
    // GL_RESCALE_NORMAL's factor: one over the length of the inverse's third
    // row, brought up to date with the inverse.
    float rescaleFactor;
};

struct MatrixStack {
    MatrixStackEntry* top;    // entries lie contiguously from the stack's base
    int32_t maxDepth;
    int32_t depth;            // index of the top entry, 0 = bottom
    uint32_t transformDirtyBits;
    uint32_t textureDirtyBits;
};

// What currentStack names while the context has no stacks (before its
// stacks are set up, after they are freed): no top entry, so every matrix
// entry stops before touching it, and the current stack is never null.
// Read-only storage: a write through it would fault rather than be shared
// between contexts.
extern const MatrixStack gcNoMatrixStack;
inline MatrixStack* gcNoStack() { return const_cast<MatrixStack*>(&gcNoMatrixStack); }

// A value no picker field holds (no procedure lies at the top of the
// address space).
constexpr uintptr_t kNoPickerField = ~uintptr_t{0};

// What a picker stores for each matrix type, remembered so that the matrix
// calls copy three words instead of calling the picker each time. Filled
// again whenever the context's picker is another (make-current installs it).
struct PickedProcs {
    TransformProc rows[MATRIX_WINDOW_ORTHO + 1][3];  // null: the picker leaves it
    uint32_t completeRows;  // bit t: row t names all three, so it is copied whole
    // bit t: row t names transform3 and transform4 and leaves transform2 (the
    // inverse picker's rows), so those two are copied as one.
    uint32_t tailRows;
};

struct TransformState {
    GLenum matrixMode;               // as glGet reports it
    MatrixStack* currentStack = gcNoStack();  // the stack the matrix entries act on; never null
    uint32_t currentVertexUnit;      // unit whose modelview GL_MODELVIEW selects
    uint32_t activeVertexUnits;      // units in use for vertex blending
    MatrixStack modelviewStacks[kMatrixVertexUnits];
    MatrixStack projectionStack;
    MatrixStack textureStacks[kMatrixTextureUnits];
    uint32_t textureMatrixUnit;      // unit whose stack GL_TEXTURE selects
    uint32_t currentProgramMatrix;   // GL_MATRIXi_ARB modes
    void* modelviewBlocks[kMatrixVertexUnits];
    void* projectionBlock;
    void* textureBlocks[kMatrixTextureUnits];
    // Vertices that polygon clipping creates: 2 per clip plane plus 12.
    void* clipVertexBlock;
    SwVertex* clipVertexPool;  // 32-byte aligned inside the block
    uint32_t clipVertexCount;
    // The back end's picker fields (pickMatrixProcs, pickInverseProcs) that
    // matrixProcs and inverseProcs were filled for, bit 0 flipped; 0: not
    // filled. Side by side as the fields are, so one compare checks both.
    uintptr_t pickerKeys[2];
    // The two fields themselves, as pickerKeys were filled for them, while
    // both identity rows take one copy each (the matrix's whole, the
    // inverse's two named procedures); kNoPickerField otherwise.
    // glLoadIdentity compares only these, as they stand. Zero would match
    // null fields: a value-initialised state starts at kNoPickerField, and
    // gcAllocMatrixStacks sets it in a created context's zero-filled record.
    alignas(16) uintptr_t identityFields[2] = {kNoPickerField, kNoPickerField};
    // The matrix picker field itself while its scale-translate row is one
    // copy; kNoPickerField otherwise. glScale and glTranslate compare only
    // this.
    uintptr_t scaleTranslateField = kNoPickerField;
    PickedProcs matrixProcs, inverseProcs;
    // Vertex blending: the units that take part ((1 << activeVertexUnits) - 1)
    // and the vertex stream (0 or 1) each unit reads its position and normal from.
    uint32_t vertexUnitMask;
    uint32_t blendStreamSource[kMatrixVertexUnits];
};

// Allocates the stack storage (context creation); false when out of memory.
bool gcAllocMatrixStacks(GLContext* context);
// Frees it; safe on a partly allocated state.
void gcFreeMatrixStacks(GLContext* context);
// Fills every stack with its identity bottom entry and selects modelview 0.
void gcInitMatrixStacks(GLContext* context);

// The type of product = current x applied, from the types both had before.
void gcMatrixProductType(MatrixRecord* product, const MatrixRecord* applied, const MatrixRecord* current);
// Brings entry's inverseTranspose up to date and clears inverseStale.
void gcUpdateMatrixInverse(GLContext* context, MatrixStackEntry* entry);
// Types a freshly computed combined matrix and picks its procedures.
void gcUpdateCombinedMatrix(GLContext* context, MatrixRecord* combined);
// Number of modelview stacks the context has (vertexUnitLimit).
uint32_t gcVertexUnitLimit(const GLContext* context);
// The context's matrix-procedure pickers, with the plain ones when make-current
// has not installed any yet.
void gcPickMatrix(GLContext* context, MatrixRecord* m);
void gcPickInverse(GLContext* context, MatrixRecord* m);

// Puts the matrix entry points into a template DispatchTable.
void gcFillMatrixDispatch(DispatchTable& table);

void gcMatrixMode(GLenum mode);
void gcLoadIdentity();
void gcLoadMatrixf(const GLfloat* m);
void gcLoadMatrixd(const GLdouble* m);
void gcLoadTransposeMatrixf(const GLfloat* m);
void gcLoadTransposeMatrixd(const GLdouble* m);
void gcMultMatrixf(const GLfloat* m);
void gcMultMatrixd(const GLdouble* m);
void gcMultTransposeMatrixf(const GLfloat* m);
void gcMultTransposeMatrixd(const GLdouble* m);
void gcRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void gcRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
void gcScalef(GLfloat x, GLfloat y, GLfloat z);
void gcScaled(GLdouble x, GLdouble y, GLdouble z);
void gcTranslatef(GLfloat x, GLfloat y, GLfloat z);
void gcTranslated(GLdouble x, GLdouble y, GLdouble z);
void gcFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void gcOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void gcPushMatrix();
void gcPopMatrix();
