/*
 * Fills the process-wide dispatch tables during static initialisation. The starting point is a set
 * of routines that return 0 with the right signature for their slot, so a cell without an owner
 * can still be called. The generic table then gets the entries of the subsystems; the compile
 * table starts as a copy of it, takes the compile routines on top, and gets the generic entries
 * back for commands that act at once. The order is therefore fixed: generic before compile, and
 * the restoring step last.
 */
#include "opengl/dispatch/tables.h"

#include <initializer_list>
#include <type_traits>

#include "opengl/core/cpu_features.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/get_string.h"
#include "opengl/core/attrib_stack.h"
#include "opengl/core/state_query.h"
#include "opengl/core/current_values.h"
#include "opengl/core/lighting.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/raster_ops.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/occlusion_query.h"
#include "opengl/core/object_queries.h"
#include "opengl/core/draw_arrays.h"
#include "opengl/core/list_arrays.h"
#include "opengl/core/list_images.h"
#include "opengl/core/private_draws.h"
#include "opengl/core/render_mode.h"
#include "opengl/core/selection.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen4/weights.h"
#include "opengl/hw/accum.h"
#include "opengl/dispatch/dlist/compile_routines.h"
#include "opengl/dispatch/dlist/param_records.h"
#include "opengl/dispatch/dlist/list_internal.h"
#include "opengl/swpipe/begin_end.h"
#include "opengl/swpipe/current_attribs.h"
#include "opengl/swpipe/evaluators.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/flush.h"
#include "opengl/swpipe/pn_state.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/textures/textures.h"
#include "opengl/core/vertex_entries.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/hw/attrib_entries.h"
#include "opengl/shell/wgl_extensions.h"
#include "opengl/shell/buffer_regions.h"
#include "opengl/shell/icd_entry.h"
#include "opengl/shell/pbuffer.h"
#include "opengl/shell/swap_interval.h"
#include "opengl/programs/program_calls.h"
#include "opengl/programs/program_lists.h"

namespace {

// A void R gives an empty body, and returning a void call is legal in a void function, so one
// macro body serves all slots. Other types give their value-initialised form, such as 0 or a null
// pointer.
template <typename R>
R Zero() {
    if constexpr (!std::is_void_v<R>) return R{};
}

// One return-0 routine per slot, of the slot's own C signature, so that a
// command on a thread without a context returns exactly as a real call
// would (the slots without arguments get theirs too).
#define HLX_ZERO_ENTRY(k, ret, name, params, args) \
    ret zero##name params {                        \
        return Zero<ret>();                        \
    }
#define HLX_ZERO_ENTRY_NOWARN(k, ret, name, params, args) \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"") \
    HLX_ZERO_ENTRY(k, ret, name, params, args) _Pragma("GCC diagnostic pop")
// The rows of this list and the next are written into kZeroEntries in the same order and without
// their number k, so a row's position decides its cell. A row out of order would give a slot
// another command's signature.
HLX_GL11_FUNCTIONS(HLX_ZERO_ENTRY_NOWARN)
HLX_GL_EXTENSION_FUNCTIONS(HLX_ZERO_ENTRY_NOWARN)
#undef HLX_ZERO_ENTRY_NOWARN
#undef HLX_ZERO_ENTRY

const DispatchProc kZeroEntries[kDispatchCellCount] = {
#define HLX_ZERO_CELL(k, ret, name, params, args) dispCell(&zero##name),
    HLX_GL11_FUNCTIONS(HLX_ZERO_CELL)
    HLX_GL_EXTENSION_FUNCTIONS(HLX_ZERO_CELL)
#undef HLX_ZERO_CELL
};

void FillZero(DispatchTable& table) {
    // The count covers the GL 1.1 slots only, although the loop below fills the extension cells as
    // well.
    table.count = kGl11SlotCount;
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) table.cells[k] = kZeroEntries[k];
    table.lockFlag = 0;
    table.colorVariant = 0;
}

// The window-system slots that work with or without a current context.
void FillContextEntries(DispatchTable& table) {
    // These entries have to be stored after FillZero, which overwrites all cells. Through
    // FillShared they reach the generic table too and, by the copy, the compile table.
    table.cells[kSlot_wglGetExtensionsStringARB] = dispCell(&icdWglGetExtensionsStringARB);
    table.cells[kSlot_wglGetExtensionsStringEXT] = dispCell(&icdWglGetExtensionsStringEXT);
    table.cells[kSlot_wglGetPixelFormatAttribivARB] = dispCell(&icdWglGetPixelFormatAttribiv);
    table.cells[kSlot_wglGetPixelFormatAttribfvARB] = dispCell(&icdWglGetPixelFormatAttribfv);
    table.cells[kSlot_wglChoosePixelFormatARB] = dispCell(&icdWglChoosePixelFormat);
    table.cells[kSlotMakeContextCurrentARB] = dispCell(&icdMakeContextCurrent);
    table.cells[kSlotGetCurrentReadDCARB] = dispCell(&icdGetCurrentReadDC);
    table.cells[kSlot_wglSwapIntervalEXT] = dispCell(&icdWglSwapIntervalEXT);
    table.cells[kSlot_wglGetSwapIntervalEXT] = dispCell(&icdWglGetSwapIntervalEXT);
    icdFillPbufferDispatch(table);
}

