// The texture and pixel-path services as the core calls them.
//
// The texture state a context keeps: texture objects behind the names of a
// texture name space (shared after wglShareLists), eight units with a
// binding slot and a default object for each of the ten target indexes,
// their generation and environment records, the state words that summarise
// each unit, and the pixel-store modes client images are read and written
// under.
//
// The pixel paths (the bitmap rasteriser, the rectangle readers, the window
// class test) are not built yet: the shipped driver answers them as paths
// with nothing to draw into or read from (textures/interim.cpp); the test
// build links recording versions in their place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/gl_state.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/core/names.h"
#include "opengl/textures/texel_format.h"

struct GLContext;
struct NameSpace;
struct SharedHeapEntry;
struct PixelXferDesc;
struct SwVertex;

// Target indexes. An index is also the kind of the objects bound there.
enum TexTargetIndex : uint32_t {
    kTexTarget1D = 0, kTexTarget2D, kTexTargetProxy1D, kTexTargetProxy2D, kTexTarget3D, kTexTargetProxy3D,
    kTexTargetCube, kTexTargetProxyCube, kTexTargetRectangle, kTexTargetProxyRectangle,
    kTexTargetCount,
};
// Level arrays of a cube map: its own array, then +X, -X, +Y, -Y, +Z, -Z.
constexpr uint32_t kTexMaxFaces = 7;
// Environment stages of a unit.
constexpr uint32_t kTexEnvStages = 1;
// Target enables of a unit's enable word: 1D, 2D, 3D, cube map, rectangle.
constexpr uint32_t kTexTargetEnableBits = 0x1C3;

// The 20-word parameter block of an object, wrap S through depth mode.
struct TexParameters {
    GLenum wrapS, wrapT, wrapR;
    GLenum minFilter, magFilter;
    uint32_t borderColorPacked;  // A << 24 | R << 16 | G << 8 | B, each x 255 truncated
    int32_t maxAnisotropyLog2;
    float borderColor[4];
    int32_t baseLevel, maxLevel;
    float minLod, maxLod;
    uint8_t generateMipmap;
    GLenum compareMode, compareFunc;
    float compareFailValue;
    GLenum depthMode;
};
static_assert(sizeof(TexParameters) == 80);

// Measures of the last image the block encoder compressed for an object.
struct CompressionStats {
    int32_t blocks;
    int32_t reserved1;
    int32_t errorBlocks;
    int32_t reserved3;
    int32_t gradientBlocks;
    int32_t distinctBlocks;
    int32_t smoothPercent;
    int32_t reserved7;
};

struct TexObject;
using TexReleaseProc = void (*)(GLContext* context, TexObject* texture);
using TexLoadProc = uint32_t (*)(GLContext* context, TexObject* texture, uint32_t loadArgument);
using TexUnloadProc = uint32_t (*)(GLContext* context, TexObject* texture);
using TexLevelChangedProc = uint32_t (*)(GLContext* context, TexObject* texture, uint32_t level, uint32_t face,
                                         int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                         int32_t depth);
using TexAllocLevelProc = void* (*)(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat,
                                    int32_t width, int32_t height, int32_t depth, int32_t border,
                                    uint32_t dimensions);
using TexFreeLevelProc = void (*)(GLContext* context, TexObject* texture, uint32_t level);
using TexStoreProc = void (*)(GLContext* context, PixelXferDesc* descriptor, TexObject* texture, uint32_t level);
// Before a unit lets go of an object: the object to finish with, or null.
using TexUnbindHook = TexObject* (*)(GLContext* context, TexObject* texture, uint32_t unit);
struct SwVertex;
// Sampling words. An object sample proc samples the current unit's texture
// at normalised (or, for a rectangle unit's own word, texel-space)
// coordinates and applies the unit's environment to a colour of four floats
// in the colour buffer's units, in place; rho2 is the squared texels per
// pixel.
using TexSampleProc = void (*)(GLContext* context, float* color, float s, float t, float r, float rho2);
// Applies a texel (four floats in [0, 1]) to a fragment colour in place.
using TexEnvProc = void (*)(GLContext* context, float* color, const float* texel);
// Filters the object at normalised (texel-space for the rectangle forms)
// coordinates with level of detail lambda.
using TexFilterProc = void (*)(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                               float r, float* texel);
// Samples one level at texel-space coordinates (the 1D form ignores t and
// r, the 2D form r); writes only the base format's components.
using TexLevelSampleProc = void (*)(GLContext* context, const TexObject* texture, const TexLevel* level, float s,
                                    float t, float r, float* texel);
