// A context of the first double-buffered format, made current with its
// own immediate table installed for the system library's gl* exports, and
// with a chosen framebuffer colour range (the state keeps colours in those
// units).
#pragma once

#include "opengl/core/errors.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"

namespace hlxtest {

class GlEntryTest : public ContextTest {
protected:
    void TearDown() override {
        platform::SetGlThreadDispatch(nullptr);
        ContextTest::TearDown();
    }
    // Builds, sets every framebuffer colour range to `range`, makes current.
    bool Start(float range = 1.0f) {
        if (!Build()) return false;
        BeforeMakeCurrent();
        for (float& r : context()->limits.framebufferColorRange) r = range;
        if (!MakeCurrent()) return false;
        platform::SetGlThreadDispatch(context()->currentDispatch);
        gcClearValidation(context());
        context()->beginState = kBeginOutsideValid;
        return true;
    }
    GLContext* c() { return context(); }
    // Runs between the build and the first make-current.
    virtual void BeforeMakeCurrent() {}
    // The chip's vertex path in force, as a generation with a rasteriser
    // keeps it: its check leaves the host-pipeline flag clear without a
    // switch to its own hardware path, and the chip draws what the host
    // pipeline hands on.
    static void KeepTheChipsVertexPath(GLContext* context) {
        context->backend.checkHardwarePath = [](GLContext* k) -> uint32_t {
            k->draw.softwarePathNeeded = 0;
            return 1;
        };
        context->backend.pickVertexPath = [](GLContext*) -> uint32_t { return 0; };
    }
    // Through the exports, as an application brackets a primitive.
    void Begin() { glBegin(GL_POINTS); }
    void End() { glEnd(); }
    bool Marked(uint32_t group) {
        const GroupBit b = gcGroupBit(group);
        const uint32_t word = b.word == 1 ? c()->validation.dirtyGroups : c()->validation.dirtyGroups2;
        return (word & b.bit) != 0;
    }
};

}  // namespace hlxtest
