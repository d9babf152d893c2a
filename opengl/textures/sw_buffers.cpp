#include "opengl/textures/sw_buffers.h"

#include <algorithm>
#include <cstring>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/textures.h"

namespace {

// The depth record follows the drawable's buffer, which the shell resizes.
bool DepthResize(SwBuffer*, int32_t, int32_t, int32_t, int32_t, uint32_t) { return true; }

// A fragment carries the whole 32-bit depth range; the element holds its
// top bits, as the span path shifts them.
bool DepthTest(SwDepthBuffer* record, int32_t x, int32_t y, uint32_t z) {
    GLContext* c = record->head.context;
    return record->compare(z >> (record->shift & 31), swScreenPixelAddress(c, record->head.surface, x, y));
}

void DepthFunctionChanged(SwDepthBuffer* record, uint32_t index) {
    record->compareIndex = index;
    record->compare = swDepthCompareProc(index, record->bits);
}

// Each element from its own screen address: a tiled buffer keeps no row of
// the box in one run.
template <typename Element>
void ClearDepthRows(SwDepthBuffer* record, const int32_t* box, uint32_t value, uint32_t keep) {
    GLContext* c = record->head.context;
    for (int32_t y = box[1]; y < box[3]; ++y) {
        for (int32_t x = box[0]; x < box[2]; ++x) {
            uint8_t* p = swScreenPixelAddress(c, record->head.surface, x, y);
            Element e;
            std::memcpy(&e, p, sizeof e);
            e = static_cast<Element>((e & keep) | value);
            std::memcpy(p, &e, sizeof e);
        }
    }
}

void ClearDepth(SwDepthBuffer* record) {
    GLContext* c = record->head.context;
    const int32_t* box = c->view.scissorRect;
    const DrawableBuffer* s = record->head.surface;
    if (!s || !s->address || s->bytesPerPixel < record->elementSize || !c->gl.depthMask) return;
    if (box[0] >= box[2] || box[1] >= box[3]) return;
    // The record's function is read by the span path after a clear as well.
    swSyncDepthFunc(record);
    const double clear = std::clamp(c->gl.depthClear, 0.0, 1.0);
    const auto value = static_cast<uint32_t>(clear * static_cast<double>(record->fullScale)) >> record->shift;
    // The chip may still be drawing into this depth buffer: its queued work
    // lands before the CPU overwrites the elements, never after.
    if (c->backend.finish) c->backend.finish(c);
    swLockBuffers(c, kSwBufferDepth);
    if (record->elementSize == 2) ClearDepthRows<uint16_t>(record, box, value, 0);
    else ClearDepthRows<uint32_t>(record, box, value, record->bits == 24 ? 0xFF000000u : 0);
    swUnlockBuffers(c, kSwBufferDepth);
}

// The bits the drawable's depth buffer describes, else the pixel format's.
int32_t RequestedDepthBits(const DrawableBuffer* surface, const GLContext* c) {
    return surface && surface->depthBits ? surface->depthBits : c->formatRecord.depthBits;
}

DrawableBuffer* Surface(GLContext* c, uint32_t bit) {
    DrawablePrivate* d = c->drawable;
    if (!d) return nullptr;
    switch (bit) {
    // A layer context locks the overlay-plane buffers it draws into.
    case kSwBufferFront: return c->layerContext ? swContextFrontSurface(c) : d->front;
    case kSwBufferBack: return swContextBackSurface(c);
    case kSwBufferAccum: return d->accum;
    case kSwBufferDepth: return d->depth;
    case kSwBufferStencil: return d->stencil;
    default: return nullptr;
    }
}

constexpr uint32_t kLockOrder[] = {kSwBufferFront, kSwBufferBack, kSwBufferDepth, kSwBufferStencil, kSwBufferAccum};

uint32_t DrawOnlyMask(const GLContext* c) { return c->swr.drawBits & (kSwBufferFront | kSwBufferBack); }

}  // namespace

void swInitBufferRecord(SwBuffer* record) {
    record->context = nullptr;
    record->spare = 0;
    record->surface = nullptr;
    record->resize = nullptr;
    record->attach = &swBufferAttachDefault;
    record->detach = &swBufferDetachDefault;
    record->free = nullptr;
}

void swBufferAttachDefault(SwBuffer* record, DrawableBuffer* surface, GLContext* context) {
    record->context = context;
    record->surface = surface;
}

void swBufferDetachDefault(SwBuffer* record) {
    record->context = nullptr;
    record->surface = nullptr;
}

void swFreeBufferRecords(GLContext* context) {
    SwRasterState& r = context->swr;
    for (SwBuffer* b : {&r.front.head, &r.back.head, &r.stencil.head, &r.depth.head, &r.accum.head, &r.extra.head})
        if (b->free) b->free(b, context);
}

