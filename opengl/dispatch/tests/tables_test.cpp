#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"

#include <gtest/gtest.h>

#include "opengl/core/cpu_features.h"
#include "opengl/core/errors.h"
#include "opengl/core/get_string.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/swpipe/begin_end.h"

TEST(DispatchTables, NoContextEntriesReturnZero) {
    EXPECT_EQ(dispNoContextTable.count, 336u);
    auto genLists = reinterpret_cast<Gl11Proc_GenLists>(dispNoContextTable.cells[kSlot_GenLists]);
    auto isEnabled = reinterpret_cast<Gl11Proc_IsEnabled>(dispNoContextTable.cells[kSlot_IsEnabled]);
    auto getString = reinterpret_cast<Gl11Proc_GetString>(dispNoContextTable.cells[kSlot_GetString]);
    auto renderMode = reinterpret_cast<Gl11Proc_RenderMode>(dispNoContextTable.cells[kSlot_RenderMode]);
    EXPECT_EQ(genLists(5), 0u);
    EXPECT_EQ(isEnabled(GL_DEPTH_TEST), 0);
    EXPECT_EQ(getString(GL_VENDOR), nullptr);
    EXPECT_EQ(renderMode(GL_RENDER), 0);
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) ASSERT_NE(dispNoContextTable.cells[k], nullptr) << k;
}

TEST(DispatchTables, GenericAndCompileHoldTheCoreEntries) {
    for (const DispatchTable* t : {&dispGenericTable, &dispCompileTable}) {
        EXPECT_EQ(t->count, 336u);
        EXPECT_EQ(t->cells[kSlot_Finish], dispCell(&gcFinish));
        EXPECT_EQ(t->cells[kSlot_GetError], dispCell(&gcGetError));
        EXPECT_EQ(t->cells[kSlot_GetString], dispCell(&gcGetString));
    }
    // The primitive brackets: the host vertex pipeline's in the execute table
    // (a back end installs its own), the list recorder's in the compile table.
    EXPECT_EQ(dispGenericTable.cells[kSlot_Begin], dispCell(&swBegin));
    EXPECT_EQ(dispGenericTable.cells[kSlot_End], dispCell(&swEnd));
    EXPECT_EQ(dispCompileTable.cells[kSlot_Begin], dispCell(&dlBegin));
    EXPECT_EQ(dispCompileTable.cells[kSlot_End], dispCell(&dlEnd));
    // The internal Begin opens a primitive without a vertex-cache front: the
    // host pipeline's glBegin in both templates, never called through the
    // vertex-cache tables.
    EXPECT_EQ(dispGenericTable.cells[kSlot_InternalBegin], dispCell(&swBegin));
    EXPECT_EQ(dispCompileTable.cells[kSlot_InternalBegin], dispCell(&swBegin));
    EXPECT_EQ(dispCacheCheckTable.cells[kSlot_InternalBegin], nullptr);
    EXPECT_EQ(dispCacheRecordTable.cells[kSlot_InternalBegin], nullptr);
}
