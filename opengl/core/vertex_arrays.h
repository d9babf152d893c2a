// Client vertex-array state: the per-array descriptors, the masks the draw
// path reads, the pointer setters, locking, glInterleavedArrays and the
// client-state switches. Every entry here is client state: it acts at once,
// also while a display list is being compiled.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/vertex_array.h"

struct GLContext;
struct SwVertex;

constexpr uint32_t ARRAY_FLAG_LOCK_STALE = 0x2;
constexpr uint32_t ARRAY_FLAG_LOCKED = 0x4;
constexpr uint32_t ARRAY_FLAG_EMULATE = 0x20;
constexpr uint32_t ARRAY_FLAG_NO_VERTEX_ARRAY = 0x40;

// Enable bits in enabledArrays.
constexpr uint32_t kArrayBitVertex = 0x1;       // << stream
constexpr uint32_t kArrayBitNormal = 0x4;       // << stream
constexpr uint32_t kArrayBitTexCoord = 0x10;    // << unit
constexpr uint32_t kArrayBitWeight = 0x1000;    // << weight
constexpr uint32_t kArrayBitColor = 0x10000;
constexpr uint32_t kArrayBitSecondaryColor = 0x20000;
constexpr uint32_t kArrayBitFogCoord = 0x40000;
constexpr uint32_t kArrayBitEdgeFlag = 0x80000;
constexpr uint32_t kArrayBitElement = 0x100000;

// The index array has no descriptor and no bit in enabledArrays.
struct IndexArrayState {
    const void* pointer;
    GLenum type;
    int32_t stride;
    int32_t count;          // the EXT form's count
    uint32_t enabled;
    void* buffer;           // array-object form; every setter clears both
    uint32_t gpuAddress;
};

struct ClientArrayState {
    VertexArrayDesc arrayDescs[kArrayDescCount];
    uint32_t clientActiveVertexStream;
    uint32_t clientActiveTexture;
    IndexArrayState index;
    uint32_t enabledArrays;
    uint32_t enabledVariantArrays;
    uint32_t fastFormatArrays;
    uint32_t bufferFetchArrays;
    uint32_t lockedArrays;
    uint32_t arrayFlags;
    uint32_t vertexSizeFormat;
    int32_t lockFirst, lockCount;
    uint32_t streamCount;      // vertex streams of the generation (2)
    uint32_t vertexUnitLimit;  // weights per vertex (4)
    uint8_t vertexFormatDirty;
    uint8_t arrayLayoutDirty;
    // Side storage of PN-triangle tessellation, sized for the level limit n:
    // the (n + 2)(n + 3) / 2 vertices of one tessellated triangle, from a
    // 32-byte boundary of their block, and (n + 2)^2 entries of 12 bytes.
    // Null when it could not be allocated.
    void* pnVerticesBlock;
    SwVertex* pnVertices;
    void* pnSideWords;
};

// Creation defaults (once per context).
void gcInitArrayState(GLContext* context);
// Puts the array entry points into a template DispatchTable at their slots.
void gcFillArrayDispatch(DispatchTable& table);

// The entry points (the context is the calling thread's current one).
void gcVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void gcNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer);
void gcColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void gcSecondaryColorPointerEXT(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void gcTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void gcFogCoordPointerEXT(GLenum type, GLsizei stride, const GLvoid* pointer);
void gcEdgeFlagPointer(GLsizei stride, const GLvoid* pointer);
void gcIndexPointer(GLenum type, GLsizei stride, const GLvoid* pointer);
void gcWeightPointerARB(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void gcElementPointerKVL(GLenum type, const GLvoid* pointer);
void gcVertexPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer);
void gcNormalPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer);
void gcColorPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer);
void gcIndexPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer);
void gcTexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer);
void gcEdgeFlagPointerEXT(GLsizei stride, GLsizei count, const GLboolean* pointer);
void gcInterleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer);
void gcLockArraysEXT(GLint first, GLsizei count);
void gcUnlockArraysEXT();
void gcClientActiveVertexStreamKVL(GLenum stream);
void gcEnableClientState(GLenum array);
void gcDisableClientState(GLenum array);

// Arrays read from an object buffer (by name, at a byte offset). The
// descriptor holds a reference on the buffer until it is pointed elsewhere.
void gcArrayObjectKVL(GLenum array, GLint size, GLenum type, GLsizei stride, GLuint buffer, GLuint offset);
void gcGetArrayObjectfvKVL(GLenum array, GLenum pname, GLfloat* params);
void gcGetArrayObjectivKVL(GLenum array, GLenum pname, GLint* params);
// Drops the references the live descriptors hold.
void gcReleaseArrayObjects(GLContext* context);
// Releases what the array state holds, at the context's destruction (the
// vertex batch goes with the software pipeline's teardown).
void gcFreeArrayState(GLContext* context);
// Takes one more reference for each buffer a copy of the array state names
// (a client-attribute save).
void gcRetainArrayObjects(ClientArrayState& arrays);
