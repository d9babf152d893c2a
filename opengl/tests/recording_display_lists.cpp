#include "opengl/tests/recording_display_lists.h"

#include "opengl/shell/glcontext.h"
#include "opengl/tests/neighbour_calls.h"
#include "platform/core/memory.h"

namespace {

DlLog g_log;
DlInitNote g_initNote;
DlRestoreAnswer g_restoreAnswer;
HeapRefusal g_heapRefusal;

void Record(DlOp op, uint32_t value, uint32_t argument = 0, const void* address = nullptr) {
    if (g_log.count < DlLog::kCapacity) g_log.records[g_log.count] = DlRecord{op, value, argument, address};
    ++g_log.count;
}

}  // namespace

DlLog& dlLog() { return g_log; }
DlInitNote& dlInitNote() { return g_initNote; }
DlRestoreAnswer& dlRestoreAnswer() { return g_restoreAnswer; }
HeapRefusal& heapRefusal() { return g_heapRefusal; }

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
}

void dlBegin(GLenum mode) { Record(DlOp::Begin, mode); }
void dlEnd() { Record(DlOp::End, 0); }
void dlCompileElement(uint32_t slot, uint32_t argument, const void* address) {
    Record(DlOp::Element, slot, argument, address);
}
