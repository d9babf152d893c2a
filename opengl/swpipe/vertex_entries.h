// glVertex2fv, 3fv and 4fv of the host path: each stores one vertex in the
// batch with its clip position and frustum codes and leaves every other
// per-vertex result to the flush. They come in per-CPU forms that give the
// same codes; the pickers install one set with the batch's stage procs.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

void swVertex2fv(const GLfloat* v);
void swVertex3fv(const GLfloat* v);
void swVertex4fv(const GLfloat* v);
void swVertex2fvX87(const GLfloat* v);
void swVertex3fvX87(const GLfloat* v);
void swVertex4fvX87(const GLfloat* v);
void swVertex2fvSse(const GLfloat* v);
void swVertex3fvSse(const GLfloat* v);
void swVertex4fvSse(const GLfloat* v);
void swVertex2fv3dnow(const GLfloat* v);
void swVertex3fv3dnow(const GLfloat* v);
void swVertex4fv3dnow(const GLfloat* v);
// The programmable path's entries: the vertex with its attributes and no
// clip position, which the program gives it at the flush.
void swVertex2fvProgram(const GLfloat* v);
void swVertex3fvProgram(const GLfloat* v);
void swVertex4fvProgram(const GLfloat* v);

// The range transforms of array draws in each CPU form, by size mask (entry
// 1 two-, 2-3 three-, 4-7 four-component positions); the picker puts its
// form's table in the batch.
struct SwVertexBatch;
using SwRangeTransformProc = void (*)(GLContext* context, SwVertexBatch* batch);
extern const SwRangeTransformProc* const swRangeTransformsX87;
extern const SwRangeTransformProc* const swRangeTransformsSse;
extern const SwRangeTransformProc* const swRangeTransforms3dnow;
extern const SwRangeTransformProc* const swRangeTransformsProgram;

// The CPU pickers: the entries, glBegin and glEnd, the batch's stage procs
// and the attribute copier.
void swPickVertexProcsX87(GLContext* context);
void swPickVertexProcsSSE(GLContext* context);
void swPickVertexProcs3DNow(GLContext* context);
// With a vertex program or vertex shader enabled: the programmable entries,
// glBegin and glEnd, and the programmable range transforms.
void swPickVertexProcsProgram(GLContext* context);
// The CPU picker for a CPU feature word: SSE (0x4), else 3DNow! (0x2), else x87.
using SwPickerProc = void (*)(GLContext* context);
SwPickerProc swSelectVertexPicker(uint32_t cpuFeatures);
// What a picker of its own (vertex blending) installs with glBegin and
// glEnd of the host path: the glVertex entries, the window proc, the
// range transforms, the eye transforms (three: 2-, 3-, 4-component) and the
// normal proc; everything else as the CPU pickers install it.
struct SwVertexProcSet {
    void (*v2)(const GLfloat*);
    void (*v3)(const GLfloat*);
    void (*v4)(const GLfloat*);
    SwBatchProc window;
    const SwBatchProc* rangeTransforms;
    const SwBatchProc* eyeTransforms;
    SwBatchProc normalProc;
};
void swInstallVertexProcs(GLContext* context, const SwVertexProcSet& set);
// Runs the picker the state calls for: the programmable picker with a
// vertex program or shader enabled, else the blend picker with
// GL_VERTEX_BLEND_ARB on, else the BackendProcs word (the CPU picker the
// first make-current stores, or a generation's own).
void swPickVertexProcs(GLContext* context);

// True while the context draws through the host path: the pickers then make
// its own table the back-end table and write their entries there.
bool swOnHostPath(const GLContext* context);
