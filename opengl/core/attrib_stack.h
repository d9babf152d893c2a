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
#include "opengl/textures/textures.h"

struct GLContext;

// glPushAttrib groups.
constexpr uint32_t kAttribCurrent = 0x1, kAttribPoint = 0x2, kAttribLine = 0x4, kAttribPolygon = 0x8;
constexpr uint32_t kAttribPolygonStipple = 0x10, kAttribPixelMode = 0x20, kAttribLighting = 0x40;
constexpr uint32_t kAttribFog = 0x80, kAttribDepthBuffer = 0x100, kAttribAccumBuffer = 0x200;
constexpr uint32_t kAttribStencilBuffer = 0x400, kAttribViewport = 0x800, kAttribTransform = 0x1000;
constexpr uint32_t kAttribEnable = 0x2000, kAttribColorBuffer = 0x4000, kAttribHint = 0x8000;
constexpr uint32_t kAttribEval = 0x10000, kAttribList = 0x20000, kAttribTexture = 0x40000;
constexpr uint32_t kAttribScissor = 0x80000, kAttribMultisample = 0x20000000;

// glPushClientAttrib groups.
constexpr uint32_t kClientAttribPixelStore = 0x1, kClientAttribVertexArray = 0x2;

constexpr GLenum kGlStackOverflow_ = 0x503, kGlStackUnderflow_ = 0x504;

// One texture target of a unit as the texture group saves it.
struct TexTargetSave {
    GLuint name;
    TexParameters params;
    uint32_t afterParams[2];
    uint8_t hasStorage;
    uint32_t sizeWord, formatWord;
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
    int32_t viewport[4];
    uint32_t secondSelector;
    GLenum matrixMode;
    double depthNear, depthFar;
    int32_t scissor[4];
    LightRecord* lights;   // maxLights records
    TexUnitSave* units;    // maxTextureUnits units
    float (*eyeClipPlanes)[4], (*clipSpacePlanes)[4];  // maxClipPlanes planes each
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
