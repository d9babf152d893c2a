/*
 * Logs re-pick and product requests per thread instead of computing anything, and indexes the
 * context's derived light records.
 */
#include "opengl/swpipe/lighting_fakes.h"

#include "opengl/shell/glcontext.h"

namespace {

void Record(SwLightingCall call) {
    SwLightingLog& log = swLightingLog();
    // The count keeps rising once the array is full: a 17th call leaves 17 with 16 stored, so
    // readers must bound their index.
    if (log.count < sizeof log.calls / sizeof log.calls[0]) log.calls[log.count] = call;
    ++log.count;
}

}  // namespace

SwLightingLog& swLightingLog() {
    thread_local SwLightingLog log{};
    return log;
}

SwDerivedLight* swDerivedLight(GLContext* context, uint32_t light) {
    auto* base = static_cast<SwDerivedLight*>(context->blocks.derivedLights);
    if (!base || light >= context->limits.maxLights) return nullptr;
    return base + light;
}

void swPickLightingProcs(GLContext*) { Record({SwLightingCall::kPickLighting, 0, 0}); }

void swUpdateMaterialProducts(GLContext*, uint32_t face, uint32_t changed) {
    Record({SwLightingCall::kUpdateProducts, face, changed});
}
