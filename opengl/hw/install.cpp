/*
 * Writes a generation's entries into the context's own immediate table and then hands that table
 * over, with lockFlag carrying the state from a vertex-path selection to the installation after
 * it.
 */
#include "opengl/hw/install.h"

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

namespace {

DispatchTable& BackendTable(GLContext* context) {
    // The back-end table is the context's own immediate table.
    return context->immediateTable;
}

void HandOver(GLContext* context, DispatchTable& table) {
    if (!context->compilingList) gcInstallDispatch(context, &table);
    table.lockFlag = 0;
}

}  // namespace

void hwInstallDispatch(GLContext* context, const HwDispatchWriter& writer) {
    DispatchTable& table = BackendTable(context);
    // Only the exact value 1 skips the writers; with a full installation also pending the word is
    // 5, and both run.
    if (table.lockFlag != kInstallVertexPathFresh) {
        writer.writeEntries(table);
        writer.writeColorEntries(table, table.colorVariant);
    }
    HandOver(context, table);
}

void hwInstallColorEntries(GLContext* context, const HwDispatchWriter& writer, uint32_t install) {
    DispatchTable& table = BackendTable(context);
    writer.writeColorEntries(table, table.colorVariant);
    // Without install, lockFlag keeps its value, so a pending installation stays pending.
    if (install) HandOver(context, table);
}

void hwSelectVertexPath(GLContext* context, const HwVertexPathEntries& entries) {
    DispatchTable& table = BackendTable(context);
    table.cells[kSlot_Begin] = entries.begin;
    table.cells[kSlot_End] = entries.end;
    table.cells[kSlot_DrawArrays] = entries.drawArrays;
    table.cells[kSlot_DrawElements] = entries.drawElements;
    // Or-ed in before the call so that a pending 4 becomes 5 and is not lost.
    table.lockFlag |= kInstallVertexPathFresh;
    if (context->backend.installDispatch) context->backend.installDispatch(context);
}
