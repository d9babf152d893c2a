// A bare current context with the state entries' defaults, recording
// validation procs and a pixel format the test can shape: enough for the
// state entry points without a device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/context_state.h"
#include "opengl/core/errors.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"

namespace hlxtest {

// Group g's proc; the pending list shows which groups were queued and how often.
inline thread_local uint32_t t_lastGroupRun = ~0u;
template <uint32_t G>
void RecordGroup(GLContext*) {
    t_lastGroupRun = G;  // distinct bodies keep the procs' addresses distinct
}

template <uint32_t... G>
void FillRecordingProcs(ValidateProc* procs, std::integer_sequence<uint32_t, G...>) {
    ((procs[G] = &RecordGroup<G>), ...);
}

class StateContext : public BareContext {
public:
    explicit StateContext(uint32_t generation = 3, int32_t stencilBits = 8, bool doubleBuffer = true) {
        GLContext* c = get();
        c->generation = generation;
        c->formatRecord.stencilBits = stencilBits;
        c->formatRecord.doubleBuffer = doubleBuffer;
        c->formatRecord.rgbaMode = 1;
        ContextLimits& l = c->limits;
        l.maxLights = 8;
        l.maxVertexUnits = 4;
        l.pointSizeMin = 1.0f;
        l.pointSizeMax = 64.0f;
        l.pointSizeGranularity = 0.125f;
        l.line.setWidthMin(1.0f);
        l.line.setWidthMax(10.0f);
        l.line.setGranularity(0.125f);
        l.aliasedPointMin = 1.0f;
        l.aliasedPointMax = 64.0f;
        l.line.setAliasedMin(1.0f);
        l.line.setAliasedMax(10.0f);
        c->gl.conv.indexRangeMask = 0xFF;
        FillRecordingProcs(c->validation.groupValidateProcs, std::make_integer_sequence<uint32_t, 32>{});
        std::memcpy(&c->immediateTable, &dispGenericTable, sizeof(DispatchTable));
        gcInitArrayState(c);
        c->ws = icdWindowSystemProcs;
        progInitProgramState(c);
        // The defaults the state entries start from, as the first make-current writes them.
        c->gl.point = GcPointState{1.0f, 1.0f, 1, 0, 0, 0.0f, l.pointSizeMax, 1.0f, {1.0f, 0.0f, 0.0f}};
        c->gl.line = GcLineState{1.0f, 0xFFFF, 1};
        c->gl.polygon.frontMode = c->gl.polygon.backMode = GL_FILL;
        c->gl.polygon.cullFace = GL_BACK;
        c->gl.polygon.frontFace = GL_CCW;
        c->gl.shadeModel = GL_SMOOTH;
        gcInitPrimitiveState(c);
        for (GcStencilFace& f : c->gl.stencil) f = GcStencilFace{GL_ALWAYS, 0, 0xFF, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP};
        c->gl.depthMask = 1;
        c->gl.depthFunction = GL_LESS;
        c->gl.depthClear = 1.0;
        c->gl.alphaFunction = GL_ALWAYS;
        c->gl.blend = GcBlendState{1, 1, 0, 0, GL_FUNC_ADD, {0, 0, 0, 0}};
        c->gl.logicOp = GL_COPY;
        for (uint8_t& m : c->gl.colorMask) m = 1;
        c->gl.indexMask = ~0u;
        gcInitRasterOpState(c);
        c->drawBuffer = c->gl.drawBufferRequested = doubleBuffer ? GL_BACK : GL_FRONT;
        gcInitEnableState(c);
        c->gl.enables = kEnableDither;
        gcClearValidation(c);
        c->beginState = kBeginOutsideValid;
    }
    // The program table goes back to the heap it came from, whatever procs
    // a derived fixture installed since.
    ~StateContext() {
        GLContext* c = get();
        const WindowSystemProcs installed = c->ws;
        c->ws = icdWindowSystemProcs;
        progFreeProgramState(c);
        c->ws = installed;
    }

    // How often group g's proc is in the pending list.
    template <uint32_t G>
    uint32_t queued() {
        const ValidationState& v = get()->validation;
        uint32_t n = 0;
        for (uint32_t i = 0; i < v.pendingValidationCount; ++i) n += v.pendingValidation[i] == &RecordGroup<G>;
        return n;
    }
    bool marked(uint32_t group) {
        const GroupBit gb = gcGroupBit(group);
        const ValidationState& v = get()->validation;
        return ((gb.word == 1 ? v.dirtyGroups : v.dirtyGroups2) & gb.bit) != 0;
    }
    bool general() { return (get()->validation.dirtyGroups & kDirtyGeneral) != 0; }
    void settle() {
        gcClearValidation(get());
        get()->beginState = kBeginOutsideValid;
    }
};

}  // namespace hlxtest
