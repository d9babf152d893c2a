// WGL_EXT_swap_control: the swap interval of the current context's drawable
// (0 or 1), kept both process-wide, where page flips read it, and in the
// drawable, where copy swaps read it.
#pragma once

#include "platform/core/types.h"

// FALSE on a thread without a context, with the no-context record current,
// or when the context has no drawable; otherwise stores the interval clamped
// to 0 or 1 and makes the next page flip reprogram its retrace wait.
BOOL icdWglSwapIntervalEXT(int interval);
// 1 on a thread the driver never attached; 0 without a context or drawable;
// else the process's interval while the drawable page-flips, the drawable's otherwise.
int icdWglGetSwapIntervalEXT();
