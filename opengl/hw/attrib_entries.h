// Attribute entry points of the hardware back-end base: glColor,
// glSecondaryColorEXT, glNormal, glTexCoord and glMultiTexCoord in every type
// and vector form. Each one converts its arguments (opengl/hw/attrib_convert.h),
// stores the current value and marks, in the batch records of the vertex
// buffer, which call forms the open batch has seen; none checks glBegin/glEnd.
// The chip generations put them into their back-end tables through the
// installation protocol (opengl/hw/install.h).
//
// Also here: the store-only forms of the host vertex path (current value
// only, nothing marked) and the vertex-stream forms the generic execute
// table offers.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Component-code bits of the colour, secondary-colour and texture records.
constexpr uint32_t kHwCodeThree = 0x1;  // colour: 3 components; texture: 1 or 2 coordinates
constexpr uint32_t kHwCodeFour = 0x2;   // colour: 4 components; texture: 3 or 4 coordinates
// The normal record's hardware stride once glNormal was called in the batch.
constexpr uint32_t kHwNormalStride = 3;

// (suffix, GL type) of the forms each family has, in slot order.
#define HLX_HW_COLOR_TYPES(X) \
    X(b, GLbyte) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort) X(ub, GLubyte) X(ui, GLuint) X(us, GLushort)
#define HLX_HW_NORMAL_TYPES(X) X(b, GLbyte) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort)
#define HLX_HW_COORD_TYPES(X) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort)

#define HLX_HW_DECLARE_COLOR(sfx, T)                                                  \
    void hwColor3##sfx(T r, T g, T b);                                                \
    void hwColor3##sfx##v(const T* v);                                                \
    void hwColor4##sfx(T r, T g, T b, T a);                                           \
    void hwColor4##sfx##v(const T* v);                                                \
    void hwColor3##sfx##NoShadow(T r, T g, T b);                                      \
    void hwColor3##sfx##vNoShadow(const T* v);                                        \
    void hwColor4##sfx##NoShadow(T r, T g, T b, T a);                                 \
    void hwColor4##sfx##vNoShadow(const T* v);                                        \
    void hwSecondaryColor3##sfx##EXT(T r, T g, T b);                                  \
    void hwSecondaryColor3##sfx##vEXT(const T* v);
HLX_HW_COLOR_TYPES(HLX_HW_DECLARE_COLOR)
#undef HLX_HW_DECLARE_COLOR

#define HLX_HW_DECLARE_NORMAL(sfx, T) \
    void hwNormal3##sfx(T x, T y, T z);  \
    void hwNormal3##sfx##v(const T* v);
HLX_HW_NORMAL_TYPES(HLX_HW_DECLARE_NORMAL)
#undef HLX_HW_DECLARE_NORMAL

#define HLX_HW_DECLARE_COORD(sfx, T)                                              \
    void hwTexCoord1##sfx(T s);                                                   \
    void hwTexCoord1##sfx##v(const T* v);                                         \
    void hwTexCoord2##sfx(T s, T t);                                              \
    void hwTexCoord2##sfx##v(const T* v);                                         \
    void hwTexCoord3##sfx(T s, T t, T r);                                         \
    void hwTexCoord3##sfx##v(const T* v);                                         \
    void hwTexCoord4##sfx(T s, T t, T r, T q);                                    \
    void hwTexCoord4##sfx##v(const T* v);                                         \
    void hwMultiTexCoord1##sfx##ARB(GLenum target, T s);                          \
    void hwMultiTexCoord1##sfx##vARB(GLenum target, const T* v);                  \
    void hwMultiTexCoord2##sfx##ARB(GLenum target, T s, T t);                     \
    void hwMultiTexCoord2##sfx##vARB(GLenum target, const T* v);                  \
    void hwMultiTexCoord3##sfx##ARB(GLenum target, T s, T t, T r);                \
    void hwMultiTexCoord3##sfx##vARB(GLenum target, const T* v);                  \
    void hwMultiTexCoord4##sfx##ARB(GLenum target, T s, T t, T r, T q);          \
    void hwMultiTexCoord4##sfx##vARB(GLenum target, const T* v);
HLX_HW_COORD_TYPES(HLX_HW_DECLARE_COORD)
#undef HLX_HW_DECLARE_COORD

