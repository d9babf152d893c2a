// The texture and pixel-path services as the core calls them.
//
// The texture state a context keeps: texture objects with their names and
// parameter blocks, the units that bind them, the active unit, and the
// pixel-store modes client images are read and written under. Enough for
// the attribute stacks, the state queries and the stipple path; no images,
// no residency yet.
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

struct GLContext;

// Target indexes of a unit's bindings.
enum TexTargetIndex : uint32_t {
    kTexTarget1D = 0, kTexTarget2D, kTexTarget3D, kTexTargetCube, kTexTargetRectangle,
    kTexTargetCount,
};

// The 20-word parameter block: wrap S, T, R, filters, border colour, level
// range, LOD limits, mipmap generation, compare state, priority and anisotropy.
struct TexParameters {
    GLenum wrapS, wrapT, wrapR;
    GLenum minFilter, magFilter;
    float borderColor[4];
    int32_t baseLevel, maxLevel;
    float minLod, maxLod;
    uint8_t generateMipmap;
    GLenum compareMode, compareFunc;
    float compareFailValue;
    float priority;
    float maxAnisotropy;
    uint32_t reserved;
};
static_assert(sizeof(TexParameters) == 80);

struct TexObject {
    GLuint name;
    TexParameters params;
    uint32_t afterParams[2];  // the two words the attribute stack carries with the block
    uint32_t dimensions;
    uint8_t hasStorage;
    uint32_t sizeWord, formatWord;
};

// Per unit: the bindings and the generation and environment words the
// texture bit saves (the unit's enables live with the other enable words).
struct TexUnitState {
    TexObject* bound[kTexTargetCount];
    GLenum genMode[4];
    float eyePlane[4][4], objectPlane[4][4];
    GLenum envMode;
    float envColor[4];
    float lodBias;
};

constexpr uint32_t kTexObjectPoolSize = 64;

// The active unit is the enable state's activeTexture.
struct TextureState {
    uint32_t secondSelector;  // restored with the active unit
    TexUnitState units[kGcMaxTextureUnits];
    TexObject defaults[kTexTargetCount];  // the objects of name 0
    TexObject pool[kTexObjectPoolSize];   // named objects, in creation order
    uint32_t poolCount;
    PixelStoreModes pack, unpack;
};

// Defaults: every unit bound to the name-0 objects, pack and unpack
// alignment 4.
void texInitTextureState(GLContext* context);
// The active unit's object for a texture target (1D, 2D, 3D, cube map and its
// faces, rectangle); null for any other value.
TexObject* texObjectForTarget(GLContext* context, GLenum target);
// Binds name to a target index of the active unit, creating the object the
// first time; false with nothing changed when no object can be had.
bool texBindTexture(GLContext* context, uint32_t targetIndex, GLuint name);
// The object of a name, or null when it was never bound.
TexObject* texFindObject(GLContext* context, GLuint name);
// Texture target to target index; kTexTargetCount for anything else.
uint32_t texTargetIndex(GLenum target);

// The texture units' defaults at the context's first make-current.
void texInitUnitDefaults(GLContext* context);
// Releases what the texture state holds (at the context's destruction).
void texFreeTextureState(GLContext* context);
// Pixel-transfer defaults (scales 1, biases 0, zoom 1, one-entry pixel maps).
void pixInitPixelTransfer(GLContext* context);
// Frees the pixel-map tables.
void pixFreePixelMaps(GLContext* context);

// The context's bitmap procedure: copies the client bitmap and hands it to
// the rasteriser.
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
void pixPickBitmapProc(GLContext* context);
