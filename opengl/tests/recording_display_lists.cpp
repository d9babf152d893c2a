#include "opengl/tests/recording_display_lists.h"

#include "opengl/shell/glcontext.h"
#include "opengl/tests/neighbour_calls.h"
#include "platform/core/memory.h"

namespace {

DlLog g_log;
DlInitNote g_initNote;
DlRestoreAnswer g_restoreAnswer;
HeapRefusal g_heapRefusal;
HeapCreateRefusal g_heapCreateRefusal;

void Record(DlOp op, uint32_t value, uint32_t argument = 0, const void* address = nullptr) {
    if (g_log.count < DlLog::kCapacity) g_log.records[g_log.count] = DlRecord{op, value, argument, address};
    ++g_log.count;
}

}  // namespace

DlLog& dlLog() { return g_log; }
DlInitNote& dlInitNote() { return g_initNote; }
DlRestoreAnswer& dlRestoreAnswer() { return g_restoreAnswer; }
HeapRefusal& heapRefusal() { return g_heapRefusal; }
HeapCreateRefusal& heapCreateRefusal() { return g_heapCreateRefusal; }

// The list state's set-up and release, the call cache's frame step, the
// geometry drop and restore and the error record are the driver's own; the
// test link wraps them (opengl/CMakeLists.txt) so calls from other objects
// are recorded before they run.
extern "C" {
void __real__Z15dlInitListStateP9GLContext(GLContext* context);
void __real__Z15dlFreeListStateP9GLContext(GLContext* context);
void __real__Z25dlAdvanceCallCacheAtClearP9GLContext(GLContext* context);
void __real__Z25dlDropVideoMemoryGeometryP9GLContext(GLContext* context);
GLContext* __real__Z28dlRestoreVideoMemoryGeometryP9GLContext(GLContext* context);
void __real__Z13dlRecordErrorj(GLenum code);
LPVOID __real_HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
HANDLE __real_HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);

void __wrap__Z15dlInitListStateP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "dlInitListState");
    g_initNote = {context, context->bufferNameSpace != nullptr};
    __real__Z15dlInitListStateP9GLContext(context);
}

void __wrap__Z15dlFreeListStateP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "dlFreeListState");
    __real__Z15dlFreeListStateP9GLContext(context);
}

void __wrap__Z25dlAdvanceCallCacheAtClearP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "dlAdvanceCallCacheAtClear");
    __real__Z25dlAdvanceCallCacheAtClearP9GLContext(context);
}

void __wrap__Z25dlDropVideoMemoryGeometryP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "dlDropVideoMemoryGeometry");
    __real__Z25dlDropVideoMemoryGeometryP9GLContext(context);
}

GLContext* __wrap__Z28dlRestoreVideoMemoryGeometryP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "dlRestoreVideoMemoryGeometry");
    GLContext* answer = __real__Z28dlRestoreVideoMemoryGeometryP9GLContext(context);
    return g_restoreAnswer.scripted ? g_restoreAnswer.context : answer;
}

void __wrap__Z13dlRecordErrorj(GLenum code) {
    Record(DlOp::Error, code);
    __real__Z13dlRecordErrorj(code);
}

// Refuses the list heap's regions while a test asks for it.
LPVOID __wrap_HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    HeapRefusal& r = heapRefusal();
    if (r.armed.load() && (r.heap.load() == 0 || r.heap.load() == heap)) {
        r.refused.fetch_add(1);
        return nullptr;
    }
    return __real_HeapAlloc(heap, flags, bytes);
}

// Refuses new heaps (the list heap's) while a test asks for it.
HANDLE __wrap_HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
    HeapCreateRefusal& r = heapCreateRefusal();
    if (r.armed.load()) {
        r.refused.fetch_add(1);
        return 0;
    }
    return __real_HeapCreate(options, initialSize, maximumSize);
}
}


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
