// The buffer records following their drawable: validation resizes the
// records of the buffers the format has, keeps going after a failure and
// reports it, moves a flipped drawable's raster position with its height
// and marks the drawable-dependent state changed outside glBegin/glEnd;
// destruction frees what the records hold.
#include "opengl/textures/drawable_attach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opengl/core/errors.h"
#include "opengl/core/raster_pos.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

struct ResizeCall {
    const SwBuffer* record;
    int32_t x, y, width, height;
    uint32_t bit;
};
thread_local std::vector<ResizeCall> t_resizes;
thread_local uint32_t t_failingBit = 0;

bool RecordResize(SwBuffer* record, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t bit) {
    t_resizes.push_back({record, x, y, width, height, bit});
    return bit != t_failingBit;
}

SurfaceShape Shape(bool doubleBuffer, bool flipY = false) {
    SurfaceShape s;
    s.doubleBuffer = doubleBuffer;
    s.flipY = flipY;
    return s;
}

// Every record of the context gets the recording resize op, whether or not
// its buffer is in the format.
void RecordResizes(GLContext* c) {
    SwRasterState& r = c->swr;
    for (SwBuffer* b : {&r.front.head, &r.back.head, &r.accum.head, &r.depth.head, &r.stencil.head, &r.extra.head})
        b->resize = &RecordResize;
}

// Validation resizes, in order, first colour, second colour, accumulation,
// depth and stencil, each only when the format has it; a failing record
// does not stop the later ones and makes the answer false.
TEST(DrawableValidation, ResizesTheFormatsRecordsAndReportsAFailure) {
    struct Case {
        const char* name;
        bool doubleBuffer, accum, depth, stencil;
        uint32_t failing;
        std::vector<uint32_t> bits;
        bool result;
    };
    const Case cases[] = {
        {"every buffer", true, true, true, true, 0, {0x1, 0x4, 0x10, 0x20, 0x40}, true},
        {"single-buffered, colour only", false, false, false, false, 0, {0x1}, true},
        {"single-buffered with depth and stencil", false, false, true, true, 0, {0x1, 0x20, 0x40}, true},
        {"first colour fails", true, true, true, true, 0x1, {0x1, 0x4, 0x10, 0x20, 0x40}, false},
        {"accumulation fails", true, true, true, true, 0x10, {0x1, 0x4, 0x10, 0x20, 0x40}, false},
        {"stencil fails, last", false, false, true, true, 0x40, {0x1, 0x20, 0x40}, false},
        {"a record not in the format cannot fail", false, false, false, false, 0x4, {0x1}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RasterContext r(Shape(k.doubleBuffer));
        GLContext* c = r.get();
        PixelFormatRecord& f = c->formatRecord;
        f.doubleBuffer = k.doubleBuffer;
        f.haveAccum = k.accum;
        f.haveDepth = k.depth;
        f.haveStencil = k.stencil;
        r.drawable_.bufferX = 40;
        r.drawable_.bufferY = 30;
        r.drawable_.bufferWidth = 20;
        r.drawable_.bufferHeight = 12;
        RecordResizes(c);
        t_resizes.clear();
        t_failingBit = k.failing;
        EXPECT_EQ(pixValidateDrawableBuffers(c), k.result);
        std::vector<uint32_t> bits;
        for (const ResizeCall& call : t_resizes) {
            bits.push_back(call.bit);
            EXPECT_EQ(call.x, 40);
            EXPECT_EQ(call.y, 30);
            EXPECT_EQ(call.width, 20);
            EXPECT_EQ(call.height, 12);
        }
        EXPECT_EQ(bits, k.bits);
        for (const ResizeCall& call : t_resizes) {
            if (call.bit == 0x4) {
                EXPECT_EQ(call.record, &c->swr.back.head);
            }
        }
    }
    t_failingBit = 0;
}

// A flipped drawable counts rows from the top: when it grows by 10 rows the
// raster position's window y moves up by 10 and its GL position stays;
// an upright drawable's raster position does not move.
TEST(DrawableValidation, AFlippedDrawablesRasterPositionFollowsItsHeight) {
    struct Case {
        const char* name;
        bool flipped;
        int32_t newHeight;
        float moved;
    };
    const Case cases[] = {
        {"flipped, grows by 10", true, 26, 10.0f},
        {"flipped, shrinks by 6", true, 10, -6.0f},
        {"flipped, only wider", true, 16, 0.0f},
        {"upright, grows by 10", false, 26, 0.0f},
    };
    // Validation follows a drawable that changed size; so does the attach
    // of a make-current (to the same drawable grown, or to another one).
    const struct {
        const char* name;
        void (*follow)(GLContext*);
    } ways[] = {{"validation", [](GLContext* c) { ASSERT_TRUE(pixValidateDrawableBuffers(c)); }},
                {"attach", [](GLContext* c) { swAttachDrawable(c); }}};
    for (const auto& way : ways) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + k.name);
            RasterContext r(Shape(false, k.flipped));
            GLContext* c = r.get();
            way.follow(c);  // the context learns the 16 x 16 size
            c->gl.raster.window[1] = c->rasterState.vertex.window[1] = kBias + 7.0f;
            float before[4];
            gcCurrentRasterPosition(c, before);
            const float windowY = c->gl.raster.window[1];
            r.drawable_.bufferWidth = 24;
            r.drawable_.bufferHeight = k.newHeight;
            way.follow(c);
            EXPECT_EQ(c->gl.raster.window[1], windowY + k.moved);
            EXPECT_EQ(c->rasterState.vertex.window[1], windowY + k.moved);
            float after[4];
            gcCurrentRasterPosition(c, after);
            EXPECT_EQ(after[1], before[1]) << "the GL raster position stays";
            EXPECT_EQ(after[0], before[0]);
            // Following the same size again moves nothing.
            way.follow(c);
            EXPECT_EQ(c->gl.raster.window[1], windowY + k.moved);
        }
    }
}

