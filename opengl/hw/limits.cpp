#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"

namespace {

// Texture limits by chip generation (row 0: a context without one). Every
// generation keeps 12 levels (2048 texels) and 2048-texel rectangles and
// samples S3TC blocks; Gen1 takes 3D textures only to 512 and biases the
// LOD by at most 1.0.
struct TextureLimitRow {
    uint32_t size3D;
    float lodBias;
    uint32_t bumpUnits;
    uint8_t bgraPreferred;
    uint8_t s3tc;
};
constexpr TextureLimitRow kTextureLimits[5] = {
    {2048, 16.0f, 0, 0, 0},
    {512, 1.0f, 0, 1, 1},
    {2048, 16.0f, 0, 0, 1},
    {2048, 16.0f, 8, 1, 1},
    {2048, 16.0f, 0, 0, 1},
};

}  // namespace

void hwSetGenerationLimits(GLContext* context, uint32_t textureUnits, bool floatTextures) {
    ContextLimits& l = context->limits;
    l.maxLights = 8;
    l.maxAttribStackDepth = 16;
    l.maxClientAttribStackDepth = 16;
    l.maxNameStackDepth = 128;
    l.maxTextureUnits = textureUnits;
    l.line.setWidthMax(10.0f);
    l.line.setGranularity(0.125f);
    l.pointSizeMax = 64.0f;
    l.pointSizeGranularity = 0.125f;
    l.floatTexturesSupported = floatTextures ? 1 : 0;
    const TextureLimitRow& t = kTextureLimits[context->generation <= 4 ? context->generation : 0];
    l.maxTextureLevels = 12;
    l.maxTextureSize = l.maxTextureSize2 = 1u << (l.maxTextureLevels - 1);
    l.maxTextureSize3D = t.size3D;
    l.maxCubeMapSize = l.maxTextureSize;
    l.maxRectangleSize = 2048;
    l.maxAnisotropy = 16;
    l.maxLodBias = t.lodBias;
    l.maxBumpUnits = t.bumpUnits;
    l.textureBgraPreferred = t.bgraPreferred;
    l.s3tcSupported = t.s3tc;
    // Every generation's occlusion counter is a full 32-bit word.
    l.pixelCounterBits = 32;
    // Every generation feeds two vertex streams: the position and one more.
    context->hwVertex.streamCount = 2;
}
