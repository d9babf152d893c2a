// The image procedures the texture paths call: memory-to-memory conversion
// of a client image into a level (or of a level out), and the read of a
// framebuffer rectangle into a level. Both build the stage chain of the
// pixel paths and run it with the conversion or read runner.
#include "opengl/textures/image_procs.h"

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_chain.h"
#include "opengl/textures/pixel_convert.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/textures.h"

namespace {

using Desc = PixelXferDesc;

// Whether every row (and image) of a side has an address: strides that
// saturated cannot be stepped over.
bool Addressable(const PixelImageSide& s, int32_t rows, int32_t images) {
    if (!s.firstPixel) return false;
    if (rows > 1 && s.rowStride == kPixUnaddressable) return false;
    return images <= 1 || s.imageStride != kPixUnaddressable;
}

// Colour components other than the DUDV pair, which converts only into itself.
bool IsColor(GLenum f) { return f != GL_DUDV_KVL && pixIsColorFormat(f); }

// Formats one side may hold in the other's place without a conversion.
bool SameFormat(GLenum a, GLenum b) {
    if (a == b) return true;
    auto pair = [&](GLenum x, GLenum y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(GL_LUMINANCE_ALPHA, kPixFormatLuminanceAlphaPair) || pair(GL_LUMINANCE, GL_RED);
}

bool KnownFormat(GLenum f) {
    return IsColor(f) || f == GL_COLOR_INDEX || f == GL_STENCIL_INDEX || f == GL_DEPTH_COMPONENT ||
           f == GL_DUDV_KVL;
}

// Whether the chain builder has every stage this pair of sides needs: both
// types known, and a format change only from a colour or index image into
// a colour one (through the expansion to RGBA and the reduction from it).
bool Convertible(const PixelImageSide& s, const PixelImageSide& d) {
    if (s.elementBytes == 0 || d.elementBytes == 0 || !KnownFormat(s.format) || !KnownFormat(d.format)) return false;
    if (d.type == GL_BITMAP) return false;
    if (SameFormat(s.format, d.format)) return true;
    if (!IsColor(d.format)) return false;
    return IsColor(s.format) || s.format == GL_COLOR_INDEX;
}

// The level's stage procs: the framebuffer-copy conversion of its texel
// format is the store stage. A level without alpha may be held in a layout
// of four elements, whose fourth is padding (whatever an RGBA image or a
// copy left there): its fetch stage reads it full, as sampling does.
PixSpanProc StoreStage(const TexelFormat* f) { return f ? f->readConvert : nullptr; }
PixSpanProc FetchStage(const TexLevel* level) {
    const TexelFormat* f = level ? level->format : nullptr;
    if (!f || level->baseFormat != GL_RGB) return nullptr;
    if (f->storeFormat != GL_RGBA && f->storeFormat != GL_BGRA) return nullptr;
    return pixFindPaddingFullStage(f->storeType);
}

// The conversion with an optional first stage and an optional last one.
void Convert(GLContext* c, Desc* d, int32_t transfer, PixSpanProc first, PixSpanProc last) {
    if (d->width <= 0 || d->height <= 0) return;
    const int32_t images = d->depth > 1 ? d->depth : 1;
    if (!Convertible(d->source, d->dest)) return gcSetError(GL_INVALID_OPERATION);
    if (!Addressable(d->source, d->height, images) || !Addressable(d->dest, d->height, images))
        return gcSetError(GL_OUT_OF_MEMORY);
    d->stageCount = 0;
    if (first) d->stages[d->stageCount++] = first;
    PixelChainRequest q{kPixFromMemory, kPixToMemory, kPixPurposeConvert, transfer ? 1u : 0u, nullptr, nullptr};
    pixBuildStageChain(c, d, &q);
    if (last && d->stageCount < static_cast<int32_t>(kPixMaxStages)) d->stages[d->stageCount++] = last;
    // The runners walk every image of the descriptor themselves.
    pixPickConvertRunner(d)(c, d);
}

}  // namespace

void pixInstallImageProcs(GLContext* context) {
    PixelImageProcs& p = context->imageProcs;
    p.convertImageProc = &pixConvertImage;
    p.convertImageStoreProc = &pixConvertImageStore;
    p.convertImageFetchProc = &pixConvertImageFetch;
    p.readFramebufferImageProc = &pixReadFramebufferImage;
}

void pixConvertImage(GLContext* context, PixelXferDesc* descriptor, int32_t transfer) {
    Convert(context, descriptor, transfer, nullptr, nullptr);
}

void pixConvertImageStore(GLContext* context, const TexLevel* level, PixelXferDesc* descriptor, int32_t transfer) {
    Convert(context, descriptor, transfer, nullptr, StoreStage(level ? level->format : nullptr));
}

void pixConvertImageFetch(GLContext* context, const TexLevel* level, PixelXferDesc* descriptor, int32_t transfer) {
    Convert(context, descriptor, transfer, FetchStage(level), nullptr);
}

void pixReadFramebufferImage(GLContext* context, TexObject* texture, PixelXferDesc* descriptor) {
    Desc* d = descriptor;
    if (d->width <= 0 || d->height <= 0) return;
    const PixelImageSide& dest = d->dest;
    // Rows come from the framebuffer one at a time: only the destination
    // has strides to step.
    if (dest.elementBytes == 0 || dest.type == GL_BITMAP || !KnownFormat(dest.format) ||
        !Addressable(dest, d->height, 1))
        return;
    d->stageCount = 0;
    PixelChainRequest q{kPixFromFramebuffer, kPixToMemory, kPixPurposeFramebufferToTexture, 1, nullptr, nullptr};
    pixBuildStageChain(context, d, &q);
    if (PixSpanProc store = StoreStage(texture ? texture->texelFormat : nullptr);
        store && d->stageCount < static_cast<int32_t>(kPixMaxStages))
        d->stages[d->stageCount++] = store;
    d->spanReader = q.reader;
    // A reader writes four floats (or one) a pixel: straight into the
    // level only when the level holds floats and nothing converts them.
    if (!d->spanReader || (d->stageCount == 0 && dest.type != GL_FLOAT)) return;
    pixPickReadRunner(d)(context, d);
}