// The accumulation record binds through its own attach and detach: to the
// drawable's accumulation buffer at make-current, to nothing at
// lose-current; a format without one leaves the record alone.
TEST(DrawableValidation, TheAccumulationRecordBindsThroughItsOwnOps) {
    for (const bool haveAccum : {true, false}) {
        SCOPED_TRACE(haveAccum ? "with an accumulation buffer" : "without");
        RasterContext r;
        GLContext* c = r.get();
        DrawableBuffer accum{};
        r.drawable_.accum = &accum;
        c->formatRecord.haveAccum = haveAccum;
        SwBuffer& head = c->swr.accum.head;
        swInitBufferRecord(&head);
        swAttachDrawable(c);
        EXPECT_EQ(head.surface, haveAccum ? &accum : nullptr);
        EXPECT_EQ(head.context, haveAccum ? c : nullptr);
        swDetachDrawable(c);
        EXPECT_EQ(head.surface, nullptr);
        EXPECT_EQ(head.context, nullptr);
    }
}

// Outside glBegin/glEnd validation marks the drawable-dependent groups and
// asks for a validation pass; inside, the state stays as the primitive
// began with it.
TEST(DrawableValidation, MarksDrawableStateOnlyOutsideBeginEnd) {
    RasterContext r;
    GLContext* c = r.get();
    ValidationState& v = c->validation;
    const uint32_t groups[] = {VALIDATE_SCISSOR, VALIDATE_VIEWPORT, VALIDATE_DRAW_SURFACE, VALIDATE_BUFFERS};

    gcClearValidation(c);
    c->beginState = kBeginInside;
    ASSERT_TRUE(pixValidateDrawableBuffers(c));
    EXPECT_EQ(c->beginState, kBeginInside);
    EXPECT_EQ(v.dirtyGroups, 0u);
    EXPECT_EQ(v.dirtyGroups2, 0u);
    EXPECT_EQ(v.pendingValidationCount, 0u);

    c->beginState = kBeginOutsideValid;
    ASSERT_TRUE(pixValidateDrawableBuffers(c));
    EXPECT_EQ(c->beginState, kBeginNeedsValidation);
    for (uint32_t g : groups) {
        const GroupBit gb = gcGroupBit(g);
        EXPECT_NE((gb.word == 1 ? v.dirtyGroups : v.dirtyGroups2) & gb.bit, 0u) << "group " << g;
    }
    const uint32_t queued = v.pendingValidationCount;
    EXPECT_EQ(queued, 7u);
    ASSERT_TRUE(pixValidateDrawableBuffers(c));
    EXPECT_EQ(v.pendingValidationCount, queued) << "a group already marked is not queued again";
}

// Destruction calls each record's free op once, in the order first colour,
// second colour, stencil, depth, accumulation, extra colour; the stencil
// record's own tables go with it.
thread_local std::vector<const SwBuffer*> t_freed;
void RecordFree(SwBuffer* record, GLContext*) { t_freed.push_back(record); }

