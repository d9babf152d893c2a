// The deferred far-plane stream on a first-generation context, through the
// gl* exports: what is drawn while the depth range is (1, 1) reaches the
// board behind what was drawn after it, in the same submission; the
// options switch the capture off or drop what it held; the window patches
// of both streams follow their words.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/memory.h"
#include "platform/user/window.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

float Float(uint32_t w) { return std::bit_cast<float>(w); }

class Gen1DeferredStream : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        ASSERT_EQ(c()->drawable->deferredStreamSwitch, 1) << "a Gen1 drawable lets far-plane words wait";
        // Each submitted buffer as the board reads it, the vertex ring
        // resolved while the submission holds it.
        fake().setOverride(kQsSubmitBuffer, [this](const hlxtest::EscapeCall& call, void*, int) -> std::optional<int> {
            const auto r = call.inputAs<QsRequest>(16);
            const uint32_t* w = fake().bufferWords(r.buffer);
            if (!w || r.bytes == 0) return std::nullopt;
            const DmaBufferRecord* ring = &c()->dma;
            auto resolve = [ring](uint32_t gpu, uint32_t bytes) -> const void* {
                const uint64_t used = static_cast<uint64_t>(ring->cursor - ring->start) * 4;
                if (gpu < ring->gpuAddress || uint64_t{gpu} - ring->gpuAddress + bytes > used) return nullptr;
                return ring->start + (gpu - ring->gpuAddress) / 4;
            };
            submitted_.push_back(hlxtest::DecodeGen1(w, r.bytes / 4, resolve));
            return std::nullopt;
        });
    }
    // A triangle whose vertices' x are `tag`, tag + 1, tag + 2.
    static void Triangle(float tag) {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) glVertex3f(tag + float(i), 0.25f, 0.5f);
        glEnd();
    }
    // The tags of the triangles drawn in the submissions, in order.
    std::vector<int> Tags() const {
        std::vector<int> out;
        for (const Gen1Stream& s : submitted_)
            for (const Gen1Item& i : s.items)
                if (i.kind == Gen1Item::Draw || i.kind == Gen1Item::Inline)
                    for (size_t v = 0; v < i.vertices.size(); v += 3)
                        if (!i.vertices[v].empty()) out.push_back(static_cast<int>(Float(i.vertices[v][0])));
        return out;
    }
    std::vector<Gen1Stream> submitted_;
};

