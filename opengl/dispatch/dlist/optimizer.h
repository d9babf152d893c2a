// The display-list optimizer's role as the list machinery sees it: a
// finished list is handed over under the name space's write lock, and the
// optimizer sets the list's total (and may reshape its blocks).
#pragma once

struct DisplayList;
struct GLContext;

// Sets the optimizer's parameters for the context.
void dlInitOptimizer(GLContext* context);
// Finishes `list`: sets its total record bytes.
void dlOptimizeList(GLContext* context, DisplayList* list);
