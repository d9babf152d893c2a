/*
 * Brackets access to a drawable's buffers: takes the drawable's lock, runs each buffer's begin
 * operation, and later runs the end operations and unlocks. Two masks in the context, accessBegun
 * and accessEnded, make nested or repeated brackets harmless, since a begin or end whose bit is
 * already set is skipped. Ending a bracket leaves both bits set, so a buffer opens again only
 * after icdClearAccessMasks. icdPickAccessMasks works out the masks that the bracket forms without
 * a bits argument rely on. The fill borrows the same brackets for one buffer, while the x87
 * precision, texture invalidation and threshold helpers stand apart from them.
 */
#include "opengl/shell/buffer_access.h"

#include <GL/gl.h>

#include "opengl/core/errors.h"
#include "opengl/core/state_entry.h"
#include "opengl/gen3/gen3.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"

namespace {

DrawableBuffer* SurfaceOf(const SwColorBuffer* record) { return record ? record->head.surface : nullptr; }

// Front and back have changed places on a flipped drawable: the records
// keep their roles, the mask bits follow the buffers.
uint32_t FrontBit(const DrawablePrivate* d) { return d->flipped ? kAccessBack : kAccessFront; }
uint32_t BackBit(const DrawablePrivate* d) { return d->flipped ? kAccessFront : kAccessBack; }

// drawAccessMask names roles, so it is turned into buffer bits at each use instead of being
// rewritten on every flip.
uint32_t DrawMask(const GLContext* c, const DrawablePrivate* d) {
    const uint32_t m = static_cast<uint32_t>(c->drawAccessMask);
    const uint32_t colour = m & (kAccessFront | kAccessBack);
    // The exclusive-or trades one colour bit for the other, which holds only while the two
    // constants together make up 0x5. With both colour bits or neither set, a flip changes nothing
    // and the mask passes through.
    if (d->flipped && (colour == kAccessFront || colour == kAccessBack)) return (m & ~colour) | (colour ^ 0x5);
    return m;
}

void Lock(GLContext* c, DrawablePrivate* d) {
    if (d->lock) d->lock(c);
}
void Unlock(GLContext* c, DrawablePrivate* d) {
    if (d->unlock) d->unlock(c);
}

// Runs the buffer's begin once per clearing of the masks; only a buffer
// with the operation gets its bit here.
bool BeginOne(GLContext* c, DrawablePrivate* d, DrawableBuffer* b, uint32_t bit) {
    // A buffer without the operation leaves its bit clear, so EndOne later skips it too.
    if (!b || !b->beginAccess || (static_cast<uint32_t>(c->accessBegun) & bit)) return false;
    b->beginAccess(b, d);
    c->accessBegun |= static_cast<int32_t>(bit);
    return true;
}

void EndOne(GLContext* c, DrawablePrivate* d, DrawableBuffer* b, uint32_t bit) {
    const uint32_t begun = static_cast<uint32_t>(c->accessBegun), ended = static_cast<uint32_t>(c->accessEnded);
    // Ends only what was begun and not yet ended. The ended bit is set below even when the buffer
    // has no end operation, so a second end returns here.
    if (!(begun & bit) || (ended & bit)) return;
    if (b && b->endAccess) b->endAccess(b, d);
    c->accessEnded |= static_cast<int32_t>(bit);
}

bool Supersampled(const DrawablePrivate* d) { return d->fsaaMode != 0 && d->supersampled; }

void AfterAccess(GLContext* c, bool began) {
    // The hook runs once per bracket, and only when something was newly opened; a nested begin
    // does not trigger it.
    if (began && c->afterAccessProc) c->afterAccessProc(c);
}

// The draw buffer's part of the draw-buffer brackets; the bits are set even
// for a buffer without the operation.
bool BeginDraw(GLContext* c, DrawablePrivate* d) {
    const uint32_t m = DrawMask(c, d);
    // One bit of the mask already begun is enough to skip, so a draw bracket inside a wider one
    // does not open the surface twice.
    if (static_cast<uint32_t>(c->accessBegun) & m) return false;
    DrawableBuffer* b = SurfaceOf(c->swr.draw);
    if (b && b->beginAccess) b->beginAccess(b, d);
    c->accessBegun |= static_cast<int32_t>(m);
    return true;
}

void EndDraw(GLContext* c, DrawablePrivate* d) {
    const uint32_t m = DrawMask(c, d);
    if (!(static_cast<uint32_t>(c->accessBegun) & m) || (static_cast<uint32_t>(c->accessEnded) & m)) return;
    DrawableBuffer* b = SurfaceOf(c->swr.draw);
    if (b && b->endAccess) b->endAccess(b, d);
    c->accessEnded |= static_cast<int32_t>(m);
}

}  // namespace

