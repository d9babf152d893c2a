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
void dlBegin(GLenum mode) { Record(DlOp::Begin, mode); }
void dlEnd() { Record(DlOp::End, 0); }
void dlRecordError(GLenum code) { Record(DlOp::Error, code); }
void dlCompileElement(uint32_t slot, uint32_t argument, const void* address) {
    Record(DlOp::Element, slot, argument, address);
}
