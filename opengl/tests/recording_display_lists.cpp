#include "opengl/tests/recording_display_lists.h"

#include "opengl/shell/glcontext.h"
#include "opengl/tests/neighbour_calls.h"

namespace {

DlLog g_log;
DlInitNote g_initNote;
DlRestoreAnswer g_restoreAnswer;

void Record(DlOp op, uint32_t value, uint32_t argument = 0, const void* address = nullptr) {
    if (g_log.count < DlLog::kCapacity) g_log.records[g_log.count] = DlRecord{op, value, argument, address};
    ++g_log.count;
}

}  // namespace

DlLog& dlLog() { return g_log; }
DlInitNote& dlInitNote() { return g_initNote; }
DlRestoreAnswer& dlRestoreAnswer() { return g_restoreAnswer; }

void dlInitListState(GLContext* context) {
    neighbourCalls().add(context, "dlInitListState");
    g_initNote = {context, context->bufferNameSpace != nullptr};
}

void dlFreeListState(GLContext* context) { neighbourCalls().add(context, "dlFreeListState"); }
void dlAdvanceCallCacheAtClear(GLContext* context) { neighbourCalls().add(context, "dlAdvanceCallCacheAtClear"); }
void dlDropVideoMemoryGeometry(GLContext* context) { neighbourCalls().add(context, "dlDropVideoMemoryGeometry"); }
GLContext* dlRestoreVideoMemoryGeometry(GLContext* context) {
    neighbourCalls().add(context, "dlRestoreVideoMemoryGeometry");
    return g_restoreAnswer.scripted ? g_restoreAnswer.context : context;
}
void dlRecordError(GLenum code) { Record(DlOp::Error, code); }

// The record writer while a test holds the sink open: records go into the
// sink's words instead of a list. The begin, end and element compile
// routines are the driver's own; the test link wraps them
// (opengl/CMakeLists.txt) so calls from other objects are logged first.
DlSink& dlSink() {
    static DlSink sink;
    return sink;
}

extern "C" {
uint32_t* __real__Z14dlAppendRecordP9GLContextjj(GLContext* context, uint32_t opcode, uint32_t payloadBytes);
uint32_t* __real__Z18dlAppendLongRecordP9GLContextjj(GLContext* context, uint32_t opcode, uint32_t byteCount);
bool __real__Z13dlExecutesTooPK9GLContext(const GLContext* context);
void __real__Z7dlBeginj(GLenum mode);
void __real__Z5dlEndv();
void __real__Z16dlCompileElementjjPKv(uint32_t slot, uint32_t argument, const void* address);

uint32_t* __wrap__Z14dlAppendRecordP9GLContextjj(GLContext* context, uint32_t opcode, uint32_t payloadBytes) {
    DlSink& sink = dlSink();
    if (!sink.open) return __real__Z14dlAppendRecordP9GLContextjj(context, opcode, payloadBytes);
    const uint32_t words = 1 + payloadBytes / 4;
    if (sink.used + words > DlSink::kWords) return nullptr;
    uint32_t* record = sink.words + sink.used;
    sink.used += words;
    record[0] = opcode | payloadBytes << 16;
    return record;
}

uint32_t* __wrap__Z18dlAppendLongRecordP9GLContextjj(GLContext* context, uint32_t opcode, uint32_t byteCount) {
    DlSink& sink = dlSink();
    if (!sink.open) return __real__Z18dlAppendLongRecordP9GLContextjj(context, opcode, byteCount);
    const uint32_t words = 2 + byteCount / 4;
    if (sink.used + words > DlSink::kWords) return nullptr;
    uint32_t* record = sink.words + sink.used;
    sink.used += words;
    record[0] = opcode | 0x80000000u;
    record[1] = byteCount;
    return record;
}

bool __wrap__Z13dlExecutesTooPK9GLContext(const GLContext* context) {
    const DlSink& sink = dlSink();
    return sink.open ? sink.mode == GL_COMPILE_AND_EXECUTE : __real__Z13dlExecutesTooPK9GLContext(context);
}

void __wrap__Z7dlBeginj(GLenum mode) {
    Record(DlOp::Begin, mode);
    __real__Z7dlBeginj(mode);
}
void __wrap__Z5dlEndv() {
    Record(DlOp::End, 0);
    __real__Z5dlEndv();
}
void __wrap__Z16dlCompileElementjjPKv(uint32_t slot, uint32_t argument, const void* address) {
    Record(DlOp::Element, slot, argument, address);
    __real__Z16dlCompileElementjjPKv(slot, argument, address);
}
}
