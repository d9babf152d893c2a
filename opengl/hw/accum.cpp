// The accumulation record's set-up, the memory it hangs on the drawable's
// accumulation buffer, and the glAccum entry.
#include "opengl/hw/accum.h"

#include <cstdint>

#include "opengl/core/cpu_features.h"
#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/accum_span.h"
#include "opengl/textures/sw_buffers.h"

namespace {

constexpr float kAccumScale = 32767.0f;
constexpr HwAccumMemory kNoMemory{};

void NoOp(SwAccumBuffer*, float) {}

HwAccumMemory* MemoryOf(DrawableBuffer* b) {
    if (!b || b->free != &hwAccumDetach || !b->memoryHandle) return nullptr;
    return reinterpret_cast<HwAccumMemory*>(b->memoryHandle);
}

uint8_t* AddressOf(const HwAccumMemory* m) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m->address));
}

// The buffer as the pixel address procedures read it: rows `width` pixels
// apart, no tiling, in host memory. No memory leaves it empty.
void Describe(DrawableBuffer* b, const HwAccumMemory* m, int32_t width, int32_t height) {
    const bool usable = m->size != 0 && m->address != 0;
    b->address = b->address2 = usable ? AddressOf(m) : nullptr;
    b->sizeBytes = usable ? static_cast<int32_t>(m->size) : 0;
    b->width = usable ? width : 0;
    b->height = usable ? height : 0;
    b->bitsPerPixel = 64;
    b->bytesPerPixel = kHwAccumPixelBytes;
    b->log2BytesPerPixel = 3;
    b->pitchPixels = usable ? width : 0;
    b->pitchBytes = b->pitchPixels * static_cast<int32_t>(kHwAccumPixelBytes);
    b->tiling = b->baseTiling = 0;
    b->videoBacked = 0;
}

// Grows the memory to width x height pixels when it is smaller (or absent).
void Ensure(DrawableBuffer* b, DrawablePrivate* d, HwAccumMemory* m, int32_t width, int32_t height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kHwAccumPixelBytes;
    if (bytes != 0 && (m->address == 0 || m->size < bytes)) {
        void* old = m->address ? AddressOf(m) : nullptr;
        void* block = nullptr;
        if (bytes <= INT32_MAX) block = old ? d->realloc(old, bytes) : d->allocArray(1, bytes);
        // The record keeps a 32-bit address: a block above 4 GiB is as good as none.
        if (block && reinterpret_cast<uintptr_t>(block) > UINT32_MAX) {
            d->free(block);
            block = old = nullptr;
        }
        if (!block) {
            if (old) d->free(old);
            m->address = m->size = 0;
        } else {
            m->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
            m->size = static_cast<uint32_t>(bytes);
        }
    }
    Describe(b, m, width, height);
}

// The buffer's memory record, made on first use. Storage the buffer's own
// kind gave it before goes back first: from here on the record owns it.
HwAccumMemory* Adopt(DrawableBuffer* b, DrawablePrivate* d);

int32_t AllocateAccum(DrawableBuffer* b, int32_t, int32_t, int32_t width, int32_t height, DrawablePrivate* d,
                      uint32_t) {
    if (HwAccumMemory* m = Adopt(b, d)) Ensure(b, d, m, width, height);
    // A refusal leaves the buffer without memory; the drawable's other
    // buffers are not refused with it.
    return kBufferInHostMemory;
}

HwAccumMemory* Adopt(DrawableBuffer* b, DrawablePrivate* d) {
    if (HwAccumMemory* m = MemoryOf(b)) return m;
    if (b->free && b->free != &hwAccumDetach) b->free(b, d);
    b->memoryHandle = 0;
    auto* m = static_cast<HwAccumMemory*>(d->allocZeroed(sizeof(HwAccumMemory)));
    b->free = &hwAccumDetach;
    b->allocate = &AllocateAccum;
    if (!m) {
        Describe(b, &kNoMemory, 0, 0);
        return nullptr;
    }
    b->memoryHandle = reinterpret_cast<uintptr_t>(m);
    return m;
}

// The colour buffer's largest component value: the surface set's scales
// take the accumulation range over it.
float ColourMaximum(int32_t bits) { return bits > 0 && bits < 32 ? static_cast<float>((1u << bits) - 1u) : 255.0f; }

bool Sse2(const GLContext* c) { return (c->cpuFeatures & kCpuSse2) != 0; }

}  // namespace

