// The generic current-attribute entry points: current normal, texture
// coordinates of unit 0 and of a named unit, secondary colour, and the
// texture-unit selectors. They only store; the vertex entries read the
// current values when a vertex is given. None looks at the begin state.
// Conversions are the immediate-mode ones (opengl/hw/attrib_convert.h).
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;

// (suffix, GL type) of each family's forms.
#define HLX_SW_COORD_TYPES(X) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort)
#define HLX_SW_COLOR_TYPES(X) \
    X(b, GLbyte) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort) X(ub, GLubyte) X(ui, GLuint) X(us, GLushort)

void swNormal3dv(const GLdouble* v);
void swNormal3fv(const GLfloat* v);
void swNormal3i(GLint x, GLint y, GLint z);
void swNormal3s(GLshort x, GLshort y, GLshort z);
void swNormal3sv(const GLshort* v);

#define HLX_SW_DECLARE_COORD(sfx, T)                                         \
    void swTexCoord1##sfx(T s);                                              \
    void swTexCoord1##sfx##v(const T* v);                                    \
    void swTexCoord2##sfx(T s, T t);                                         \
    void swTexCoord2##sfx##v(const T* v);                                    \
    void swTexCoord3##sfx(T s, T t, T r);                                    \
    void swTexCoord3##sfx##v(const T* v);                                    \
    void swTexCoord4##sfx(T s, T t, T r, T q);                               \
    void swTexCoord4##sfx##v(const T* v);                                    \
    void swMultiTexCoord1##sfx(GLenum target, T s);                          \
    void swMultiTexCoord1##sfx##v(GLenum target, const T* v);                \
    void swMultiTexCoord2##sfx(GLenum target, T s, T t);                     \
    void swMultiTexCoord2##sfx##v(GLenum target, const T* v);                \
    void swMultiTexCoord3##sfx(GLenum target, T s, T t, T r);                \
    void swMultiTexCoord3##sfx##v(GLenum target, const T* v);                \
    void swMultiTexCoord4##sfx(GLenum target, T s, T t, T r, T q);           \
    void swMultiTexCoord4##sfx##v(GLenum target, const T* v);
HLX_SW_COORD_TYPES(HLX_SW_DECLARE_COORD)
#undef HLX_SW_DECLARE_COORD

#define HLX_SW_DECLARE_SECONDARY(sfx, T)          \
    void swSecondaryColor3##sfx##EXT(T r, T g, T b); \
    void swSecondaryColor3##sfx##vEXT(const T* v);
HLX_SW_COLOR_TYPES(HLX_SW_DECLARE_SECONDARY)
#undef HLX_SW_DECLARE_SECONDARY

// glActiveTexture: the active and texture-matrix unit (and the current
// stack in GL_TEXTURE mode).
void swActiveTexture(GLenum texture);
// glClientActiveTexture and glSelectTextureCoordSetSGIS.
void swClientActiveTexture(GLenum texture);
// The active unit only.
void swSelectTextureSGIS(GLenum target);
// The texture-matrix unit only (and the current stack in GL_TEXTURE mode).
void swSelectTextureTransformSGIS(GLenum target);

// Does nothing with its five argument words: the default of optional hooks.
void swNoOp5(void*, void*, void*, void*, void*);

// Puts the entries above into a template DispatchTable.
void swFillCurrentAttribDispatch(DispatchTable& table);
