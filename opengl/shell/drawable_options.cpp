#include <cstdio>

#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/options.h"
#include "platform/core/win32.h"

namespace {

// The throttle ring holds 16 stamps; one slot stays free.
constexpr uint32_t kMaxPendingSwapsLimit = 15;

}  // namespace

void icdReadDrawableOptions(HDC dc, DrawablePrivate* d, const PixelFormatRecord* format) {
    (void)format;
    char openGLKey[261], privateKey[300];
    icdOpenGLKeyPath(dc, openGLKey, sizeof openGLKey);
    std::snprintf(privateKey, sizeof privateKey, "%s\\Private", openGLKey);
    icdResolveProfile(openGLKey, privateKey);

    // Anti-aliasing needs the generation's scale tables, which no generation
    // fills yet. A read after a display change starts from nothing as well:
    // no tuning value of the old configuration survives it.
    d->fsaaMode = 0;
    for (int32_t& value : d->multisampleTuning) value = 0;
    d->scale = nullptr;
    d->supersampled = 0;

    auto priv = [&](const char* name) { return icdReadOption(privateKey, name); };
    d->swapOffA = priv(optname::kSwapOffA);
    d->skipSwap = priv(optname::kSkipSwap);
    // Compared unsigned so that a negative value is capped too.
    const uint32_t pending = static_cast<uint32_t>(priv(optname::kMaxPendingSwaps));
    d->maxPendingSwaps = static_cast<int32_t>(pending > kMaxPendingSwapsLimit ? kMaxPendingSwapsLimit : pending);
    d->throttleSleepMs = priv(optname::kThrottleSleep);
    d->swapOffB = priv(optname::kSwapOffB);
    d->waitVSync = icdReadRegistryDword(privateKey, optname::kWaitVSync,
                                        icdReadPublicOption(openGLKey, "OGLWaitVerticalSync"));
    for (int i = 0; i < kBackEndTuningValues; ++i) d->backEndTuning[i] = priv(optname::kBackEndTuning[i]);
    d->allowFlip = priv(optname::kAllowFlip);

    const int32_t sharedBackZ = icdReadPublicOption(openGLKey, "OGLEnableSharedBackZ");
    d->privateBackBuffer = 1;
    d->privateDepthBuffer = 1;
    int32_t frontDefault = 0;
    if (sharedBackZ || !icdOptionDefault(optname::kOffscreenFront, &frontDefault)) frontDefault = 0;
    d->offscreenFront = icdReadRegistryDword(privateKey, optname::kOffscreenFront, frontDefault);
    if (d->adapter.generation == 3 || icdGetSystemMetrics(SM_CMONITORS) > 1) d->offscreenFront = 1;
}
