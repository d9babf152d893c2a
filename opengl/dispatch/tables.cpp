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
#include "opengl/core/draw_arrays.h"
#include "opengl/core/render_mode.h"
#include "opengl/core/selection.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/textures.h"
#include "opengl/core/vertex_entries.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/icd_entry.h"

namespace {

template <typename R>
R Zero() {
    if constexpr (!std::is_void_v<R>) return R{};
}

#define HLX_ZERO_ENTRY(k, ret, name, params, args) \
    ret zero##name params {                        \
        (void)0;                                   \
        return Zero<ret>();                        \
    }
#define HLX_ZERO_ENTRY_NOWARN(k, ret, name, params, args) \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"") \
    HLX_ZERO_ENTRY(k, ret, name, params, args) _Pragma("GCC diagnostic pop")
HLX_GL11_FUNCTIONS(HLX_ZERO_ENTRY_NOWARN)
#undef HLX_ZERO_ENTRY_NOWARN
#undef HLX_ZERO_ENTRY

// Past slot 335 no caller relies on arguments; a zero in the result register
// is what "returns 0" means for every signature there.
uintptr_t ZeroExtension() { return 0; }

const DispatchProc kZeroEntries[kGl11SlotCount] = {
#define HLX_ZERO_CELL(k, ret, name, params, args) dispCell(&zero##name),
    HLX_GL11_FUNCTIONS(HLX_ZERO_CELL)
#undef HLX_ZERO_CELL
};

void FillZero(DispatchTable& table) {
    table.count = kGl11SlotCount;
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) table.cells[k] = dispZeroEntry(k);
    table.lockFlag = 0;
    table.colorVariant = 0;
}

// The make-current-read pair works with or without a current context.
void FillContextEntries(DispatchTable& table) {
    table.cells[kSlotMakeContextCurrentARB] = dispCell(&icdMakeContextCurrent);
    table.cells[kSlotGetCurrentReadDCARB] = dispCell(&icdGetCurrentReadDC);
}

// Cells of the generic and compile tables that exist so far; every other one
// returns 0 until its owner fills it.
void FillShared(DispatchTable& table) {
    FillZero(table);
    table.cells[kSlot_Finish] = dispCell(&gcFinish);
    table.cells[kSlot_GetError] = dispCell(&gcGetError);
    table.cells[kSlot_GetString] = dispCell(&gcGetString);
    gcFillArrayDispatch(table);
    gcFillDrawDispatch(table);
    gcFillSelectionDispatch(table);
    gcFillRenderModeDispatch(table);
    gcFillMatrixDispatch(table);
    gcFillViewportDispatch(table);
    swFillRasterPosDispatch(table);
    swFillPipelineDispatch(table);
    pixFillPixelDispatch(table);
    gcFillLightingDispatch(table);
    gcFillCurrentValueDispatch(table);
    gcFillVertexDispatch(table);
    gcFillQueryDispatch(table);
    gcFillAttribDispatch(table);
    gcFillEnableDispatch(table);
    gcFillRasterOpDispatch(table);
    gcFillPrimitiveDispatch(table);
    hwFillBeginEndDispatch(table);
}

struct TableInit {
    TableInit() {
        FillZero(dispNoContextTable);
        FillShared(dispGenericTable);
        FillShared(dispCompileTable);
        gcFillDrawCompileDispatch(dispCompileTable);
        for (DispatchTable* t : {&dispNoContextTable, &dispGenericTable, &dispCompileTable}) FillContextEntries(*t);
    }
};

}  // namespace

DispatchTable dispNoContextTable;
DispatchTable dispGenericTable;
DispatchTable dispCompileTable;

namespace {
const TableInit g_tableInit;
}

DispatchProc dispZeroEntry(uint32_t slot) {
    if (slot < kGl11SlotCount) return kZeroEntries[slot];
    return dispCell(&ZeroExtension);
}