// Slots whose commands act at once while a list is being compiled and are
// never recorded: the compile template holds the execute template's entry.
struct SlotRange {
    uint16_t first, last;
};
// Both ends belong to a range, so a single slot such as 256 is written twice. The compile fill and
// dispActsAtOnceWhileCompiling read this same list, which keeps them in step.
constexpr SlotRange kActAtOnceSlots[] = {
    {0, 1},     {4, 5},     {194, 196}, {216, 217}, {249, 250}, {256, 256}, {258, 287}, {308, 309},
    {312, 314}, {317, 318}, {320, 322}, {327, 330}, {334, 335}, {337, 337}, {339, 347}, {352, 352},
    {354, 354}, {389, 394}, {431, 434}, {451, 451}, {466, 476}, {485, 485}, {489, 490}, {499, 502},
    {504, 513}, {515, 515}, {524, 545}, {564, 576}, {579, 580}, {617, 619}, {622, 623}, {632, 643},
    {645, 656}, {662, 662}, {666, 668}, {671, 679},
};

// Cells of the generic and compile tables that exist so far; every other one
// returns 0 until its owner fills it.
void FillShared(DispatchTable& table) {
    // Must come first, since it overwrites all cells; where two of the following steps set the
    // same cell, the later one wins.
    FillZero(table);
    table.cells[kSlot_Finish] = dispCell(&gcFinish);
    table.cells[kSlot_Flush] = dispCell(&gcFlush);
    table.cells[kSlot_GetError] = dispCell(&gcGetError);
    table.cells[kSlot_GetString] = dispCell(&gcGetString);
    gcFillArrayDispatch(table);
    gcFillObjectBufferDispatch(table);
    gcFillOcclusionQueryDispatch(table);
    gcFillDrawDispatch(table);
    gcFillPrivateDrawDispatch(table);
    gcFillSelectionDispatch(table);
    gcFillRenderModeDispatch(table);
    gcFillMatrixDispatch(table);
    gcFillViewportDispatch(table);
    swFillRasterPosDispatch(table);
    swFillPipelineDispatch(table);
    pixFillPixelDispatch(table);
    pixFillPixelStoreDispatch(table);
    texFillTextureDispatch(table);
    gcFillLightingDispatch(table);
    gcFillCurrentValueDispatch(table);
    gcFillVertexDispatch(table);
    gcFillVertexBlendDispatch(table);
    gcFillQueryDispatch(table);
    gcFillObjectQueryDispatch(table);
    gcFillAttribDispatch(table);
    gcFillEnableDispatch(table);
    gcFillRasterOpDispatch(table);
    gcFillPrimitiveDispatch(table);
    swFillBeginEndDispatch(table);
    hwFillStoreOnlyDispatch(table);
    hwFillAccumDispatch(table);
    gen4FillWeightDispatch(table);
    swFillCurrentAttribDispatch(table);
    swFillFeedbackDispatch(table);
    swFillEvaluatorDispatch(table);
    swFillPnDispatch(table);
    dlFillListDispatch(table);
    icdFillBufferRegionDispatch(table);
    progFillProgramDispatch(table);
    FillContextEntries(table);
}

void FillCompile(DispatchTable& table) {
    // Copies the whole table, count and flags included, so the generic table must be complete at
    // this point. Cells that the following steps leave alone keep their execute entry.
    table = dispGenericTable;
    dlFillCompileRoutines(table);
    dlFillParameterRoutines(table);
    gcFillCountedCompileDispatch(table);
    gcFillImageCompileDispatch(table);
    progFillCompileDispatch(table);
    gcFillDrawCompileDispatch(table);
    dlFillListCompileDispatch(table);
    // Comes last so that it also replaces a compile routine stored above for one of these slots.
    for (const SlotRange& r : kActAtOnceSlots)
        for (uint32_t k = r.first; k <= r.last; ++k) table.cells[k] = dispGenericTable.cells[k];
}

// The vertex-cache tables until capture exists: no context can make them
// current, so their cells answer as the no-context table's do. The internal
// Begin is never called through them.
void FillCache(DispatchTable& table) {
    FillZero(table);
    table.cells[kSlot_InternalBegin] = nullptr;
}

struct TableInit {
    TableInit() {
        FillZero(dispNoContextTable);
        FillContextEntries(dispNoContextTable);
        FillShared(dispGenericTable);
        FillCompile(dispCompileTable);
        FillCache(dispCacheCheckTable);
        FillCache(dispCacheRecordTable);
    }
};

}  // namespace

DispatchTable dispNoContextTable;
DispatchTable dispGenericTable;
DispatchTable dispCompileTable;
DispatchTable dispCacheCheckTable;
DispatchTable dispCacheRecordTable;

namespace {
// Defined after the five tables because objects in one source file are initialised in order of
// definition. Static initialisers in other source files have no such guarantee and must not rely
// on filled tables.
const TableInit g_tableInit;
}

DispatchProc dispZeroEntry(uint32_t slot) {
    return slot < kDispatchCellCount ? kZeroEntries[slot] : nullptr;
}

// Slot 195 lies in the range 194 to 196 and gives true; 197 lies in no range and gives false, as
// does a number past the last cell.
bool dispActsAtOnceWhileCompiling(uint32_t slot) {
    for (const SlotRange& r : kActAtOnceSlots)
        if (slot >= r.first && slot <= r.last) return true;
    return false;
}