// Per-pixel gradients of a unit's s, t, r, q along x and along y.
struct TexLodGradients {
    float dx[4];
    float dy[4];
};
// Squared texels per pixel at a vertex of a triangle from the unit's gradients.
using TexLodProjectiveProc = float (*)(GLContext* context, uint32_t unit, const TexLodGradients* gradients,
                                       float s, float t, float r, float q);
// Squared texels per pixel at an end of the current line (the current unit).
using TexLodProc = float (*)(GLContext* context, float s, float t, float r, float q);

// One texture object: the generic record; the chip generation's hardware
// part (textureHwStateSize bytes) follows it in the same block. Its head is
// the reference count the name space works with.
struct TexObject : NamedObject {
    GLContext* owner;  // last to make, change or give up the resident copy
    TexParameters params;
    GLuint name;
    float priority;
    int32_t faceCount;
    int32_t levelCount;  // levels of the full chain the last allocated level implies
    TexLevel** levels;   // the current face's array
    TexLevel** faceLevels[kTexMaxFaces];
    TexReleaseProc release;
    TexLoadProc load;
    TexUnloadProc unload;
    TexLevelChangedProc levelChanged;
    int32_t dimensions;
    int32_t log2BaseSize;
    float switchOver;
    GLenum baseFormat;
    TexAllocLevelProc allocLevel;
    TexFreeLevelProc freeLevel;
    TexStoreProc storeImage;
    TexStoreProc copyImage;
    TexSampleProc sampleProc;
    TexEnvProc envOp;
    TexUnbindHook unbindHook;
    TexFilterProc magFilterProc, minFilterProc;
    TexLevelSampleProc levelSampleLinear, levelSampleNearest;
    const TexelFormat* texelFormat;  // of the level allocated last
    GLuint nameCopy;
    int32_t targetKind;
    uint32_t loadArgument;
    int32_t hostLoaded;
    int32_t laidOutLevels;
    GLenum clientType;
    int32_t log2MaxSize;  // the highest level index sampling may reach (largest log2 size of level 0)
    float lodClampMax;    // the last level mipmapping uses
    float minLodScale, maxLodScale;
    uint8_t baseComplete, mipmapComplete, hasBorder;
    int32_t mipmapsStale;
    int32_t facePrepared[kTexMaxFaces];
    int32_t mipColoursConsistent;
    int32_t baseFormatCode;
    void* hwState;
    SharedHeapEntry* residency;
    int32_t autoCompressed;
    CompressionStats compressionStats;
    TexObject* substitute;
};

// One environment stage of a unit.
struct EnvRecord {
    GLenum mode;
    GLenum combineRgb, combineAlpha;
    GLenum sourceRgb[3], sourceAlpha[3];
    GLenum operandRgb[3], operandAlpha[3];
    float rgbScale, alphaScale;
    GLenum outputRgb, outputAlpha;
    GLenum bumpTarget;
    float lodBias;
    int32_t spare;
    uint32_t coordReplace;
    int32_t colorSet;
    uint32_t colorPacked;
    float color[4];  // scaled to the colour buffer's component ranges
    float colorGiven[4];  // as glTexEnv gave it, held to [0, 1]: what the query reads
};

// A unit's parameter record for one target: the block that seeds its
// default object and two trailing words.
struct TexUnitParameters {
    TexParameters params;
    uint32_t trailing0;
    float trailing1;
};

// Per unit: the bindings, texture generation, parameter records,
// environment and bump matrix (the unit's enables live with the other
// enable words).
struct TexUnitState {
    TexObject* bound[kTexTargetCount];
    GLenum genMode[4];
    float eyePlane[4][4], objectPlane[4][4];
    uint32_t normalCoordMask, eyeCoordMask;
    TexUnitParameters targetParams[kTexTargetCount];
    EnvRecord env[kTexEnvStages];
    float bumpMatrix[4];  // 2 x 2, row by row
};

// Fields of a unit's first state word.
constexpr uint32_t kTexWordInUse = 0x1;
constexpr uint32_t kTexWordBaseFormatShift = 4;
constexpr uint32_t kTexWordBaseFormatMask = 0x70;
constexpr uint32_t kTexWordCompareMode = 1u << 19;
constexpr uint32_t kTexWordCompareFail = 1u << 20;

using TexCreateProc = TexObject* (*)(GLContext* context, GLuint name, uint32_t kind);

// A unit's sampling words, filled at validation for each unit that samples.
struct TexUnitSampling {
    TexLodProc lod;                      // lines
    TexLodProjectiveProc lodProjective;  // triangles
    TexSampleProc sample;                // coordinates in the unit's own space (texels for rectangles)
    TexSampleProc sampleNormalised;      // coordinates in [0, 1] for every target
    // The unit's own environment: one object bound on two units combines
    // by each unit's mode, so this is the unit's word, not the object's.
    TexEnvProc env;
};

