// Texture objects: the constructor with the GL defaults, the level block,
// level allocation and the procedures an object carries.
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

// Installs the constructor in the context's createTextureObject hook.
void texInitTextureModule(GLContext* context);
// The constructor (reached through createTextureObject): a new object of a
// name and target kind with one reference; null, without a GL error, when
// the record or its level block cannot be had.
TexObject* texCreateObject(GLContext* context, GLuint name, uint32_t kind);
// `allocLevel` of the real kinds: gives a resident copy back, allocates the
// level's storage and sets its upload bookkeeping. Null after a GL error.
void* texAllocLevel(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat, int32_t width,
                    int32_t height, int32_t depth, int32_t border, uint32_t dimensions);
// `freeLevel`: frees one level's texel storage of the current face.
void texFreeLevel(GLContext* context, TexObject* texture, uint32_t level);
// `release`: frees the object, its levels and its residency, and clears the
// context's units that resolve to it.
void texReleaseObject(GLContext* context, TexObject* texture);

// Level storage: checks the sizes against the limits, chooses the texel
// format, allocates and fills the level record. A refusal (GL_INVALID_VALUE)
// changes nothing; GL_OUT_OF_MEMORY leaves the level empty.
void* texAllocLevelStorage(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat,
                           int32_t width, int32_t height, int32_t depth, int32_t border, uint32_t dimensions);
// An image without texels: the level gives back its storage and reads as
// empty, and the texture is incomplete until the level is given texels.
void texEmptyLevel(GLContext* context, TexObject* texture, uint32_t level);
// `allocLevel` of the proxy kinds: record or clear a level's size and format,
// never storage, never an error. Always null.
void* texProxyLevel(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat, int32_t width,
                    int32_t height, int32_t depth, int32_t border, uint32_t dimensions);
void* texProxyCubeLevel(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat,
                        int32_t width, int32_t height, int32_t depth, int32_t border, uint32_t dimensions);

// Texture coordinates an object of a target kind takes: 1, 2 or 3.
int32_t texKindDimensions(uint32_t kind);

// The level record of the current face, or null past the level limit.
TexLevel* texLevelOf(const GLContext* context, const TexObject* texture, int32_t level);
