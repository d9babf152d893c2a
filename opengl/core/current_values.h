// The generic current-colour and current-index entry points, and the swap
// hint rectangles of GL_WIN_swap_hint. The chip generations put their own
// immediate-mode colour forms in their tables; these serve the generic path.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

// A colour's four components into a record's four floats.
inline void gcWriteColor(float* dst, float r, float g, float b, float a) {
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = a;
}

struct GLContext;

constexpr uint32_t kSlotAddSwapHintRectWIN = 347;

// Current values beside the ones GcState already holds (colour, index, edge
// flag): kept with them in the current-values block.
struct GcCurrentExtras {
    float normal[4];
    float fogCoord;
    uint8_t colorChanged;  // set by every stored colour or index; the back ends read and clear it
};

// First make-current defaults.
void gcInitCurrentExtras(GLContext* context);
// Puts the colour, index and swap-hint entry points into a template DispatchTable.
void gcFillCurrentValueDispatch(DispatchTable& table);

// Stores an RGBA colour already converted to floats: the common tail of every
// colour entry point (sets colorChanged, runs the colour-material hook).
void gcStoreCurrentColor(GLContext* context, float r, float g, float b, float a);

#define HLX_CURRENT_COLOR_ENTRIES(X)                                                            \
    X(Color3b, (GLbyte r, GLbyte g, GLbyte b)) X(Color3bv, (const GLbyte* v))                    \
    X(Color3d, (GLdouble r, GLdouble g, GLdouble b)) X(Color3dv, (const GLdouble* v))            \
    X(Color3f, (GLfloat r, GLfloat g, GLfloat b)) X(Color3fv, (const GLfloat* v))                \
    X(Color3i, (GLint r, GLint g, GLint b)) X(Color3iv, (const GLint* v))                        \
    X(Color3s, (GLshort r, GLshort g, GLshort b)) X(Color3sv, (const GLshort* v))                \
    X(Color3ub, (GLubyte r, GLubyte g, GLubyte b)) X(Color3ubv, (const GLubyte* v))              \
    X(Color3ui, (GLuint r, GLuint g, GLuint b)) X(Color3uiv, (const GLuint* v))                  \
    X(Color3us, (GLushort r, GLushort g, GLushort b)) X(Color3usv, (const GLushort* v))          \
    X(Color4b, (GLbyte r, GLbyte g, GLbyte b, GLbyte a)) X(Color4bv, (const GLbyte* v))          \
    X(Color4d, (GLdouble r, GLdouble g, GLdouble b, GLdouble a)) X(Color4dv, (const GLdouble* v)) \
    X(Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a)) X(Color4fv, (const GLfloat* v))     \
    X(Color4i, (GLint r, GLint g, GLint b, GLint a)) X(Color4iv, (const GLint* v))               \
    X(Color4s, (GLshort r, GLshort g, GLshort b, GLshort a)) X(Color4sv, (const GLshort* v))     \
    X(Color4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a)) X(Color4ubv, (const GLubyte* v))   \
    X(Color4ui, (GLuint r, GLuint g, GLuint b, GLuint a)) X(Color4uiv, (const GLuint* v))        \
    X(Color4us, (GLushort r, GLushort g, GLushort b, GLushort a)) X(Color4usv, (const GLushort* v))

#define HLX_CURRENT_INDEX_ENTRIES(X)                                                        \
    X(Indexd, (GLdouble c)) X(Indexdv, (const GLdouble* c)) X(Indexf, (GLfloat c))          \
    X(Indexfv, (const GLfloat* c)) X(Indexi, (GLint c)) X(Indexiv, (const GLint* c))        \
    X(Indexs, (GLshort c)) X(Indexsv, (const GLshort* c)) X(Indexub, (GLubyte c))           \
    X(Indexubv, (const GLubyte* c))

// The entry points (the context is the calling thread's current one).
#define HLX_DECLARE_GC_ENTRY(name, params) void gc##name params;
HLX_CURRENT_COLOR_ENTRIES(HLX_DECLARE_GC_ENTRY)
HLX_CURRENT_INDEX_ENTRIES(HLX_DECLARE_GC_ENTRY)
#undef HLX_DECLARE_GC_ENTRY

void gcAddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height);
