// The buffer records following their drawable: validation resizes the
// records of the buffers the format has, keeps going after a failure and
// reports it, moves a flipped drawable's raster position with its height
// and marks the drawable-dependent state changed outside glBegin/glEnd;
// destruction frees what the records hold.
#include "opengl/textures/drawable_attach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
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

// Every validation, changed size or not, brings the float copies of the
// window bias to the integer words (a generation may raise the bias after
// the copies were made) and then tells the context's drawable-size
// procedure the drawable's size; without one nothing is called.
thread_local std::vector<std::pair<int32_t, int32_t>> t_sizes;
thread_local std::pair<float, float> t_biasSeen;

TEST(DrawableValidation, TellsTheDrawableSizeAfterRefreshingTheFloatBias) {
    RasterContext r;
    GLContext* c = r.get();
    ASSERT_TRUE(pixValidateDrawableBuffers(c)) << "without a size procedure";
    c->drawableSizeProc = [](GLContext* k, int32_t width, int32_t height) {
        t_sizes.emplace_back(width, height);
        t_biasSeen = {k->windowBiasXf, k->windowBiasYf};
    };
    t_sizes.clear();
    c->limits.windowBiasX = 2048;
    c->limits.windowBiasY = 1024;
    r.drawable_.bufferWidth = 24;
    r.drawable_.bufferHeight = 10;
    ASSERT_TRUE(pixValidateDrawableBuffers(c));
    ASSERT_TRUE(pixValidateDrawableBuffers(c)) << "the same size again";
    const std::vector<std::pair<int32_t, int32_t>> sizes = {{24, 10}, {24, 10}};
    EXPECT_EQ(t_sizes, sizes);
    EXPECT_EQ(t_biasSeen, std::make_pair(2048.0f, 1024.0f)) << "the copies are made before the call";
    EXPECT_EQ(c->windowBiasXf, 2048.0f);
    EXPECT_EQ(c->windowBiasYf, 1024.0f);
    c->drawableSizeProc = nullptr;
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


// Make-current binds, and lose-current lets go of, exactly the records the
// format has, each through its own op, in the order first colour, second
// colour, accumulation, depth, stencil, all inside the drawable lock; a
// single-buffered format never binds its second colour record. After the
// detach no record keeps a context or a buffer of the drawable.
thread_local std::vector<std::string> t_bindEvents;
thread_local GLContext* t_bindContext = nullptr;

std::string RecordName(const SwBuffer* b) {
    const SwRasterState& r = t_bindContext->swr;
    if (b == &r.front.head) return "front";
    if (b == &r.back.head) return "back";
    if (b == &r.accum.head) return "accum";
    if (b == &r.depth.head) return "depth";
    if (b == &r.stencil.head) return "stencil";
    return "extra";
}

void RecordAttach(SwBuffer* b, DrawableBuffer* surface, GLContext* c) {
    t_bindEvents.push_back("attach " + RecordName(b));
    swBufferAttachDefault(b, surface, c);
}
thread_local std::vector<std::pair<const SwBuffer*, SwBufferProc>> t_ownDetach;
void RecordDetach(SwBuffer* b) {
    t_bindEvents.push_back("detach " + RecordName(b));
    for (const auto& [record, detach] : t_ownDetach)
        if (record == b && detach) detach(b);
}

TEST(DrawableAttach, BindsAndLetsGoOfTheFormatsRecordsThroughTheirOwnOpsInsideTheLock) {
    struct Case {
        const char* name;
        bool doubleBuffer, accum, depth, stencil;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"every buffer", true, true, true, true, {"front", "back", "accum", "depth", "stencil"}},
        {"single-buffered with depth", false, false, true, false, {"front", "depth"}},
        {"single-buffered, colour only", false, false, false, false, {"front"}},
        {"double-buffered with accumulation and stencil", true, true, false, true,
         {"front", "back", "accum", "stencil"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SurfaceShape shape = Shape(true);
        shape.depthBits = 16;
        shape.separateStencil = true;
        RasterContext r(shape);
        GLContext* c = r.get();
        t_bindContext = c;
        DrawableBuffer accum{};
        r.drawable_.accum = &accum;
        PixelFormatRecord& f = c->formatRecord;
        f.doubleBuffer = k.doubleBuffer;
        f.haveAccum = k.accum;
        f.haveDepth = k.depth;
        f.haveStencil = k.stencil;
        SwRasterState& s = c->swr;
        swInitBufferRecord(&s.accum.head);
        const struct {
            SwBuffer* record;
            DrawableBuffer* surface;
        } all[] = {{&s.front.head, r.drawable_.front}, {&s.back.head, r.drawable_.back},
                   {&s.accum.head, &accum},            {&s.depth.head, r.drawable_.depth},
                   {&s.stencil.head, r.drawable_.stencil}, {&s.extra.head, nullptr}};
        t_ownDetach.clear();
        for (const auto& e : all) {
            t_ownDetach.emplace_back(e.record, e.record->detach);
            e.record->attach = &RecordAttach;
            e.record->detach = &RecordDetach;
            e.record->context = nullptr;
        }
        r.drawable_.lock = [](GLContext*) { t_bindEvents.push_back("lock"); };
        r.drawable_.unlock = [](GLContext*) { t_bindEvents.push_back("unlock"); };

        std::vector<std::string> attached = {"lock"}, detached = {"lock"};
        for (const std::string& name : k.records) {
            attached.push_back("attach " + name);
            detached.push_back("detach " + name);
        }
        attached.push_back("unlock");
        detached.push_back("unlock");

        t_bindEvents.clear();
        swAttachDrawable(c);
        EXPECT_EQ(t_bindEvents, attached);
        for (const auto& e : all) {
            const std::string name = RecordName(e.record);
            const bool bound = std::find(k.records.begin(), k.records.end(), name) != k.records.end();
            EXPECT_EQ(e.record->context, bound ? c : nullptr) << name;
            if (bound) {
                EXPECT_EQ(e.record->surface, e.surface) << name;
            }
        }

        t_bindEvents.clear();
        swDetachDrawable(c);
        EXPECT_EQ(t_bindEvents, detached);
        for (const auto& e : all) {
            // The stencil record keeps its context: its tables are freed through it.
            const std::string name = RecordName(e.record);
            const bool keeps = name == "stencil" && k.stencil;
            EXPECT_EQ(e.record->context, keeps ? c : nullptr) << name;
            EXPECT_EQ(e.record->surface, nullptr) << name;
        }
        s.stencil.head.context = c;  // the fixture frees the stencil tables through it
    }
    t_bindContext = nullptr;
}

// A context made current on another drawable (upright where the last was
// flipped, or of another size) works out the viewport, scissor and culling
// again before it draws: the attach marks them and asks for validation.
TEST(DrawableAttach, MarksTheDrawableDependentStateForTheNextValidation) {
    RasterContext r(Shape(false, true));
    GLContext* c = r.get();
    ValidationState& v = c->validation;
    gcClearValidation(c);
    c->beginState = kBeginOutsideValid;
    r.drawable_.flipY = 0;
    swAttachDrawable(c);
    EXPECT_EQ(c->beginState, kBeginNeedsValidation);
    for (uint32_t g : {VALIDATE_VIEWPORT, VALIDATE_SCISSOR, VALIDATE_CULL, VALIDATE_BUFFERS}) {
        const GroupBit gb = gcGroupBit(g);
        EXPECT_NE((gb.word == 1 ? v.dirtyGroups : v.dirtyGroups2) & gb.bit, 0u) << "group " << g;
    }
}

// The stencil tables built while the context was current are freed when
// the context goes, or when its records are built again for another
// format, even after lose-current let go of the records.
thread_local std::vector<void*> t_freedBlocks;

TEST(DrawableAttach, StencilTablesAreFreedAfterTheRecordsWereLetGo) {
    const struct {
        const char* name;
        void (*after)(GLContext*);
    } ways[] = {{"destroyed", [](GLContext* c) { swFreeBufferRecords(c); }},
                {"built again", [](GLContext* c) {
                     c->swr.ready = 0;
                     swAttachRasterBuffers(c);
                 }}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        SurfaceShape shape = Shape(false);
        shape.separateStencil = true;
        RasterContext r(shape);
        GLContext* c = r.get();
        c->formatRecord.haveStencil = 1;
        r.Enable(kEnableStencilTest);
        r.Validate();
        SwStencilBuffer& st = c->swr.stencil;
        ASSERT_NE(st.tables[kSwStencilTest], nullptr);
        std::vector<void*> built;
        for (uint8_t* t : st.tables)
            if (t) built.push_back(t);
        t_freedBlocks.clear();
        c->ws.free = [](void* p) {
            t_freedBlocks.push_back(p);
            std::free(p);
        };
        swDetachDrawable(c);
        way.after(c);
        for (void* t : built)
            EXPECT_NE(std::find(t_freedBlocks.begin(), t_freedBlocks.end(), t), t_freedBlocks.end());
        for (uint8_t* t : st.tables) EXPECT_EQ(t, nullptr);
    }
}

}  // namespace
