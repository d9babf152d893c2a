// The hub's colour hook, and the one writer of the current-colour proc,
// which keeps the glColor cells of the context's own immediate table in
// step with it.
#pragma once

#include "opengl/hw/validate.h"

struct GLContext;

// The hub's colorMaterialHook: the shadow copy for hwSyncShadowColor, else
// the current-colour proc, if any.
void hwColorMaterialHook(GLContext* context);
// Stores the current-colour proc and picks the glColor cells that go with
// it (hwPickColorEntries): every writer of the proc goes through here, so
// the cells never lag behind it.
void hwSetCurrentColorProc(GLContext* context, HwContextProc proc);
// While the proc is hwSyncShadowColor, the 32 glColor cells of the own
// immediate table that hold the generic entries take the hub's shadow
// forms: the generic conversion and store with the shadow copy made in the
// same routine, so a colour call reaches all it does through the one cell.
// With any other proc they hold the generic entries again. Cells that hold
// neither (a generation's own colour forms) are left alone. Make-current
// runs it after it has rebuilt the table.
void hwPickColorEntries(GLContext* context);
