// Point, line, polygon, shading and hint state: the entry points store the
// GL values together with the derived forms the rasterisers use directly
// (integer sizes, sizes snapped to the chip's granularity) and mark the
// validation groups. The line width is the exception: its forms are derived
// when they are read (gcLineWidthForms).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// GcPointState::flags bits.
// The derived size may differ from the point size: the distance attenuation
// is not (1, 0, 0), or the size lies outside the point-size limits.
constexpr uint32_t kPointFlagAttenuated = 0x1;
constexpr uint32_t kPointFlagPrivateMode = 0x8;  // GL_POINT_QUAD_MODE_KVL is GL_POINT_QUAD_MODE_ON_KVL
constexpr uint32_t kPointFlagQuadActive = 0x10;  // the open GL_POINTS primitive is drawn as quads

// The derived forms of the line width: snapped to the smooth limits and
// granularity, and the integer width of aliased lines.
struct LineWidthForms {
    float smooth;
    int32_t aliased;
};

// What the generic state record has no field for.
struct PrimitiveExtras {
    float pointSizeMinSnapped, pointSizeMaxSnapped;  // integer forms of the clamped limits, as floats
    int32_t pointSizeMinInt, pointSizeMaxInt;
    float polygonOffsetFactor, polygonOffsetUnits;
    GLenum textureCompressionHint, generateMipmapHint;
    uint32_t clipHintChanges;  // how often the clip-volume hint was set (the capture tools read it)
};

// Creation defaults of the record above.
void gcInitPrimitiveState(GLContext* context);
// Puts the entry points into a template DispatchTable at their slots.
void gcFillPrimitiveDispatch(DispatchTable& table);

// The entry points (the context is the calling thread's current one).
void gcPointSize(GLfloat size);
void gcPointParameterfvEXT(GLenum pname, const GLfloat* params);
void gcPointParameterfEXT(GLenum pname, GLfloat param);
void gcPointParameterivNV(GLenum pname, const GLint* params);
void gcPointParameteriNV(GLenum pname, GLint param);
void gcLineWidth(GLfloat width);
// The forms of the context's current line width under its current line
// limits. glLineWidth stores only the width and marks the line group;
// whatever draws wide or smooth lines takes the forms from here when it
// validates that group, so a limit set, an attribute pop or a context copy
// since the call is already in them. Deriving costs a few dozen
// instructions, once per reading pass.
LineWidthForms gcLineWidthForms(const GLContext* context);
void gcLineStipple(GLint factor, GLushort pattern);
void gcPolygonMode(GLenum face, GLenum mode);
void gcPolygonStipple(const GLubyte* mask);
void gcPolygonOffset(GLfloat factor, GLfloat units);
void gcCullFace(GLenum mode);
void gcFrontFace(GLenum mode);
void gcShadeModel(GLenum mode);
void gcHint(GLenum target, GLenum mode);
