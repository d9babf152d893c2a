/*
 * Fills a context's procedure words with functions that write down their calls and, in some cases,
 * hand the work on to the hw routines. InstallRecordingBackend first wipes the calling thread's
 * recorder, so a test sets its script after that call and before the GL calls that should see it.
 * The installed procedures then read the script from the recorder and append to its logs, and the
 * test reaches both through recordingBackend().
 */
#include "opengl/tests/recording_backend.h"

#include <algorithm>
#include <utility>

#include "opengl/dispatch/cell.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/begin_end.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/hw/install.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"

namespace hlxtest {

namespace {

// The procedures are handed no recorder, so they find it by thread; a test must read its results
// on the thread that made the GL calls.
thread_local RecordingBackend t_recorder;

void Log(std::string call) { t_recorder.calls.push_back(std::move(call)); }

// The script is read while the table is being written, so a change to bufferedPath shows only
// after the next dispatch install.
void WriteEntries(DispatchTable& t) {
    if (t_recorder.bufferedPath) {
        hwWriteBeginEndEntries(t, t_recorder.specialForm);
    } else {
        t.cells[kSlot_Vertex3f] = dispCell(&recGlVertex3f);
    }
}
void WriteColors(DispatchTable& t, uint32_t form) {
    t_recorder.colorFormsWritten.push_back(form);
    t.cells[kSlot_Color3fv] = form ? dispCell(&recColor3fvMaterial) : dispCell(&recColor3fvPlain);
}
constexpr HwDispatchWriter kWriter = {&WriteEntries, &WriteColors};

void HardwareValidate(GLContext* c) {
    Log("hwValidate");
    ValidationState& v = c->validation;
    // These words are copied before the queue runs, because a queued procedure may change them.
    t_recorder.hwTransformDirty = v.transformDirty;
    t_recorder.hwDirtyGroups2 = v.dirtyGroups2;
    t_recorder.hwBeginState = c->beginState;
    // The count is read again on each turn, so a procedure that queues another gets it run in this
    // same pass, up to 32 in all.
    for (uint32_t i = 0; i < v.pendingValidationCount && i < 32; ++i) v.pendingValidation[i](c);
    v.pendingValidationCount = 0;
}

uint32_t Check(GLContext* c) {
    Log("check");
    t_recorder.lockFlagAtCheck.push_back(c->immediateTable.lockFlag);
    // The context gets 0 or 1 while the caller gets the scripted number itself: an answer of 4
    // stores 1 and returns 4.
    c->draw.softwarePathNeeded = t_recorder.checkAnswer ? 1 : 0;
    return t_recorder.checkAnswer;
}

void Install(GLContext* c) {
    Log("install");
    t_recorder.lockFlagAtInstall.push_back(c->immediateTable.lockFlag);
    c->backend.validateState = &HardwareValidate;
    hwInstallDispatch(c, kWriter);
}

void InstallColors(GLContext* c, uint32_t install) {
    Log("colors");
    hwInstallColorEntries(c, kWriter, install);
}

void Emit(GLContext*) { Log("emit"); }
void Tail(GLContext*) { Log("tail"); }
bool PreValidate(GLContext*) {
    Log("preValidate");
    return false;
}
uint32_t Path(GLContext*) {
    Log("path");
    return 0;
}
uint64_t Emitter(GLContext*) {
    Log("emitter");
    return 0;
}

void GatherColor(GLContext* c, const GcState* current) {
    HwVertexBuffer& b = c->vertexBuffer;
    // Four floats per vertex: with count at 5 the colour lands in floats 20 to 23. Render reads
    // only entries below count, so the vertex must be counted after its gather.
    float* out = b.arrays[kHwArrayColor] + 4 * b.count;
    for (int k = 0; k < 4; ++k) out[k] = current->currentColor[k];
    b.records[kHwSetBatch][kHwSlotColor].componentCode |= 0x2;
}

void Format(GLContext*) { ++t_recorder.formatCalls; }

void Render(GLContext* c) {
    const HwVertexBuffer& b = c->vertexBuffer;
    RecordingBackend::Batch batch{b.mode, {}, {}, b.records[kHwSetBatch][kHwSlotPosition].componentCode};
    for (uint32_t i = 0; i < b.count; ++i) {
        const float* p = b.arrays[kHwArrayPosition] + 4 * i;
        const float* q = b.arrays[kHwArrayColor] + 4 * i;
        batch.positions.push_back({p[0], p[1], p[2], p[3]});
        batch.colors.push_back({q[0], q[1], q[2], q[3]});
    }
    t_recorder.batches.push_back(std::move(batch));
}

// The ten entries must keep pace with kHwPrimitiveModes: a larger constant would leave null
// procedures at the end of the row.
constexpr HwBatchProc kFormatRow[kHwPrimitiveModes] = {&Format, &Format, &Format, &Format, &Format,
                                                       &Format, &Format, &Format, &Format, &Format};
constexpr HwBatchProc kRenderRow[kHwPrimitiveModes] = {&Render, &Render, &Render, &Render, &Render,
                                                       &Render, &Render, &Render, &Render, &Render};

void AcquireDma(GLContext* c) { hwAcquireDmaBuffer(c); }

// The renewal after a flush: an unwritten service block of the requested
// size stays; any other goes back and a block of the requested size comes.
void RenewDma(GLContext* c) {
    const DmaBufferRecord& d = c->dma;
    if (d.cursor == d.start && d.fromKernel && d.size == d.requestedSize) return;
    hwRetireDmaBuffer(c);
    hwAcquireDmaBuffer(c);
}

// A ValidateProc receives only the context, so the group number has to be compiled into a separate
// function for each group.
template <uint32_t G>
void Group(GLContext*) {
    t_recorder.groupsRun.push_back(G);
    Log("group " + std::to_string(G));
}
template <size_t... G>
void FillGroups(ValidateProc* procs, std::index_sequence<G...>) {
    ((procs[G] = &Group<G>), ...);
}

}  // namespace

// Whole strings are compared, so asking for "group 1" does not count "group 12".
uint32_t RecordingBackend::count(const std::string& call) const {
    return static_cast<uint32_t>(std::count(calls.begin(), calls.end(), call));
}

RecordingBackend& recordingBackend() { return t_recorder; }

void InstallRecordingBackend(GLContext* context) {
    t_recorder = RecordingBackend{};
    BackendProcs& b = context->backend;
    b.checkHardwarePath = &Check;
    b.installDispatch = &Install;
    b.installDispatchExtensions = &InstallColors;
    b.emitDirtyState = &Emit;
    b.validateTail = &Tail;
    b.preValidateState = &PreValidate;
    b.pickVertexPath = &Path;
    b.pickVertexEmitter = &Emitter;
    b.acquireDmaBuffer = &AcquireDma;
    // The retire word gets the renewal, not the plain hwRetireDmaBuffer, so the caller comes back
    // with a block to write into.
    b.retireDmaBuffer = &RenewDma;
    b.releaseDmaBuffer = &hwReleaseDmaBuffer;
    context->reserveRingSpace = &hwReserveRingSpace;
    context->dma.requestedSize = kHwDmaSizeStep;
    context->dma.sizeLimit = kHwDmaSizeLimit;
    hwInitVertexBuffer(context);
    HwVertexBuffer& vb = context->vertexBuffer;
    vb.trims[GL_LINE_LOOP] = &hwCloseLineLoop;
    vb.gather = &GatherColor;
    vb.formatRow = kFormatRow;
    vb.renderRow = kRenderRow;
    FillGroups(context->validation.groupValidateProcs, std::make_index_sequence<32>{});
}

void recGlVertex3f(GLfloat, GLfloat, GLfloat) { Log("vertex3f"); }
void recColor3fvPlain(const GLfloat*) { Log("color plain"); }
void recColor3fvMaterial(const GLfloat*) { Log("color material"); }

}  // namespace hlxtest

// The line-stipple mode is the driver's own; the test link wraps it
// (opengl/CMakeLists.txt) so each call from the begin paths is recorded
// before it runs.
extern "C" {
void __real__Z20hwSetLineStippleModeP9GLContextj(GLContext* context, uint32_t mode);

// The symbol spells out the mangled signature; if the parameters of hwSetLineStippleMode change,
// both names here and the link option must change with them.
void __wrap__Z20hwSetLineStippleModeP9GLContextj(GLContext* context, uint32_t mode) {
    hlxtest::recordingBackend().lineStippleModes.push_back(mode);
    __real__Z20hwSetLineStippleModeP9GLContextj(context, mode);
}
}
