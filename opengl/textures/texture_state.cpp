#include "opengl/textures/textures.h"

#include "opengl/shell/glcontext.h"

namespace {

constexpr GLenum kGlRepeat = 0x2901, kGlNearestMipmapLinear = 0x2702, kGlLinear = 0x2601;
constexpr GLenum kGlLequal = 0x0203, kGlModulate = 0x2100, kGlEyeLinear = 0x2400;

TexObject MakeObject(GLuint name, uint32_t targetIndex) {
    TexObject o{};
    o.name = name;
    TexParameters& p = o.params;
    p.wrapS = p.wrapT = p.wrapR = kGlRepeat;
    p.minFilter = kGlNearestMipmapLinear;
    p.magFilter = kGlLinear;
    p.maxLevel = 1000;
    p.minLod = -1000.0f;
    p.maxLod = 1000.0f;
    p.compareFunc = kGlLequal;
    p.priority = 1.0f;
    p.maxAnisotropy = 1.0f;
    o.dimensions = targetIndex == kTexTarget1D ? 1 : targetIndex == kTexTarget3D ? 3 : 2;
    return o;
}

}  // namespace

uint32_t texTargetIndex(GLenum target) {
    switch (target) {
        case 0x0DE0: return kTexTarget1D;
        case 0x0DE1: return kTexTarget2D;
        case 0x806F: return kTexTarget3D;
        case 0x8513: return kTexTargetCube;
        case 0x85B3: return kTexTargetRectangle;
        default: break;
    }
    if (target >= 0x8515 && target <= 0x851A) return kTexTargetCube;  // the six faces
    return kTexTargetCount;
}

void texInitTextureState(GLContext* context) {
    TextureState& t = context->textures;
    t = TextureState{};
    for (uint32_t k = 0; k < kTexTargetCount; ++k) t.defaults[k] = MakeObject(0, k);
    for (TexUnitState& u : t.units) {
        for (uint32_t k = 0; k < kTexTargetCount; ++k) u.bound[k] = &t.defaults[k];
        for (GLenum& mode : u.genMode) mode = kGlEyeLinear;
        u.envMode = kGlModulate;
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
    return t.units[context->gl.en.activeTexture % kGcMaxTextureUnits].bound[index];
}

bool texBindTexture(GLContext* context, uint32_t targetIndex, GLuint name) {
    if (targetIndex >= kTexTargetCount) return false;
    TextureState& t = context->textures;
    TexObject* object = name == 0 ? &t.defaults[targetIndex] : texFindObject(context, name);
    if (!object) {
        if (t.poolCount == kTexObjectPoolSize) return false;
        object = &t.pool[t.poolCount++];
        *object = MakeObject(name, targetIndex);
    }
    t.units[context->gl.en.activeTexture % kGcMaxTextureUnits].bound[targetIndex] = object;
    return true;
}
