/*
 * Turns the transfer state, the enables and the buffer records into the answers the
 * pixel-rectangle paths look up per transfer. pixValidatePixelState runs the steps: it picks the
 * read record, derives the processing flags and the default colour, decides on direct writes,
 * chooses the fragment proc and installs the generic workers. Nothing here watches for changes, so
 * a change to the transfer state, the enables or the buffers takes effect only once validation
 * runs again. pixSetTransferDefaults only resets the inputs and derives nothing.
 */
#include "opengl/textures/pixel_state.h"

#include <algorithm>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_rects.h"
#include "opengl/textures/pixel_transfer.h"
#include "opengl/textures/textures.h"

namespace {

bool On(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

bool AnyUnitSamples(const GLContext* c) {
    const uint32_t units = std::min<uint32_t>(c->limits.maxTextureUnits, kGcMaxTextureUnits);
    for (uint32_t u = 0; u < units; ++u)
        if (c->textures.samples[u]) return true;
    return false;
}

// A value in [0, 1] through a float map: the entry at (size - 1) x value,
// rounded, held inside the table.
// A value held to [0, 1]; NaN (an unclamped bias can make one) reads 0.
float Unit(float value) { return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f; }

// Rounds to the nearest entry: with 256 entries, 0.5 gives 127.5 + 0.5 and so entry 128. A
// one-entry map answers its single value whatever comes in, and a map without a table answers 0.
float ThroughMap(const PixelMap& map, float value) {
    if (map.size <= 0 || !map.table) return 0.0f;
    // Held to [0, 1] first: the biases are kept unclamped and a huge one
    // would overflow the index's conversion.
    int32_t i = static_cast<int32_t>(static_cast<float>(map.size - 1) * Unit(value) + 0.5f);
    i = std::clamp(i, 0, map.size - 1);
    return static_cast<const float*>(map.table)[i];
}

// In RGBA mode indices count as processed even with nothing shifted or mapped. Whenever they do,
// the prepared conversions and index tables are dropped, since they may hold an earlier shift,
// offset or map.
void DeriveFlags(GLContext* c) {
    const PixelTransferState& t = c->pixelTransfer;
    PixelDerivedState& d = c->pixelDerived;
    const bool shifted = t.indexShift != 0 || t.indexOffset != 0;
    d.indexProcessing = t.mapColor || !c->formatRecord.colorIndexMode || shifted;
    if (d.indexProcessing) {
        d.cachedConversions[0] = d.cachedConversions[1] = 0;
        d.tables.indexTableValid = d.tables.indexRgbaValid = 0;
    }
    d.stencilProcessing = t.mapStencil || shifted;
    d.depthProcessing = t.depthScale != 1.0f || t.depthBias != 0.0f;
}

// A missing component enters the transfer as 0, or as 1 for alpha, so its result is the bias
// alone, or bias plus scale for alpha. With alpha scale 0.5, bias 0.25 and a limit of 255, the
// default alpha is 0.75 x 255 = 191.25.
void DeriveColorTransfer(GLContext* c, const SwColorBuffer& buffer) {
    const PixelTransferState& t = c->pixelTransfer;
    PixelDerivedState& d = c->pixelDerived;
    const float scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
    const float bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
    bool identity = !t.mapColor;
    for (int i = 0; i < 4; ++i) identity = identity && scale[i] == 1.0f && bias[i] == 0.0f;
    d.colorTransfer = !identity;
    if (d.colorTransfer) d.tables.rgbaTablesValid = 0;
    if (identity) {
        d.defaultColor[0] = d.defaultColor[1] = d.defaultColor[2] = 0.0f;
        d.defaultColor[3] = buffer.limitf[3];
        return;
    }
    const float value[4] = {bias[0], bias[1], bias[2], bias[3] + scale[3]};
    for (int i = 0; i < 4; ++i) {
        const float v = t.mapColor ? ThroughMap(t.maps[kPixelMapRToR + i], value[i]) : Unit(value[i]);
        d.defaultColor[i] = v * buffer.limitf[i];
    }
}

// The tests can drop a fragment, and blending, fog and texturing change its colour, so each of
// them needs the fragment path.
bool DirectColorWrite(const GLContext* c) {
    if (On(c, kEnableAlphaTest) || On(c, kEnableStencilTest) || On(c, kEnableDepthTest)) return false;
    if (c->drawBuffer == GL_NONE || c->drawBuffer == GL_FRONT_AND_BACK) return false;
    return On(c, kEnableDither) && !On(c, kEnableBlend) && !On(c, kEnableFog) && !AnyUnitSamples(c);
}

}  // namespace

void pixSetTransferDefaults(GLContext* context) {
    PixelTransferState& t = context->pixelTransfer;
    t = PixelTransferState{};
    t.redScale = t.greenScale = t.blueScale = t.alphaScale = t.depthScale = 1.0f;
    t.zoomX = t.zoomY = 1.0f;
    // The old table pointers are overwritten, not freed, so a map that owns a table must be
    // released before this runs. The shared entry is const and must not be written through these
    // pointers.
    for (PixelMap& m : t.maps) m = PixelMap{1, const_cast<void*>(pixDefaultMapTable())};
}

void pixValidatePixelState(GLContext* context) {
    SwRasterState& r = context->swr;
    PixelDerivedState& d = context->pixelDerived;
    // Any other read buffer leaves the record chosen earlier in place.
    if (context->readBuffer == GL_FRONT) r.read = &r.front;
    else if (context->readBuffer == GL_BACK) r.read = &r.back;
    DeriveFlags(context);
    DeriveColorTransfer(context, r.draw ? *r.draw : r.front);
    d.directColorWrite = DirectColorWrite(context);
    // Copies the plain proc as it stands now, so r.fragmentProc must be settled before this runs.
    d.fragmentProc = pixFragmentsTexturedOrFogged(context) ? &pixFragmentWrapper : r.fragmentProc;
    PixelRectProcs& procs = context->pixelProcs;
    procs.drawPixelsProc = &pixDrawPixelsGeneric;
    procs.readPixelsProc = &pixReadPixelsGeneric;
    procs.copyPixelsProc = &pixCopyPixelsGeneric;
}
