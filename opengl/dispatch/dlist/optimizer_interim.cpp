// The optimizer until packed blocks exist: a list keeps its records exactly
// as compiled and replays record by record; finishing it only totals them.
// The context's limits are set all the same, so that the passes find them.
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/optimizer.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr uint32_t kAllPasses = 0x1FF;
// The pass that family 2 chips cannot take.
constexpr uint32_t kPassNotOnFamily2 = 0x04;

}  // namespace

void dlInitOptimizer(GLContext* context) {
    ListOptimizerParams& p = context->listOptimizer;
    // A feature-flag bit 0-8 switches off the pass of the same bit.
    p.passMask = ~icdProcess().featureFlags & kAllPasses;
    if (icdDetectChipFamily(context->device.deviceIdentity) == 2) p.passMask &= ~kPassNotOnFamily2;
    p.groupThreshold = 200;
    p.regionSize = 576;
    p.shortRunLimit = 2;
    p.cullTreeThreshold = 1000;
    p.treeDepthLimit = 14;
    p.videoMemoryThreshold = 24;
    p.guardFactor = 1.0f;
}

void dlOptimizeList(GLContext*, DisplayList* list) {
    uint32_t total = 0;
    for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) total += b->used;
    list->total = total;
}
