#include "opengl/textures/image_store.h"

#include <cmath>

#include "opengl/core/viewport.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/image_procs.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/sw_buffers.h"

namespace {

// Tells the back end which drawable rectangle (rows counted from the top)
// depth values are about to be read from, so that it can bring them to
// memory first.
void AnnounceDepthRead(GLContext* c, const PixelXferDesc& d) {
    const float ox = c->windowBiasXf, oy = c->windowBiasYf;
    const bool bottomUp = !gcDrawableFlipped(c);
    int32_t width, height;
    gcDrawableSize(c, &width, &height);
    const int32_t x = static_cast<int32_t>(std::trunc(d.readX - ox));
    const int32_t y = bottomUp ? static_cast<int32_t>(std::trunc(static_cast<float>(height) - d.readY - 1.0f + oy))
                               : static_cast<int32_t>(std::trunc(d.readY - oy));
    c->backend.depthRegionHook(c, x, y, d.width, d.height);
}

// The buffers a copy into a level of this format reads: the depth or the
// stencil buffer alone, else the read colour buffer.
uint32_t ReadMask(const GLContext* c, GLenum format) {
    if (format == GL_DEPTH_COMPONENT) return kSwBufferDepth;
    if (format == GL_STENCIL_INDEX) return kSwBufferStencil;
    return c->swr.readCode;
}

}  // namespace

void texStoreImageDefault(GLContext* context, PixelXferDesc* descriptor, TexObject*, uint32_t) {
    if (context->imageProcs.convertImageProc) context->imageProcs.convertImageProc(context, descriptor, 1);
}

void texStoreCopiedImage(GLContext* context, PixelXferDesc* descriptor, TexObject* texture, uint32_t) {
    if (descriptor->dest.format == GL_DEPTH_COMPONENT && context->backend.depthRegionHook)
        AnnounceDepthRead(context, *descriptor);
    // The CPU reads buffers the hardware may still be rendering into.
    if (context->backend.flushRenderCaches) context->backend.flushRenderCaches(context);
    if (context->backend.finish) context->backend.finish(context);
    const uint32_t mask = ReadMask(context, descriptor->dest.format);
    swLockBuffers(context, mask);
    if (context->imageProcs.readFramebufferImageProc)
        context->imageProcs.readFramebufferImageProc(context, texture, descriptor);
    swUnlockBuffers(context, mask);
}

void texShareHeapRecord(GLContext* context, GLContext* source) {
    if (context == source) return;
    // The objects in the context's units were booked through its old client,
    // whose view may go: they are booked again through the new one.
    if (context->heapClient && source->heapClient && context->heapClient != source->heapClient) {
        TextureState& s = context->textures;
        for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u)
            for (uint32_t k = 0; k < kTexTargetCount; ++k)
                for (TexObject* t : {s.units[u].bound[k], s.defaults[u][k]})
                    if (t) texDropResidency(context, t);
    }
    icdTextureShareClient(context, source->heapClient);
}
