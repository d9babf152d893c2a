// Attribute stacks: glPushAttrib/glPopAttrib save and restore groups of
// server state, glPushClientAttrib/glPopClientAttrib the pixel-store modes
// and the vertex-array state; gcCopyContextState copies the same groups
// between contexts. A pop writes raw copies back, so it re-derives what the
// entry points would have derived and marks the validation groups.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/gl_state.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/textures.h"

struct GLContext;

// One texture target of a unit as the texture group saves it.
struct TexTargetSave {
    GLuint name;
    TexParameters params;
    float priority;
    uint8_t hasStorage;
    int32_t width, height;  // of the base level
    int32_t formatId;
};

struct TexUnitSave {
    TexUnitState unit;
    TexTargetSave targets[kTexTargetCount];
    uint32_t textureEnables;  // low 9 bits
    uint32_t unitEnabled[2];
};

// One server stack entry: the whole generic state (every push keeps the
// enable words whatever the mask, and each group restores its own members
// from here), the context words beside it, and the blocks the lighting and
// texture groups allocate per push.
struct AttribSaveRecord {
    uint32_t mask;
    GcState gl;
    GLenum drawBuffer, readBuffer;
    GLenum readBufferMode;  // the pixel group, with readBuffer
    int32_t viewport[4];
    uint32_t secondSelector;
    GLenum matrixMode;
    double depthNear, depthFar;
    int32_t scissor[4];
    LightRecord* lights;   // maxLights records
    TexUnitSave* units;    // maxTextureUnits units
    float (*eyeClipPlanes)[4], (*clipSpacePlanes)[4];  // maxClipPlanes planes each
    // The evaluator grids (the evaluator group): segments and domains.
    int32_t grid1Un, grid2Un, grid2Vn;
    float grid1[2], grid2[4];
    GLuint listBase;  // the list group
    // The pixel group's transfer modes: zoom, scales and biases, index shift
    // and offset, the two map switches. The maps themselves belong to no
    // group; their words here stay empty.
    PixelTransferState pixelModes;
    // The raster vertex (the current group): the raster position's clip w,
    // texture coordinates and distance live only there. Kept as bytes, as the
    // record has not the vertex's alignment; its pointer words are the live
    // vertex's own and never come back from a save.
    uint8_t rasterVertex[sizeof(SwVertex)];
};

struct ClientAttribSaveRecord {
    uint32_t mask;
    PixelStoreModes pack, unpack;
    ClientArrayState arrays;  // holds a reference on each object buffer it names
};

void gcPushAttrib(GLbitfield mask);
void gcPopAttrib();
void gcPushClientAttrib(GLbitfield mask);
void gcPopClientAttrib();

// Copies the groups of mask from source into destination and marks the
// destination's validation groups as a pop would (wglCopyContext).
bool gcCopyContextState(GLContext* destination, GLContext* source, uint32_t mask);
// Frees every save record and the blocks still held by pushed entries, and
// drops the object-buffer references of pushed client entries.
void gcFreeAttribStack(GLContext* context);

// Puts the stack entry points into a template DispatchTable.
void gcFillAttribDispatch(DispatchTable& table);