// The words between glDepthRange(1, 1) and the next range go out behind
// what came after, at the next flush point; a range clamped to (1, 1)
// counts; with deferral off the order is kept, with discard the captured
// words are gone.
TEST_F(Gen1DeferredStream, FarPlaneWordsFollowTheRestOfTheScene) {
    struct Case {
        const char* name;
        int32_t deferral, discard;
        double nearValue, farValue;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"captured, appended after", 1, 0, 1.0, 1.0, {2000, 1000}},
        {"clamped to (1, 1)", 1, 0, 2.0, 5.0, {2000, 1000}},
        {"deferral option off", 0, 0, 1.0, 1.0, {1000, 2000}},
        {"discard option on", 1, 1, 1.0, 1.0, {2000}},
        {"range not (1, 1)", 1, 0, 1.0, 0.999, {1000, 2000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        glFlush();
        submitted_.clear();
        c()->options.deferredStream = k.deferral;
        c()->options.deferredStreamDiscard = k.discard;
        glDepthRange(k.nearValue, k.farValue);
        const uint32_t* mainCursor = c()->cb.cursor;
        Triangle(1000);
        glDepthRange(0, 1);
        Triangle(2000);
        EXPECT_NE(c()->cb.cursor, mainCursor);
        glFlush();
        EXPECT_EQ(Tags(), k.tags);
        for (const Gen1Stream& s : submitted_) EXPECT_EQ(s.errors(), 0u) << s.text();
        EXPECT_EQ(c()->deferredStreamBytes[0] | c()->deferredStreamBytes[1], 0);
    }
}

// No side buffer to be had: the context goes on writing the main stream.
void* RefuseSideBuffer(size_t bytes) {
    return bytes >= kDeferredSideBytes ? nullptr : icdAllocZeroed(bytes);
}

TEST_F(Gen1DeferredStream, WithoutASideBufferNothingIsCaptured) {
    glFlush();
    submitted_.clear();
    void* (*const allocZeroed)(size_t) = c()->ws.allocZeroed;
    c()->ws.allocZeroed = &RefuseSideBuffer;
    glDepthRange(1, 1);
    EXPECT_EQ(c()->deferredStreamBytes[0], 0);
    Triangle(1000);
    glDepthRange(0, 1);
    Triangle(2000);
    glFlush();
    c()->ws.allocZeroed = allocZeroed;
    EXPECT_EQ(Tags(), (std::vector<int>{1000, 2000}));
}

// A second capture appends the first before it starts; a second (1, 1)
// while capturing changes nothing; glDepthMask(GL_FALSE) and disabling the
// depth test append pending words at once but leave a running capture be.
TEST_F(Gen1DeferredStream, FlushPointsAppendPendingWordsOnly) {
    submitted_.clear();
    glDepthRange(1, 1);
    Triangle(1000);
    glDepthRange(1, 1);
    EXPECT_EQ(c()->deferredStreamBytes[0], 1);
    glDepthRange(0, 1);
    Triangle(2000);
    glDepthRange(1, 1);  // appends 1000 to the main stream first
    Triangle(3000);
    glDepthRange(0, 1);
    Triangle(4000);
    glFlush();
    EXPECT_EQ(Tags(), (std::vector<int>{2000, 1000, 4000, 3000}));

    submitted_.clear();
    glEnable(GL_DEPTH_TEST);
    glDepthRange(1, 1);
    Triangle(1000);
    glDepthMask(GL_FALSE);  // capturing: nothing happens to the capture
    EXPECT_EQ(c()->deferredStreamBytes[0], 1);
    glDepthMask(GL_TRUE);
    glDepthRange(0, 1);
    Triangle(2000);
    glDisable(GL_DEPTH_TEST);  // pending: appended here
    EXPECT_EQ(c()->deferredStreamBytes[1], 0);
    Triangle(3000);
    glFinish();
    EXPECT_EQ(Tags(), (std::vector<int>{2000, 1000, 3000}));
}

// Room runs short while capturing: what was captured goes into the buffer
// being submitted (never into a later one, after its vertex ring was
// given back) and the capture goes on in the side buffer.
TEST_F(Gen1DeferredStream, ACaptureThatRunsShortGoesWithThatSubmission) {
    glFlush();
    submitted_.clear();
    glDepthRange(1, 1);
    for (int i = 0; i < 3000; ++i) Triangle(static_cast<float>(10000 + i));
    EXPECT_EQ(c()->deferredStreamBytes[0], 1) << "still capturing";
    ASSERT_GE(submitted_.size(), 1u) << "the side buffer ran short";
    glDepthRange(0, 1);
    Triangle(5000);
    glFlush();
    std::vector<int> tags = Tags();
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back() >= 10000, true) << "the last capture follows the main stream's triangle";
    tags.erase(std::remove(tags.begin(), tags.end(), 5000), tags.end());
    ASSERT_EQ(tags.size(), 3000u) << "every captured triangle drawn once";
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(tags[static_cast<size_t>(i)], 10000 + i);
}

// The window moved: the words the main stream logged before the capture and
// the captured words appended at the flush both follow the window (0x767
// and 0x769 carry the viewport's offsets).
TEST_F(Gen1DeferredStream, PatchesOfBothStreamsFollowTheirWords) {
    ASSERT_TRUE(MoveWindow(window_, 0, 0, 640, 480, FALSE));
    glFlush();  // the next block starts with the full state, viewport logged
    submitted_.clear();
    ASSERT_TRUE(MoveWindow(window_, 100, 40, 640, 480, FALSE));
    glDepthRange(1, 1);
    Triangle(1000);
    glDepthRange(0, 1);
    Triangle(2000);
    glFlush();
    ASSERT_EQ(submitted_.size(), 1u);
    const float x = c()->view.viewportCenterUnbiased[0] + 100.0f;
    const float y = c()->view.viewportCenterUnbiased[1] + 40.0f;
    size_t seen = 0;
    for (const auto& [reg, value] : submitted_[0].writes()) {
        if (reg == 0x767) {
            EXPECT_FLOAT_EQ(Float(value), x) << "write " << seen;
            ++seen;
        }
        if (reg == 0x769) {
            EXPECT_FLOAT_EQ(Float(value), y);
        }
    }
    EXPECT_GE(seen, 2u) << "the main stream's and the captured full state's viewports\n" << submitted_[0].text();
}

