// Which texture a unit samples: the object bound to its highest enabled
// target, when that object is complete.
#include <iterator>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"

namespace {

// Bits of a unit's raster word the resolver owns.
constexpr uint32_t kUnitTextured = 0x8;
constexpr uint32_t kUnitCleared = 0x800000;
constexpr uint32_t kUnitRectangle = 0x1000000;
constexpr uint32_t kUnitPerspective = 0x2000000;
constexpr uint32_t kUnitLod = 0x4000000;

struct EnableRow {
    uint32_t enable;
    uint32_t index;
};
// Highest first: a unit with several targets enabled samples the first.
constexpr EnableRow kPrecedence[] = {
    {kTexEnableCubeMap, kTexTargetCube}, {kTexEnable3D, kTexTarget3D}, {kTexEnable85B3, kTexTargetRectangle},
    {kTexEnable2D, kTexTarget2D},        {kTexEnable1D, kTexTarget1D},
};

bool Usable(GLContext* c, TexObject* t) {
    const bool mipmapped = texIsMipmapFilter(t->params.minFilter);
    if (t->mipmapComplete || (t->baseComplete && !mipmapped)) return true;
    return t->targetKind == int32_t(kTexTargetCube) ? texCheckCubeComplete(c, t) : texCheckComplete(c, t);
}

}  // namespace

void texResolveUnitTexture(GLContext* context, uint32_t unit) {
    if (unit >= kGcMaxTextureUnits) return;
    TextureState& s = context->textures;
    uint32_t word = unit < kSwMaxUnits ? context->swr.rasterFlags[unit] : 0;
    word &= ~(kUnitTextured | kUnitCleared | kUnitRectangle | kUnitPerspective | kUnitLod);
    s.current[unit] = nullptr;
    TexObject* chosen = nullptr;
    const uint32_t enables = context->gl.en.textureEnables[unit];
    for (const EnableRow& r : kPrecedence) {
        if (!(enables & r.enable)) continue;
        chosen = s.units[unit].bound[r.index];
        break;
    }
    if (chosen && Usable(context, chosen)) {
        s.current[unit] = chosen;
        s.samples[unit] = 1;
        s.stateWords[unit][0] |= kTexWordInUse;
        word |= texIsMipmapFilter(chosen->params.minFilter) ? kUnitTextured | kUnitPerspective | kUnitLod
                                                            : kUnitTextured | kUnitPerspective;
        // Rectangle coordinates are texels: the software samplers take them unscaled.
        if (chosen->targetKind == int32_t(kTexTargetRectangle)) word |= kUnitRectangle;
    } else {
        s.samples[unit] = 0;
        s.stateWords[unit][0] &= ~kTexWordInUse;
    }
    if (unit < kSwMaxUnits) context->swr.rasterFlags[unit] = word;
}