void hwInitAccumBuffer(SwBuffer* record, GLContext* context) {
    auto* a = reinterpret_cast<SwAccumBuffer*>(record);
    swInitBufferRecord(record);
    const bool surfaceSet = (icdProcess().featureFlags & kFeatureAccumSurface) != 0;
    if (!surfaceSet) {
        record->resize = &hwAccumEnsureMemory;
        record->attach = &hwAccumAttach;
    }
    if (context->formatRecord.rgbaMode) {
        const PixelFormatRecord& f = context->formatRecord;
        const int32_t bits[4] = {f.redBits, f.greenBits, f.blueBits, f.alphaBits};
        for (int ch = 0; ch < 4; ++ch) {
            a->scale[ch] = surfaceSet ? kAccumScale / ColourMaximum(bits[ch]) : kAccumScale;
            a->reciprocal[ch] = 1.0f / a->scale[ch];
        }
    }
    a->leadOp = &NoOp;
    if (surfaceSet) {
        a->clearOp = pixAccumSpanProcs.clear;
        a->accumOp = pixAccumSpanProcs.accum;
        a->loadOp = pixAccumSpanProcs.load;
        a->returnOp = pixAccumSpanProcs.ret;
        a->multOp = &hwAccumMult;
        a->addOp = pixAccumSpanProcs.add;
        return;
    }
    a->clearOp = &hwAccumClear;
    a->accumOp = &hwAccumAccumulate;
    a->loadOp = &hwAccumLoad;
    a->returnOp = &hwAccumReturn;
    a->multOp = Sse2(context) ? &hwAccumMultAlt : &hwAccumMult;
    a->addOp = Sse2(context) ? &hwAccumAddAlt : &hwAccumAdd;
}

bool hwAccumEnsureMemory(SwBuffer* record, int32_t, int32_t, int32_t width, int32_t height, uint32_t) {
    GLContext* c = record->context;
    DrawableBuffer* b = record->surface;
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!b || !d) return true;
    if (HwAccumMemory* m = Adopt(b, d)) Ensure(b, d, m, width, height);
    return true;
}

void hwAccumAttach(SwBuffer* record, DrawableBuffer* buffer, GLContext* context) {
    swBufferAttachDefault(record, buffer, context);
    DrawablePrivate* d = context ? context->drawable : nullptr;
    if (!buffer || !d || MemoryOf(buffer)) return;
    HwAccumMemory* m = Adopt(buffer, d);
    if (!m) return;
    int32_t width = 0, height = 0;
    gcDrawableSize(context, &width, &height);
    Ensure(buffer, d, m, width, height);
}

bool hwAccumDetach(DrawableBuffer* buffer, DrawablePrivate* drawable) {
    if (HwAccumMemory* m = MemoryOf(buffer)) {
        if (m->address) drawable->free(AddressOf(m));
        drawable->free(m);
    }
    buffer->memoryHandle = 0;
    Describe(buffer, &kNoMemory, 0, 0);
    return true;
}

const HwAccumMemory* hwAccumMemoryOf(const DrawableBuffer* buffer) {
    return MemoryOf(const_cast<DrawableBuffer*>(buffer));
}

void hwAccum(GLenum op, GLfloat value) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        c->beginState = kBeginOutsideValid;
        const auto again = reinterpret_cast<void (*)(GLenum, GLfloat)>(c->immediateTable.cells[kSlot_Accum]);
        if (again && again != &hwAccum) return again(op, value);
    }
    ValidationState& v = c->validation;
    // State validated but not yet written: everything is written first, so
    // the buffers the operation reads hold what was drawn. The validation
    // runs once here rather than through the table again, which would
    // repeat it while the words stay set.
    if (v.pendingEmitGroups || v.pendingEmitGroups2) {
        v.dirtyGroups2 |= kDirtyFullRevalidate;
        v.stateChanged = 1;
        if (c->backend.validateState) c->backend.validateState(c);
    }
    SwAccumBuffer& a = c->swr.accum;
    if (!c->formatRecord.haveAccum || !c->formatRecord.rgbaMode) return gcSetError(GL_INVALID_OPERATION);
    SwAccumOp operation = nullptr;
    switch (op) {
    case GL_ACCUM: operation = a.accumOp; break;
    case GL_LOAD: operation = a.loadOp; break;
    case GL_RETURN: operation = a.returnOp; break;
    case GL_MULT: operation = a.multOp; break;
    case GL_ADD: operation = a.addOp; break;
    default: return gcSetError(GL_INVALID_ENUM);
    }
    if (c->backend.finishIfNeeded) c->backend.finishIfNeeded(c);
    if (c->gl.renderMode == GL_RENDER && operation) operation(&a, value);
}

void hwFillAccumDispatch(DispatchTable& table) { table.cells[kSlot_Accum] = dispCell(&hwAccum); }