// Store-only colours: the current colour, nothing else.
void hwColor3dPlain(GLdouble r, GLdouble g, GLdouble b);
void hwColor3dvPlain(const GLdouble* v);
void hwColor3fPlain(GLfloat r, GLfloat g, GLfloat b);
void hwColor3sPlain(GLshort r, GLshort g, GLshort b);
void hwColor3svPlain(const GLshort* v);
void hwColor4bPlain(GLbyte r, GLbyte g, GLbyte b, GLbyte a);
void hwColor4dvPlain(const GLdouble* v);
void hwColor4fvPlain(const GLfloat* v);
void hwColor4iPlain(GLint r, GLint g, GLint b, GLint a);
void hwColor4uiPlain(GLuint r, GLuint g, GLuint b, GLuint a);
void hwColor4uivPlain(const GLuint* v);

// Store-only normals: the current normal, nothing else.
void hwNormal3bPlain(GLbyte x, GLbyte y, GLbyte z);
void hwNormal3bvPlain(const GLbyte* v);
void hwNormal3dPlain(GLdouble x, GLdouble y, GLdouble z);
void hwNormal3fPlain(GLfloat x, GLfloat y, GLfloat z);
void hwNormal3ivPlain(const GLint* v);

// glWeight*vARB: the first `size` current weights (integers normalised),
// with the last one making the sum 1 under GL_WEIGHT_SUM_UNITY_ARB; the
// batch's weight record is marked.
#define HLX_HW_DECLARE_WEIGHT(sfx, T) void hwWeight##sfx##vARB(GLint size, const T* weights);
HLX_HW_COLOR_TYPES(HLX_HW_DECLARE_WEIGHT)
#undef HLX_HW_DECLARE_WEIGHT
// The weight record's change word once a weight was given in the batch.
constexpr uint32_t kHwWeightsGiven = 0x1;

// Vertex streams: stream 0 is the vertex (through the own table's glVertex
// of the same shape); any other stream keeps its position, and the three-
// and four-component forms set bit 0 and bit 1 of the stream size word.
// Normal streams keep the stream's normal (stream 0's is the current
// normal) and mark its change word.
#define HLX_HW_DECLARE_STREAM(sfx, T)                                         \
    void hwVertexStream3##sfx##KVL(GLenum stream, T x, T y, T z);             \
    void hwVertexStream3##sfx##vKVL(GLenum stream, const T* v);               \
    void hwVertexStream4##sfx##KVL(GLenum stream, T x, T y, T z, T w);        \
    void hwVertexStream4##sfx##vKVL(GLenum stream, const T* v);
HLX_HW_COORD_TYPES(HLX_HW_DECLARE_STREAM)
#undef HLX_HW_DECLARE_STREAM
#define HLX_HW_DECLARE_NORMAL_STREAM(sfx, T)                          \
    void hwNormalStream3##sfx##KVL(GLenum stream, T x, T y, T z);     \
    void hwNormalStream3##sfx##vKVL(GLenum stream, const T* v);
HLX_HW_NORMAL_TYPES(HLX_HW_DECLARE_NORMAL_STREAM)
#undef HLX_HW_DECLARE_NORMAL_STREAM
// Bits of the stream size word.
constexpr uint32_t kHwStreamHasZ = 0x1;
constexpr uint32_t kHwStreamHasW = 0x2;

void hwVertexStream2sKVL(GLenum stream, GLshort x, GLshort y);
void hwVertexStream2svKVL(GLenum stream, const GLshort* v);
void hwVertexStream2iKVL(GLenum stream, GLint x, GLint y);
void hwVertexStream2fKVL(GLenum stream, GLfloat x, GLfloat y);
void hwVertexStream2dvKVL(GLenum stream, const GLdouble* v);

// The texture unit a multitexture target names (GL_TEXTURE0 + u, the two
// SGIS unit enums, or the older SGIS range), or -1 when it names none of the
// context's units.
int32_t hwTextureUnitOfTarget(const GLContext* context, GLenum target);

// Writers for a generation's installer. The attribute families: secondary
// colour, normal, glTexCoord and glMultiTexCoord; `threeAndFour` adds the
// three- and four-coordinate texture forms, which only a generation that can
// hand an open primitive to the host pipeline installs.
void hwWriteAttributeEntries(DispatchTable& table, bool threeAndFour);
// The 32 glColor cells: the shadow form for colour form 0, the no-shadow
// form for 1 (lighting or colour material on: validation keeps the shadow).
void hwWriteColorEntries(DispatchTable& table, uint32_t colorForm);
// The weight cells and the stream cells but the three two-component forms
// the generic table keeps (2iv, 2fv, 2d), for a generation's installer.
void hwWriteWeightStreamEntries(DispatchTable& table);
// Puts the store-only normals and the stream entries into a template's cells.
void hwFillStoreOnlyDispatch(DispatchTable& table);