TEST(DrawableValidation, FreeingTheRecordsCallsEachFreeOpInOrder) {
    SurfaceShape shape = Shape(true);
    shape.separateStencil = true;
    RasterContext r(shape);
    GLContext* c = r.get();
    SwRasterState& s = c->swr;
    r.Enable(kEnableStencilTest);
    r.Validate();
    ASSERT_NE(s.stencil.tables[kSwStencilTest], nullptr);
    swFreeBufferRecords(c);
    for (uint8_t* t : s.stencil.tables) EXPECT_EQ(t, nullptr);

    const std::vector<const SwBuffer*> order = {&s.front.head, &s.back.head,  &s.stencil.head,
                                                &s.depth.head, &s.accum.head, &s.extra.head};
    // Records built again (a make-current with another format) keep nothing
    // of the last build: the leak check at exit sees the first tables freed.
    r.Validate();
    ASSERT_NE(s.stencil.tables[kSwStencilTest], nullptr);
    s.ready = 0;
    swAttachRasterBuffers(c);
    for (uint8_t* t : s.stencil.tables) EXPECT_EQ(t, nullptr);
    r.Validate();
    ASSERT_NE(s.stencil.tables[kSwStencilTest], nullptr);

    for (const SwBuffer* b : order) const_cast<SwBuffer*>(b)->free = &RecordFree;
    t_freed.clear();
    swFreeBufferRecords(c);
    EXPECT_EQ(t_freed, order);
}


// The software lock enters the drawable lock, begins access to the buffers
// its mask names in the order front, back, depth, stencil, accumulation and
// then lets the back end put its state back; the unlock ends them in the
// same order and always leaves the drawable lock. Buffers the mask does not
// name are not touched.
thread_local std::vector<std::string> t_lockEvents;
thread_local const DrawablePrivate* t_lockDrawable = nullptr;

std::string BufferName(const DrawableBuffer* b) {
    const DrawablePrivate* d = t_lockDrawable;
    if (b == d->front) return "front";
    if (b == d->back) return "back";
    if (b == d->depth) return "depth";
    if (b == d->stencil) return "stencil";
    if (b == d->accum) return "accum";
    return "?";
}

TEST(SoftwareBufferLock, BracketsTheMaskedBuffersInOrderInsideTheDrawableLock) {
    struct Case {
        const char* name;
        uint32_t mask;
        bool afterHook;
        std::vector<std::string> lock, unlock;
    };
    const Case cases[] = {
        {"every buffer",
         0x75,
         true,
         {"lock", "begin front", "begin back", "begin depth", "begin stencil", "begin accum", "after"},
         {"end front", "end back", "end depth", "end stencil", "end accum", "unlock"}},
        {"accumulation and back", 0x14, true, {"lock", "begin back", "begin accum", "after"},
         {"end back", "end accum", "unlock"}},
        {"depth alone, no hook", 0x20, false, {"lock", "begin depth"}, {"end depth", "unlock"}},
        {"nothing named", 0, true, {"lock", "after"}, {"unlock"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SurfaceShape shape = Shape(true);
        shape.depthBits = 16;
        shape.separateStencil = true;
        RasterContext r(shape);
        GLContext* c = r.get();
        DrawableBuffer accum{};
        r.drawable_.accum = &accum;
        t_lockDrawable = &r.drawable_;
        r.drawable_.lock = [](GLContext*) { t_lockEvents.push_back("lock"); };
        r.drawable_.unlock = [](GLContext*) { t_lockEvents.push_back("unlock"); };
        for (DrawableBuffer* b : {r.drawable_.front, r.drawable_.back, r.drawable_.depth, r.drawable_.stencil, &accum}) {
            b->beginAccess = [](DrawableBuffer* b, DrawablePrivate*) { t_lockEvents.push_back("begin " + BufferName(b)); };
            b->endAccess = [](DrawableBuffer* b, DrawablePrivate*) { t_lockEvents.push_back("end " + BufferName(b)); };
        }
        c->afterAccessProc = nullptr;
        if (k.afterHook) c->afterAccessProc = [](GLContext*) { t_lockEvents.push_back("after"); };
        t_lockEvents.clear();
        swLockBuffers(c, k.mask);
        EXPECT_EQ(t_lockEvents, k.lock);
        t_lockEvents.clear();
        swUnlockBuffers(c, k.mask);
        EXPECT_EQ(t_lockEvents, k.unlock);
    }
    t_lockDrawable = nullptr;
}


}  // namespace