// The active unit is the enable state's activeTexture.
struct TextureState {
    uint32_t secondSelector;  // restored with the active unit
    TexUnitState units[kGcMaxTextureUnits];
    TexObject* defaults[kGcMaxTextureUnits][kTexTargetCount];  // the objects of name 0
    TexObject* current[kGcMaxTextureUnits];  // the unit's resolved texture
    uint8_t samples[kGcMaxTextureUnits];
    uint32_t stateWords[kGcMaxTextureUnits][2];
    uint32_t targetSlots;
    NameSpace* nameSpace;
    TexCreateProc createTextureObject;
    uint32_t texturesUsable;
    uint32_t coordReplaceMask;
    uint8_t hostTextures;  // objects keep their texels in host memory only
    PixelStoreModes pack, unpack;
    uint8_t levelAverages;  // compute each level's average colour (a private option, default off)
    TexUnitSampling sampling[kGcMaxTextureUnits];
    // The ends of the line being set up, for the line level-of-detail proc.
    const SwVertex* lodLine[2];
    // Per unit, picked by texPickTexGenProcs: the generation proc (none
    // without an enabled coordinate) and its copy.
    void (*texGenProcs[kGcMaxTextureUnits])(GLContext* context, SwVertex* vertex);
    void (*texGenProcsCopy[kGcMaxTextureUnits])(GLContext* context, SwVertex* vertex);
};

// Creates the texture name space (unless shared already) and the default
// objects, and binds them; false when any of it cannot be had (the context
// is not built).
bool texInitTextureState(GLContext* context);
// The active unit's object for a texture target (every target and proxy,
// cube faces included); null for any other value.
TexObject* texObjectForTarget(GLContext* context, GLenum target);
// Binds name to a target index of the active unit, creating the object the
// first time; false with nothing changed when the binding is refused
// (GL_INVALID_OPERATION) or no object can be had (GL_OUT_OF_MEMORY).
bool texBindTexture(GLContext* context, uint32_t targetIndex, GLuint name);
// The object of a name with one more reference, or null; give the
// reference back with texUnlockObject.
TexObject* texLockObject(GLContext* context, GLuint name);
void texUnlockObject(GLContext* context, TexObject* texture);
// Texture target to target index; kTexTargetCount for anything else.
uint32_t texTargetIndex(GLenum target);
// The name space's free callback: drops one reference, releases at zero.
void texNameRelease(GLContext* context, NamedObject* record);
// After wglShareLists: the context drops its own space and uses other's.
void texShareNamespace(GLContext* context, GLContext* other);

// The texture units' defaults at the context's first make-current.
void texInitUnitDefaults(GLContext* context);
// Releases what the texture state holds (at the context's destruction).
void texFreeTextureState(GLContext* context);
// Puts the texture entries into a template DispatchTable.
void texFillTextureDispatch(DispatchTable& table);

// Pixel-transfer defaults (scales 1, biases 0, zoom 1, one-entry pixel maps).
void pixInitPixelTransfer(GLContext* context);
// Frees the pixel-map tables.
void pixFreePixelMaps(GLContext* context);

// The generic bitmap worker: copies the client bitmap tightly under the
// unpack modes and hands it to the context's bitmap-record worker
// (GL_OUT_OF_MEMORY when the copy cannot be had: nothing is drawn, the
// raster position still moves).
void pixBitmap(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
               GLfloat ymove, const GLubyte* bitmap);
// True when the active window's class asks for the Gen1 16-bit depth answer.
bool pixMatchActiveWindowClass(GLContext* context);
// Puts the pixel paths' entries (glReadPixels) into a template DispatchTable.
void pixFillPixelDispatch(DispatchTable& table);

// What the hub's validation pass asks of textures and pixels. Until the
// texture subsystem exists every bound texture counts as usable.
void texPickTexGenProcs(GLContext* context);
void texResolveUnitTexture(GLContext* context, uint32_t unit);
bool texValidateBoundTextures(GLContext* context);
void pixValidatePixelState(GLContext* context);
// Whether the pixel paths can reach the drawable's buffers (false: the context is not revalidated).
bool pixValidateDrawableBuffers(GLContext* context);
// Chooses the context's bitmap workers: a CPU writer for the record when
// no per-fragment feature is on and the buffer suits one, else the back
// end's pair (opengl/textures/bitmap.h).
void pixPickBitmapProc(GLContext* context);
