#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "opengl/core/errors.h"
#include "opengl/core/raster_ops.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/tests/drawable_fixture.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/drawable_attach.h"
#include "opengl/tests/neighbour_calls.h"
#include "opengl/tests/recording_accum.h"

namespace {

class MakeCurrentDrawable : public hlxtest::DrawableTest {
protected:
    // Counts the back buffer's begins; its own operations come back at the end.
    const int& CountBackBegins() {
        static int begun;
        begun = 0;
        counted_ = priv().back;
        savedBegin_ = counted_->beginAccess;
        savedEnd_ = counted_->endAccess;
        counted_->beginAccess = [](DrawableBuffer*, DrawablePrivate*) { ++begun; };
        counted_->endAccess = [](DrawableBuffer*, DrawablePrivate*) {};
        return begun;
    }
    void TearDown() override {
        if (counted_) {
            counted_->beginAccess = savedBegin_;
            counted_->endAccess = savedEnd_;
        }
        hlxtest::DrawableTest::TearDown();
    }

private:
    DrawableBuffer* counted_ = nullptr;
    decltype(DrawableBuffer::beginAccess) savedBegin_ = nullptr;
    decltype(DrawableBuffer::endAccess) savedEnd_ = nullptr;
};

// The biased viewport inside the drawable, then partly left of it: the
// revalidation notices and asks for validation.
TEST_F(MakeCurrentDrawable, ViewportInsideFollowsTheViewport) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    icdRevalidateContext(c);
    EXPECT_EQ(c->viewportInside, 1);
    gcViewport(-10, 0, 640, 480);
    icdRevalidateContext(c);
    EXPECT_EQ(c->viewportInside, 0);
    gcViewport(0, 0, 640, 480);
    icdRevalidateContext(c);
    EXPECT_EQ(c->viewportInside, 1);
}

TEST_F(MakeCurrentDrawable, AccessNestingTellsInnerBrackets) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    ASSERT_EQ(c->enterNesting, &icdEnterNesting);
    EXPECT_FALSE(c->enterNesting(c)) << "the outer begin";
    EXPECT_TRUE(c->enterNesting(c)) << "an inner begin";
    EXPECT_TRUE(c->leaveNesting(c)) << "the outer one is still open";
    EXPECT_FALSE(c->leaveNesting(c)) << "the last end";
    EXPECT_FALSE(c->leaveNesting(c)) << "an end without a begin";
    EXPECT_EQ(c->accessNesting, 0);
}

// While current the context's buffer records point into its drawable; once
// it lets go none does (the drawable may go before the next make-current).
// A make-current after the context's buffers changed builds the records for
// the format then in force.
TEST_F(MakeCurrentDrawable, BufferRecordsFollowTheFormatAndTheDrawable) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    DrawablePrivate& d = priv();
    EXPECT_EQ(c->swr.back.head.surface, d.back);
    EXPECT_EQ(c->swr.depth.head.surface, d.depth);

    ASSERT_TRUE(c->procs.loseCurrentProc(c, false));
    current_ = false;
    for (const SwBuffer* b : {&c->swr.front.head, &c->swr.back.head, &c->swr.depth.head, &c->swr.stencil.head})
        EXPECT_EQ(b->surface, nullptr);

    PixelFormatRecord other = *d.modes;
    other.alphaMask = other.alphaMask ? 0 : 0xFF000000u;
    PixelFormatRecord* kept = d.modes;
    d.modes = &other;
    c->setupState |= kSetupBuffersChanged;
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(c->swr.back.head.surface, d.back);
    EXPECT_EQ(c->swr.front.componentMask[3], other.alphaMask);
    EXPECT_EQ(c->swr.back.componentMask[3], other.alphaMask);
    ASSERT_TRUE(c->procs.loseCurrentProc(c, false));
    current_ = false;
    d.modes = kept;
}

int AccumSetUps(const GLContext* c) {
    const auto names = neighbourCalls().of(c);
    return static_cast<int>(
        std::count_if(names.begin(), names.end(), [](const char* n) { return std::string(n) == "hwInitAccumBuffer"; }));
}

struct FormatBuffers {
    uint8_t accum, depth;
};

class MakeCurrentFormatBuffers : public hlxtest::DrawableTest, public testing::WithParamInterface<FormatBuffers> {};

// The accumulation record is set up once, by the first make-current, and
// only for a format with an accumulation buffer; a format without a depth
// buffer leaves the depth record the full scale 0x7FFFFF80. A later
// make-current changes neither.
TEST_P(MakeCurrentFormatBuffers, FirstMakeCurrentSetsUpTheFormatsBuffers) {
    const FormatBuffers row = GetParam();
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    PixelFormatRecord format = *d.modes;
    format.haveAccum = row.accum;
    format.haveDepth = row.depth;
    PixelFormatRecord* kept = d.modes;
    d.modes = &format;
    neighbourCalls().clear();
    GLContext* c = context();
    const uint32_t fullScale = row.depth ? 0xFFFFFFFFu : 0x7FFFFF80u;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(MakeCurrent());
        EXPECT_EQ(AccumSetUps(c), row.accum ? 1 : 0);
        EXPECT_EQ(c->swr.depth.fullScale, fullScale);
        ASSERT_TRUE(c->procs.loseCurrentProc(c, false));
        current_ = false;
    }
    if (row.accum) {
        EXPECT_EQ(recordedAccumRecord(), &c->swr.accum.head);
    }
    d.modes = kept;
}

