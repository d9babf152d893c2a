// Point, line, polygon, shading and hint state: the entry points store the
// GL values together with the derived forms the rasterisers use directly
// (integer sizes, sizes snapped to the chip's granularity) and mark the
// validation groups.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// GcPointState::flags bits.
constexpr uint32_t kPointFlagAttenuated = 0x1;   // distance attenuation is not (1, 0, 0)
constexpr uint32_t kPointFlagPrivateMode = 0x8;  // GL_POINT_QUAD_MODE_KVL is GL_POINT_QUAD_MODE_ON_KVL

// The derived forms of one line width, as glLineWidth stored them.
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
    // The two widths glLineWidth derived last, and the stamp of the line
    // limits both were derived under. A program that switches between a thin
    // and a wide line pays the snapping once per width, not on every switch.
    // The entry that holds the current width is the one a new width never
    // replaces. Widths and forms lie in separate arrays so that one index
    // scales into both.
    float lineWidthMemoWidth[2];  // NaN while the entry is empty
    LineWidthForms lineWidthMemoForms[2];
    uint32_t lineWidthMemoStamp;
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
void gcLineStipple(GLint factor, GLushort pattern);
void gcPolygonMode(GLenum face, GLenum mode);
void gcPolygonStipple(const GLubyte* mask);
void gcPolygonOffset(GLfloat factor, GLfloat units);
void gcCullFace(GLenum mode);
void gcFrontFace(GLenum mode);
void gcShadeModel(GLenum mode);
void gcHint(GLenum target, GLenum mode);
