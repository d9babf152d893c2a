/*
 * Keeps texture objects in a pool of fixed size held by the context, with one default object per
 * target index that all units share. Binding looks a name up, takes the next pool entry the first
 * time the name is seen, and points the active unit's slot for that target at it. Set-up has to
 * run before any bind or lookup, because it is what points the slots at the defaults.
 */
#include "opengl/textures/textures.h"

#include "include/gl_kvl.h"
#include "opengl/shell/glcontext.h"

namespace {

TexObject MakeObject(GLuint name, uint32_t targetIndex) {
    TexObject o{};
    o.name = name;
    TexParameters& p = o.params;
    p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
    p.minFilter = GL_NEAREST_MIPMAP_LINEAR;
    p.magFilter = GL_LINEAR;
    p.maxLevel = 1000;
    p.minLod = -1000.0f;
    p.maxLod = 1000.0f;
    p.compareFunc = GL_LEQUAL;
    p.priority = 1.0f;
    p.maxAnisotropy = 1.0f;
    // Cube maps and rectangles fall through to 2, as do the proxies.
    o.dimensions = targetIndex == kTexTarget1D ? 1 : targetIndex == kTexTarget3D ? 3 : 2;
    return o;
}

}  // namespace

uint32_t texTargetIndex(GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D: return kTexTarget1D;
        case GL_TEXTURE_2D: return kTexTarget2D;
        case GL_TEXTURE_3D: return kTexTarget3D;
        case GL_TEXTURE_CUBE_MAP: return kTexTargetCube;
        case GL_TEXTURE_RECTANGLE_KVL: return kTexTargetRectangle;
        default: break;
    }
    // The six face values are consecutive, so one range test covers +X through -Z.
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) return kTexTargetCube;
    return kTexTargetCount;
}

void texInitTextureState(GLContext* context) {
    TextureState& t = context->textures;
    t = TextureState{};
    for (uint32_t k = 0; k < kTexTargetCount; ++k) t.defaults[k] = MakeObject(0, k);
    for (TexUnitState& u : t.units) {
        for (uint32_t k = 0; k < kTexTargetCount; ++k) u.bound[k] = &t.defaults[k];
        for (GLenum& mode : u.genMode) mode = GL_EYE_LINEAR;
        u.envMode = GL_MODULATE;
    }
    t.pack.alignment = t.unpack.alignment = 4;
}

TexObject* texFindObject(GLContext* context, GLuint name) {
    TextureState& t = context->textures;
    for (uint32_t i = 0; i < t.poolCount; ++i)
        if (t.pool[i].name == name) return &t.pool[i];
    return nullptr;
}

TexObject* texObjectForTarget(GLContext* context, GLenum target) {
    const uint32_t index = texTargetIndex(target);
    if (index == kTexTargetCount) return nullptr;
    TextureState& t = context->textures;
    // The modulo keeps the slot index inside the units array whatever activeTexture holds.
    return t.units[context->gl.en.activeTexture % kGcMaxTextureUnits].bound[index];
}

bool texBindTexture(GLContext* context, uint32_t targetIndex, GLuint name) {
    if (targetIndex >= kTexTargetCount) return false;
    TextureState& t = context->textures;
    TexObject* object = name == 0 ? &t.defaults[targetIndex] : texFindObject(context, name);
    if (!object) {
        // A full pool refuses new names before anything changes; names already in it can still be
        // bound.
        if (t.poolCount == kTexObjectPoolSize) return false;
        object = &t.pool[t.poolCount++];
        *object = MakeObject(name, targetIndex);
    }
    t.units[context->gl.en.activeTexture % kGcMaxTextureUnits].bound[targetIndex] = object;
    return true;
}