INSTANTIATE_TEST_SUITE_P(Formats, MakeCurrentFormatBuffers,
                         testing::Values(FormatBuffers{1, 1}, FormatBuffers{1, 0}, FormatBuffers{0, 1},
                                         FormatBuffers{0, 0}));

// A make-current after the context adopted another format sets its buffers
// up again: the accumulation record for the new format, and the depth full
// scale by whether the new format has a depth buffer, over the record the
// attach rebuilds.
TEST_F(MakeCurrentDrawable, AdoptedFormatSetsItsBuffersUpAgain) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    PixelFormatRecord* kept = d.modes;
    PixelFormatRecord plain = *d.modes;
    plain.haveAccum = 0;
    plain.haveDepth = 1;
    PixelFormatRecord accumNoDepth = plain;
    accumNoDepth.haveAccum = 1;
    accumNoDepth.haveDepth = 0;
    GLContext* c = context();
    neighbourCalls().clear();
    struct Step {
        PixelFormatRecord* format;
        int setUps;
        uint32_t fullScale;
    };
    const Step steps[] = {{&plain, 0, 0xFFFFFFFFu}, {&accumNoDepth, 1, 0x7FFFFF80u}, {&plain, 1, 0xFFFFFFFFu}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        d.modes = s.format;
        if (c->setupState) c->setupState |= kSetupBuffersChanged;
        ASSERT_TRUE(MakeCurrent());
        EXPECT_EQ(AccumSetUps(c), s.setUps);
        EXPECT_EQ(c->swr.depth.fullScale, s.fullScale);
        ASSERT_TRUE(c->procs.loseCurrentProc(c, false));
        current_ = false;
    }
    d.modes = kept;
}

// A double-buffered context draws to the back; its off-screen front gets
// storage when glDrawBuffer first selects the front, and the context then
// draws into that storage. Going back to the back buffer asks nothing more.
TEST_F(MakeCurrentDrawable, DrawBufferFrontGivesTheOffscreenFrontItsStorage) {
    // Sized first, as DrvSetContext validates the drawable before the make-current.
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    DrawablePrivate& d = priv();
    ASSERT_TRUE(d.offscreenFront);
    ASSERT_EQ(d.offscreenColorAllocated, 0);
    for (GLenum mode : {GLenum(GL_FRONT), GLenum(GL_BACK), GLenum(GL_FRONT_AND_BACK)}) {
        SCOPED_TRACE(mode);
        fake().clear();
        const bool first = d.offscreenColorAllocated == 0;
        gcDrawBuffer(mode);
        EXPECT_EQ(gcGetError(), GLenum(GL_NO_ERROR));
        const auto asked = allocations();
        if (mode == GL_FRONT && first) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].flags, 0x4010C21u);
            EXPECT_EQ(asked[0].width, 640u);
            EXPECT_EQ(asked[0].height, 480u);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(d.offscreenColorAllocated, 1);
        EXPECT_EQ(c->frontBuffer, d.front);
    }
}

// A bracket's buffer operation runs once until the context is revalidated;
// after that the next bracket runs it again.
TEST_F(MakeCurrentDrawable, RevalidationForgetsTheBegunAccesses) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    const int& begun = CountBackBegins();
    for (int round = 0; round < 2; ++round) {
        icdBeginBufferAccess(c, kAccessBack);
        icdEndBufferAccess(c, kAccessBack);
        icdBeginBufferAccess(c, kAccessBack);
        icdEndBufferAccess(c, kAccessBack);
        EXPECT_EQ(begun, round + 1);
        EXPECT_TRUE(icdRevalidateContext(c));
    }
}

std::string t_bracketLog;
const DrawableBuffer* t_frontBuffer;
void LogBegin(DrawableBuffer* b, DrawablePrivate*) { t_bracketLog += b == t_frontBuffer ? "b front " : "b back "; }
void LogEnd(DrawableBuffer* b, DrawablePrivate*) { t_bracketLog += b == t_frontBuffer ? "e front " : "e back "; }

