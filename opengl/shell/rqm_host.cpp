#include "opengl/shell/rqm_host.h"

#include "opengl/shell/adapter.h"
#include "opengl/shell/drawable.h"

namespace {
constexpr uint32_t kQueueClientFamily = 50;
}  // namespace

bool icdCreateDrawableRqmInterface(DrawablePrivate* drawable) {
    // The command-queue client library is not built yet, so a fourth-generation
    // drawable gets no host record and stays without hardware.
    return icdChipFamilyCode(drawable->device.deviceIdentity) != kQueueClientFamily;
}