void icdBeginBufferAccess(GLContext* c, uint32_t bits) {
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!d) return;
    // The lock may carry out a pending flip, which decides the roles.
    Lock(c, d);
    bool began = false;
    // The caller's bits name roles while the recorded bit names the buffer: on a flipped drawable
    // a request for the front opens swr.front but records kAccessBack.
    if (bits & kAccessFront) began |= BeginOne(c, d, SurfaceOf(&c->swr.front), FrontBit(d));
    // The resolve target has no bit of its own: it opens with the back's
    // bracket, once per clearing like the back.
    if ((bits & kAccessBack) && !(static_cast<uint32_t>(c->accessBegun) & BackBit(d))) {
        began |= BeginOne(c, d, SurfaceOf(&c->swr.back), BackBit(d));
        if (Supersampled(d) && d->resolve && d->resolve->beginAccess) d->resolve->beginAccess(d->resolve, d);
    }
    if (bits & kAccessDepth) began |= BeginOne(c, d, d->depth, kAccessDepth);
    if (bits & kAccessStencil) began |= BeginOne(c, d, d->stencil, kAccessStencil);
    if (bits & kAccessAccum) began |= BeginOne(c, d, d->accum, kAccessAccum);
    AfterAccess(c, began);
}

void icdEndBufferAccess(GLContext* c, uint32_t bits) {
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!d) return;
    // The bit is worked out afresh, so it matches the one recorded at begin only if `flipped` has
    // not changed in between.
    if (bits & kAccessFront) EndOne(c, d, SurfaceOf(&c->swr.front), FrontBit(d));
    if (bits & kAccessBack) {
        // Must be read before EndOne, which sets the ended bit; read afterwards it would be false
        // and the resolve target would stay open.
        const bool ending = (c->accessBegun & BackBit(d)) && !(c->accessEnded & BackBit(d));
        EndOne(c, d, SurfaceOf(&c->swr.back), BackBit(d));
        if (ending && Supersampled(d) && d->resolve && d->resolve->endAccess) d->resolve->endAccess(d->resolve, d);
    }
    if (bits & kAccessDepth) EndOne(c, d, d->depth, kAccessDepth);
    if (bits & kAccessStencil) EndOne(c, d, d->stencil, kAccessStencil);
    if (bits & kAccessAccum) EndOne(c, d, d->accum, kAccessAccum);
    // Runs even when no buffer needed ending, to pair with the lock that begin takes
    // unconditionally.
    Unlock(c, d);
}

void icdBeginColorBuffersAccess(GLContext* c) { icdBeginBufferAccess(c, static_cast<uint32_t>(c->accessMask)); }
void icdEndColorBuffersAccess(GLContext* c) { icdEndBufferAccess(c, static_cast<uint32_t>(c->accessMask)); }

void icdBeginDrawBufferAccess(GLContext* c) {
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!d) return;
    Lock(c, d);
    AfterAccess(c, BeginDraw(c, d));
}

void icdEndDrawBufferAccess(GLContext* c) {
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!d) return;
    EndDraw(c, d);
    Unlock(c, d);
}

void icdBeginDrawAndDepthAccess(GLContext* c) {
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!d) return;
    Lock(c, d);
    bool began = BeginDraw(c, d);
    // Shares kAccessDepth with icdBeginBufferAccess, so whichever form comes first opens depth.
    // Here the bit is set even without a surface or a begin operation.
    if (!(c->accessBegun & kAccessDepth)) {
        DrawableBuffer* depth = c->swr.depth.head.surface;
        if (depth && depth->beginAccess) depth->beginAccess(depth, d);
        c->accessBegun |= kAccessDepth;
        began = true;
    }
    AfterAccess(c, began);
}

void icdEndDrawAndDepthAccess(GLContext* c) {
    DrawablePrivate* d = c ? c->drawable : nullptr;
    if (!d) return;
    EndDraw(c, d);
    if ((c->accessBegun & kAccessDepth) && !(c->accessEnded & kAccessDepth)) {
        DrawableBuffer* depth = c->swr.depth.head.surface;
        if (depth && depth->endAccess) depth->endAccess(depth, d);
        c->accessEnded |= kAccessDepth;
    }
    Unlock(c, d);
}

void icdInstallBufferBrackets(GLContext* c) {
    c->beginBuffersProc = &icdBeginBufferAccess;
    c->endBuffersProc = &icdEndBufferAccess;
    c->beginAccessProc = &icdBeginColorBuffersAccess;
    c->endAccessProc = &icdEndColorBuffersAccess;
}

// Call it once the brackets are closed: the end functions test accessBegun, so clearing in
// mid-bracket would make them skip the buffers still open.
void icdClearAccessMasks(GLContext* c) { c->accessBegun = c->accessEnded = 0; }