// Code outside the shell opens named buffers through the context's word,
// which a context holds even when the back end's buffer pick never runs
// (host-only drawing). Each buffer's operations run once per opening; on a
// flipped drawable the colour records trade mask bits but keep their buffers.
TEST_F(MakeCurrentDrawable, BracketThroughTheContextWordRunsEachBufferOnce) {
    ASSERT_TRUE(Build());
    context()->options.fastPathsOff = 1;
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    ASSERT_EQ(c->backend.pickBufferProcs, &swPickDrawBuffers);
    ASSERT_NE(c->beginBuffersProc, nullptr);
    ASSERT_NE(c->endBuffersProc, nullptr);
    DrawableBuffer* front = c->swr.front.head.surface;
    DrawableBuffer* back = c->swr.back.head.surface;
    ASSERT_TRUE(front && back && front != back);
    t_frontBuffer = front;
    const auto frontBegin = front->beginAccess, frontEnd = front->endAccess;
    const auto backBegin = back->beginAccess, backEnd = back->endAccess;
    for (DrawableBuffer* b : {front, back}) {
        b->beginAccess = &LogBegin;
        b->endAccess = &LogEnd;
    }
    struct Row {
        uint8_t flipped;
        uint32_t bits;
        const char* log;
        int32_t bit;
    };
    const Row rows[] = {
        {0, kAccessFront, "b front e front ", int32_t(kAccessFront)},
        {1, kAccessFront, "b front e front ", int32_t(kAccessBack)},
        {1, kAccessBack, "b back e back ", int32_t(kAccessFront)},
        {1, kAccessFront | kAccessBack, "b front b back e front e back ", int32_t(kAccessFront | kAccessBack)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flipped " << int(row.flipped) << " bits " << row.bits);
        priv().flipped = row.flipped;
        icdClearAccessMasks(c);
        t_bracketLog.clear();
        c->beginBuffersProc(c, row.bits);
        c->beginBuffersProc(c, row.bits);
        c->endBuffersProc(c, row.bits);
        c->endBuffersProc(c, row.bits);
        EXPECT_EQ(t_bracketLog, row.log);
        EXPECT_EQ(c->accessBegun, row.bit);
        EXPECT_EQ(c->accessEnded, row.bit);
    }
    priv().flipped = 0;
    icdClearAccessMasks(c);
    front->beginAccess = frontBegin;
    front->endAccess = frontEnd;
    back->beginAccess = backBegin;
    back->endAccess = backEnd;
}

// A bracket left open over a new software attach: the records the attach
// bound may name other buffers, so the next bracket runs the begin again.
TEST_F(MakeCurrentDrawable, SoftwareAttachForgetsTheBegunAccesses) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    const int& begun = CountBackBegins();
    icdBeginBufferAccess(c, kAccessBack);
    EXPECT_EQ(begun, 1);
    swAttachDrawable(c);
    EXPECT_EQ(c->accessBegun, 0);
    EXPECT_EQ(c->accessEnded, 0);
    icdEndBufferAccess(c, kAccessBack);
    icdBeginBufferAccess(c, kAccessBack);
    EXPECT_EQ(begun, 2) << "the re-attached back buffer's begin ran again";
    icdEndBufferAccess(c, kAccessBack);
}

// After a flush the back end's state is gone from the stream: the first
// begin of every bracket asks it to emit its state again, once until the
// masks are cleared.
TEST_F(MakeCurrentDrawable, BracketBeginAfterAFlushReEmitsTheState) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    ASSERT_EQ(c->afterAccessProc, &icdEmitStateAfterFlushHook);
    static int emitted = 0;
    const auto savedEmit = c->backend.emitStateAfterFlush;
    c->backend.emitStateAfterFlush = [](GLContext*) { ++emitted; };
    struct Row {
        const char* name;
        void (*begin)(GLContext*);
        void (*end)(GLContext*);
    };
    const Row rows[] = {
        {"colour buffers", &icdBeginColorBuffersAccess, &icdEndColorBuffersAccess},
        {"draw buffer", &icdBeginDrawBufferAccess, &icdEndDrawBufferAccess},
        {"draw and depth", &icdBeginDrawAndDepthAccess, &icdEndDrawAndDepthAccess},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        icdFlushCommandBuffer(c);
        icdClearAccessMasks(c);
        emitted = 0;
        row.begin(c);
        row.end(c);
        EXPECT_EQ(emitted, 1) << "the first begin";
        row.begin(c);
        row.end(c);
        EXPECT_EQ(emitted, 1) << "nothing began again";
    }
    c->backend.emitStateAfterFlush = savedEmit;
}

// The board's two AGP extras decide which memory kinds may use AGP: without
// the first, vertex and command memory stay local; without the second,
// textures too.
TEST_F(MakeCurrentDrawable, BoardsWithoutAgpExtrasKeepMemoryOutOfAgp) {
    struct Row {
        uint8_t capA, capB;
        int32_t texture, videoMem, buffer;
    };
    constexpr Row kRows[] = {
        {1, 1, 1, 1, 1},
        {0, 1, 1, 0, 0},
        {1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    ASSERT_TRUE(Build());
    ASSERT_NE(Create(), nullptr);
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << int{row.capA} << int{row.capB});
        ContextOptions& o = context()->options;
        o.textureAgpAllowed = o.videoMemAgpAllowed = o.bufferAgpAllowed = 1;
        priv().adapter.extraCapA = row.capA;
        priv().adapter.extraCapB = row.capB;
        ASSERT_TRUE(MakeCurrent());
        EXPECT_EQ(o.textureAgpAllowed, row.texture);
        EXPECT_EQ(o.videoMemAgpAllowed, row.videoMem);
        EXPECT_EQ(o.bufferAgpAllowed, row.buffer);
        context()->procs.loseCurrentProc(context(), false);
        current_ = false;
    }
}

}  // namespace
