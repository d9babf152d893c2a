// The optimizer until packed blocks exist: a list keeps its records exactly
// as compiled and replays record by record; finishing it only totals them.
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/optimizer.h"

void dlInitOptimizer(GLContext*) {}

void dlOptimizeList(GLContext*, DisplayList* list) {
    uint32_t total = 0;
    for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) total += b->used;
    list->total = total;
}
