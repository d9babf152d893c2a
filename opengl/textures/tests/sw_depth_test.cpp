// The software depth record on host-memory depth buffers: the clear op
// waits for the chip and takes the context's depth function before it
// writes, and does nothing at all without depth writes or inside an empty
// clip box.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/sw_buffers.h"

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

}  // namespace
