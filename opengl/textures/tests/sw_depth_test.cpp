// The software depth record on host-memory depth buffers: the clear op
// waits for the chip and takes the context's depth function before it
// writes, and does nothing at all without depth writes or inside an empty
// clip box; a first-generation drawable serves the two deep-depth
// applications with 16 bits, and GL_DEPTH_BITS says what the record holds.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/state_query.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/sw_buffers.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape DepthShape(int32_t depthBits) {
    SurfaceShape s;
    s.width = s.height = 8;
    s.depthBits = depthBits;
    return s;
}

// What the depth buffer held each time the back end was asked to finish.
thread_local RasterContext* t_raster = nullptr;
thread_local std::vector<uint32_t> t_finishSaw;
void RecordFinish(GLContext*) { t_finishSaw.push_back(t_raster->Depth(2, 2)); }

struct ClearRow {
    const char* name;
    int32_t depthBits;
    bool writes;
    bool emptyBox;
    uint32_t before, after;  // element (2, 2)
    bool finishes;
};

TEST(SwDepthClear, WaitsForTheChipAndSyncsTheFunctionBeforeWriting) {
    const ClearRow kRows[] = {
        {"16 bits", 16, true, false, 0x1234, 0xFFFF, true},
        {"24 bits keep the stencil byte", 24, true, false, 0xA5000010, 0xA5FFFFFF, true},
        {"writes off", 24, false, false, 0xA5000010, 0xA5000010, false},
        {"empty clip box", 32, true, true, 0x00000010, 0x00000010, false},
    };
    for (const ClearRow& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(DepthShape(row.depthBits));
        r.FillDepth(row.before);
        r->gl.depthClear = 1.0;
        r->gl.depthMask = row.writes;
        r->gl.depthFunction = GL_GREATER;
        r.Validate();
        SwDepthBuffer& d = r->swr.depth;
        ASSERT_NE(d.clear, nullptr);
        d.function = GL_LESS;
        if (row.emptyBox) r->view.scissorRect[2] = r->view.scissorRect[0];
        t_raster = &r;
        t_finishSaw.clear();
        r->backend.finish = &RecordFinish;
        d.clear(&d);
        r->backend.finish = nullptr;
        t_raster = nullptr;
        EXPECT_EQ(r.Depth(2, 2), row.after);
        if (row.finishes) {
            ASSERT_EQ(t_finishSaw.size(), 1u) << "one wait for the chip per clear";
            EXPECT_EQ(t_finishSaw[0], row.before) << "the wait comes before the first write";
            EXPECT_EQ(d.function, static_cast<GLenum>(GL_GREATER));
        } else {
            EXPECT_TRUE(t_finishSaw.empty());
            EXPECT_EQ(d.function, static_cast<GLenum>(GL_LESS)) << "a clear that does nothing leaves the record";
        }
    }
}

LRESULT CALLBACK NoOp(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND ActiveWindowOfClass(const char* className) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &NoOp;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateWindowExA(0, className, "", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32, 0, 0, 0, nullptr);
}

GLint QueriedDepthBits() {
    GLint bits = -1;
    gcGetIntegerv(GL_DEPTH_BITS, &bits);
    return bits;
}

struct DeepRow {
    const char* name;
    int32_t generation;
    const char* activeClass;
    int32_t requested;
    int32_t bits;  // the record's layout and what GL_DEPTH_BITS reports
};

// Only a request above 24 bits, on the first generation, from one of the
// two application classes, is narrowed; the layout the record picks is the
// one the span path keeps across later attaches.
TEST(SwDepthLayout, DeepRequestsOfTwoApplicationsOnGen1Get16Bits) {
    const DeepRow kRows[] = {
        {"gen1, first application, 32 bits", 1, "SolidViewFrame", 32, 16},
        {"gen1, second application, 32 bits", 1, "ShadedModelWindow", 32, 16},
        {"gen1, first application, 24 bits", 1, "SolidViewFrame", 24, 24},
        {"gen1, first application, 16 bits", 1, "SolidViewFrame", 16, 16},
        {"gen1, other application, 32 bits", 1, "OtherApplication", 32, 32},
        {"gen2, first application, 32 bits", 2, "SolidViewFrame", 32, 32},
        {"gen3, first application, 24 bits", 3, "SolidViewFrame", 24, 24},
    };
    for (const DeepRow& row : kRows) {
        SCOPED_TRACE(row.name);
        platform::testing::TestMachine machine;
        SurfaceShape shape = DepthShape(row.requested);
        RasterContext r(shape);
        HWND window = ActiveWindowOfClass(row.activeClass);
        ASSERT_EQ(GetActiveWindow(), window);
        r.drawable_.adapter.generation = row.generation;
        r->swr.ready = 0;
        swAttachRasterBuffers(r.get());
        const SwDepthBuffer& d = r->swr.depth;
        EXPECT_EQ(d.bits, row.bits);
        EXPECT_EQ(d.elementSize, row.bits == 16 ? 2 : 4);
        EXPECT_EQ(QueriedDepthBits(), row.bits);

        // The choice holds when another window is active at the next attach.
        DestroyWindow(window);
        swAttachRasterBuffers(r.get());
        EXPECT_EQ(d.bits, row.bits);
        EXPECT_EQ(QueriedDepthBits(), row.bits);
    }
}

// The 16-bit layout over a 32-bit buffer: the clear and the span path both
// write 16-bit values at each element's address and leave the rest.
TEST(SwDepthLayout, SixteenBitsOverADeepBufferAgreeBetweenClearAndSpans) {
    platform::testing::TestMachine machine;
    RasterContext r(DepthShape(32));
    HWND window = ActiveWindowOfClass("SolidViewFrame");
    ASSERT_NE(window, HWND(0));
    r.drawable_.adapter.generation = 1;
    r->swr.ready = 0;
    swAttachRasterBuffers(r.get());
    ASSERT_EQ(r->swr.depth.bits, 16);
    r.FillDepth(0xA5A5A5A5u);
    r->gl.depthClear = 1.0;
    r->gl.depthMask = 1;
    r->gl.depthFunction = GL_LESS;
    r.Enable(kEnableDepthTest);
    r.Validate();
    r->swr.depth.clear(&r->swr.depth);
    EXPECT_EQ(r.Depth(6, 6), 0xA5A5FFFFu);

    r.Rect(0, 0, 4, 4, 0.25f);
    const uint32_t drawn = r.Depth(1, 1);
    EXPECT_EQ(drawn >> 16, 0xA5A5u) << "the upper half is not the 16-bit buffer's";
    EXPECT_NEAR(static_cast<double>(drawn & 0xFFFF), 0.25 * 65535.0, 1.0);
    EXPECT_EQ(r.Depth(6, 6), 0xA5A5FFFFu);
    DestroyWindow(window);
}

}  // namespace