// Where the command buffer stood when each hook ran.
struct HookCall {
    char hook;
    const uint32_t* start;
    const uint32_t* cursor;
};
std::vector<HookCall>& HookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}
void Note(GLContext* c, char hook) { HookCalls().push_back(HookCall{hook, c->cb.start, c->cb.cursor}); }
// The block a begin hook sets aside, as the service would have granted it.
constexpr uint32_t kSetAsideWords = 16;
uint32_t* SetAsideBlock() {
    static uint32_t block[kSetAsideWords];
    return block;
}

// A generation's hooks: both begin hooks run in order on the empty side
// buffer, before its full state is written; the end hook runs once the main
// stream is back. A service DMA buffer the begin hook set aside goes back at
// the flush point with the retire request: code 8 in word 1, its handle in
// word 3, its size in word 5, the last submission's stamp in words 6 and 7.
TEST_F(Gen1DeferredStream, HooksRunInOrderAndTheSetAsideBufferGoesBack) {
    glFlush();
    BackendProcs& b = c()->backend;
    const BackendProc begin = b.beginDeferredStreamHook, begin2 = b.beginDeferredStreamHook2,
                      end = b.endDeferredStreamHook;
    // Gen1's own patch hooks keep running inside the noted ones.
    b.beginDeferredStreamHook = [](GLContext* x) {
        Note(x, '1');
        gen1BeginDeferredPatches(x);
    };
    b.beginDeferredStreamHook2 = [](GLContext* x) {
        Note(x, '2');
        DmaBufferRecord& d = x->deferredStream.setAsideDma;
        d = DmaBufferRecord{};
        d.start = d.cursor = SetAsideBlock();
        d.end = d.start + kSetAsideWords;
        d.size = kSetAsideWords * 4;
        d.handle = 0x4321;
        d.fromKernel = 1;
    };
    b.endDeferredStreamHook = [](GLContext* x) {
        Note(x, 'e');
        gen1EndDeferredPatches(x);
    };
    c()->device.dmaRetireFlag = 0;
    HookCalls().clear();
    const uint32_t* mainStart = c()->cb.start;

    glDepthRange(1, 1);
    ASSERT_EQ(HookCalls().size(), 2u);
    EXPECT_EQ(HookCalls()[0].hook, '1');
    EXPECT_EQ(HookCalls()[1].hook, '2');
    for (const HookCall& h : HookCalls()) {
        EXPECT_NE(h.start, mainStart) << h.hook;
        EXPECT_EQ(h.cursor, h.start) << h.hook << ": nothing written into the side buffer yet";
    }
    EXPECT_GT(c()->cb.cursor, HookCalls()[0].start) << "the full state follows the hooks";
    Triangle(1000);
    glDepthRange(0, 1);
    ASSERT_EQ(HookCalls().size(), 3u);
    EXPECT_EQ(HookCalls()[2].hook, 'e');
    EXPECT_EQ(HookCalls()[2].start, mainStart);

    const size_t before = fake().calls().size();
    c()->cb.lastSubmitStampLow = 0x2468;
    c()->cb.lastSubmitStampHigh = 0x3;
    glFlush();
    b.beginDeferredStreamHook = begin;
    b.beginDeferredStreamHook2 = begin2;
    b.endDeferredStreamHook = end;
    const std::vector<hlxtest::EscapeCall> calls = fake().calls();
    std::vector<hlxtest::EscapeCall> released;
    for (size_t k = before; k < calls.size(); ++k) {
        const hlxtest::EscapeCall& call = calls[k];
        if (call.code == 0x7306 && call.header().function == kQsFreeBuffer && call.word(4 + 3) == 0x4321)
            released.push_back(call);
    }
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].word(4 + 1), 8u);
    EXPECT_EQ(released[0].word(4 + 5), kSetAsideWords * 4);
    EXPECT_EQ(released[0].word(4 + 6), 0x2468u);
    EXPECT_EQ(released[0].word(4 + 7), 0x3u);
    EXPECT_EQ(c()->deferredStream.setAsideDma.start, nullptr);
    EXPECT_EQ(Tags(), (std::vector<int>{1000}));
}

}  // namespace