void icdPickAccessMasks(GLContext* c) {
    auto bracketed = [](const DrawableBuffer* b) { return b && b->beginAccess && b->endAccess; };
    int32_t mask = 0;
    // Colour counts only when the surface has both operations; depth and stencil go by the pixel
    // format alone. Accumulation gets no bit here.
    if (bracketed(SurfaceOf(&c->swr.front))) mask |= kAccessFront;
    if (bracketed(SurfaceOf(&c->swr.back))) mask |= kAccessBack;
    if (c->formatRecord.haveDepth) mask |= kAccessDepth;
    if (c->formatRecord.haveStencil) mask |= kAccessStencil;
    c->accessMask = mask;
    switch (c->drawBuffer) {
    case GL_FRONT: c->drawAccessMask = kAccessFront; break;
    case GL_BACK: c->drawAccessMask = kAccessBack; break;
    case GL_NONE: c->drawAccessMask = 0; break;
    default: c->drawAccessMask = kAccessFront | kAccessBack; break;
    }
}

void icdFillBuffer(DrawableBuffer* buffer, DrawablePrivate* d, uint32_t value, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
    // Comes before the lock, which needs the thread's owner id.
    icdEnsureThreadRecord();
    IcdDriverLock lock;
    GLContext* c = gcCurrentContext();
    if (!c || !buffer || !d) return;
    const auto savedBegin = c->beginAccessProc, savedEnd = c->endAccessProc;
    const int32_t savedMask = c->accessMask;
    c->beginAccessProc = &icdBeginColorBuffersAccess;
    c->endAccessProc = &icdEndColorBuffersAccess;
    const bool colour = buffer == d->color || (d->overlayBuffers && buffer == &d->overlayBuffers[0]);
    // Widens the mask so that the bracket covers the target's side even if icdPickAccessMasks left
    // it out.
    c->accessMask |= colour ? kAccessFront : kAccessBack;
    icdBeginColorBuffersAccess(c);
    RECT rect{x, y, x + width, y + height};
    const bool pbuffer = d->owner && d->owner->dcKind == kDcPbuffer;
    // Clips the right edge to the screen: x 600 and width 200 on a 640-wide screen give 640
    // instead of 800. Pbuffers and supersampled drawables keep the full width.
    if (!Supersampled(d) && !pbuffer && d->owner && rect.right > static_cast<LONG>(d->owner->screenWidth))
        rect.right = static_cast<LONG>(d->owner->screenWidth);
    if (c->backend.fillBuffer) c->backend.fillBuffer(c, buffer, d, &rect, value);
    if (c->endAccessProc) c->endAccessProc(c);
    c->beginAccessProc = savedBegin;
    c->endAccessProc = savedEnd;
    // Restored last, because the end bracket reads accessMask and must see the same bits as the
    // begin.
    c->accessMask = savedMask;
}

// Sets the x87 precision field (bits 8 and 9): mode 0 is single, 2 is double, anything else
// extended. From 0x37F, mode 2 gives 0x27F. Returns the previous word for icdRestoreFpuControl, or
// 0 on other processors.
uint16_t icdSetFpuPrecision(uint32_t mode) {
    uint16_t word = 0;
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(word));
    const uint16_t field = word & 0x300;
    uint16_t wanted = word;
    if (mode == 0) wanted = word & 0xCFF;
    else if (mode == 2) wanted = static_cast<uint16_t>((word & 0xCFF) | 0x200);
    else wanted = word | 0x300;
    const uint16_t wantedField = mode == 0 ? 0 : mode == 2 ? 0x200 : 0x300;
    // Skips the reload when the field already matches.
    if (field != wantedField) __asm__ volatile("fldcw %0" : : "m"(wanted));
#else
    (void)mode;
#endif
    return word;
}

void icdRestoreFpuControl(uint16_t saved) {
#if defined(__i386__) || defined(__x86_64__)
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    // Compares the whole word, so rounding or exception-mask changes made since the save are
    // undone as well.
    if (word != saved) __asm__ volatile("fldcw %0" : : "m"(saved));
#else
    (void)saved;
#endif
}

void icdInvalidateTextureState(GLContext* c) {
    // Does nothing between glBegin and glEnd.
    if (!c || c->beginState == kBeginInside) return;
    gen3InvalidateAllState(c);
    c->validation.dirtyGroups |= 0x1;
    gcMarkGroupInline(c, VALIDATE_TEXTURE);
    c->validation.sub.textureUnitsDirty |= 0xFF;
    c->validation.stateChanged = 1;
}

bool icdThresholdTest(uint32_t* stats, uint32_t level) {
    struct Limits {
        uint32_t level, count, firstPercent, secondPercent;
    };
    static constexpr Limits kLimits[] = {{1, 2, 5, 2}, {2, 2, 10, 5}, {3, 5, 12, 13}};
    if (!stats) return false;
    for (const Limits& l : kLimits) {
        if (l.level != level) continue;
        // Avoids dividing by zero, and the 1 stays in the caller's array.
        if (stats[5] == 0) stats[5] = 1;
        // Percentages are truncated: at level 1 with stats[5] = 200, a stats[2] of 11 gives 5 and
        // passes, while 12 gives 6 and fails. An unlisted level returns false.
        return stats[6] <= l.count && stats[2] * 100 / stats[5] <= l.firstPercent &&
               stats[4] * 100 / stats[5] <= l.secondPercent;
    }
    return false;
}