void swInitDepthBuffer(SwDepthBuffer* record, GLContext* context) {
    DrawableBuffer* surface = context->drawable ? context->drawable->depth : nullptr;
    swInitBufferRecord(&record->head);
    record->head.context = context;
    record->head.surface = surface;
    record->head.resize = &DepthResize;
    record->servedAt16 = RequestedDepthBits(surface, context) > 24 && swDeepDepthServedAt16(context);
    swSetDepthLayout(record, surface, context);
    const int32_t bits = record->bits;
    // Fragments carry the whole 32-bit range; the element keeps its top bits.
    record->fullScale = 0xFFFFFFFFu;
    record->function = GL_LESS;
    record->test = &DepthTest;
    record->functionChanged = &DepthFunctionChanged;
    record->clear = &ClearDepth;
    DepthFunctionChanged(record, GL_LESS - GL_NEVER + (bits > 16 ? 16 : 0));
}

void swSyncDepthFunc(SwDepthBuffer* record) { record->function = record->head.context->gl.depthFunction; }

void swSetDepthLayout(SwDepthBuffer* record, const DrawableBuffer* surface, const GLContext* context) {
    const int32_t requested = RequestedDepthBits(surface, context);
    int32_t bits = 32;
    if (record->servedAt16 || (requested > 0 && requested <= 16)) bits = 16;
    else if (requested > 16 && requested <= 24) bits = 24;
    record->bits = bits;
    // A 16-bit layout over a deeper buffer keeps the top 16 bits of z in
    // the low half of each element.
    record->shift = surface && surface->depthShift && !record->servedAt16 ? surface->depthShift : 32 - bits;
    record->elementSize = bits == 16 ? 2 : 4;
}

bool swDeepDepthServedAt16(GLContext* context) {
    const uint32_t generation = context->drawable ? static_cast<uint32_t>(context->drawable->adapter.generation)
                                                  : context->generation;
    return generation == 1 && pixMatchActiveWindowClass(context);
}

int32_t swReportedDepthBits(GLContext* context) {
    const int32_t bits = context->formatRecord.depthBits;
    if (bits <= 24) return bits;
    // Once the record is built its choice holds, whichever window is
    // active by the time of the query.
    const bool at16 = context->swr.ready ? context->swr.depth.servedAt16 != 0 : swDeepDepthServedAt16(context);
    return at16 ? 16 : bits;
}

uint8_t* swPixelAddress(GLContext* context, const DrawableBuffer* surface, int32_t x, int32_t y) {
    if (context->backend.pixelAddress) return static_cast<uint8_t*>(context->backend.pixelAddress(context, surface, x, y));
    return swLinearAddress(context->limits.windowBiasX, context->limits.windowBiasY, surface, x, y);
}

uint8_t* swScreenPixelAddress(GLContext* context, const DrawableBuffer* surface, int32_t x, int32_t y) {
    if (context->backend.screenPixelAddress)
        return static_cast<uint8_t*>(context->backend.screenPixelAddress(context, surface, x, y));
    return swLinearAddress(context->limits.windowBiasX, context->limits.windowBiasY, surface, x, y);
}

void swLockBuffers(GLContext* context, uint32_t mask) {
    DrawablePrivate* d = context->drawable;
    if (!d) return;
    if (d->lock) d->lock(context);
    for (uint32_t bit : kLockOrder) {
        DrawableBuffer* s = (mask & bit) ? Surface(context, bit) : nullptr;
        if (s && s->beginAccess) s->beginAccess(s, d);
    }
    // A buffer whose access just began may have had the command stream
    // flushed under it: the back end puts its state back before drawing.
    if (context->afterAccessProc) context->afterAccessProc(context);
}

void swUnlockBuffers(GLContext* context, uint32_t mask) {
    DrawablePrivate* d = context->drawable;
    if (!d) return;
    for (uint32_t bit : kLockOrder) {
        DrawableBuffer* s = (mask & bit) ? Surface(context, bit) : nullptr;
        if (s && s->endAccess) s->endAccess(s, d);
    }
    if (d->unlock) d->unlock(context);
}

void swLockDrawBuffers(GLContext* context) { swLockBuffers(context, context->swr.drawBits); }
void swUnlockDrawBuffers(GLContext* context) { swUnlockBuffers(context, context->swr.drawBits); }
void swLockDrawBufferOnly(GLContext* context) { swLockBuffers(context, DrawOnlyMask(context)); }
void swUnlockDrawBufferOnly(GLContext* context) { swUnlockBuffers(context, DrawOnlyMask(context)); }
void swLockDrawAndDepth(GLContext* context) { swLockBuffers(context, DrawOnlyMask(context) | kSwBufferDepth); }
void swUnlockDrawAndDepth(GLContext* context) { swUnlockBuffers(context, DrawOnlyMask(context) | kSwBufferDepth); }

bool pixPointInClipRects(GLContext* context, int32_t x, int32_t y) {
    const DrawablePrivate* d = context->drawable;
    if (!d || d->clipCount <= 0 || !d->clipRects) return false;
    const int32_t dx = x - context->limits.windowBiasX, dy = y - context->limits.windowBiasY;
    for (int32_t i = 0; i < d->clipCount; ++i) {
        const RECT& r = d->clipRects[i];
        if (dx >= r.left && dx < r.right && dy >= r.top && dy < r.bottom) return true;
    }
    return false;
}
