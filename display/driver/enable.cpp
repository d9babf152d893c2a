// The driver's one export: the engine version check and the hook table.
#include <cstring>

#include "display/driver/alpha.h"
#include "display/driver/bitblt.h"
#include "display/driver/brush.h"
#include "display/driver/driver.h"
#include "display/driver/pointer.h"
#include "display/driver/fill_path.h"
#include "display/driver/gamma_status.h"
#include "display/driver/gradient.h"
#include "display/driver/key_copy.h"
#include "display/driver/stretch.h"
#include "display/driver/hal_image.h"
#include "display/driver/stroke.h"
#include "display/driver/text.h"
#include "display/rqm/rqm_os.h"

namespace hlxq {

// Settles the interface level with the graphics engine at load time and gives the engine the
// function pointers it calls from then on. The entry point picks one of two levels from the
// version, keeps it in the driver-wide record returned here, passes it to the RQM library and
// binds that library's services before it publishes the table. The record is a single
// zero-initialised static, so the level and the banner flag are shared by all PDEVs and last
// across calls.
DriverGlobals& Globals() {
    static DriverGlobals g{};
    return g;
}

namespace {

// Hooks whose work is not built yet: they decline.
template <uint32_t Index>
uintptr_t NotYetServed() {
    return 0;
}

// The hooks have differing signatures but the table stores one pointer type, so this cast drops
// the type. The compiler therefore cannot tell when a row pairs an index with the wrong function.
template <typename F>
PFN Fn(F f) {
    return reinterpret_cast<PFN>(f);
}

// The 34 rows, in the order the engine expects them.
DRVFN gHooks[] = {
    {INDEX_DrvEnablePDEV, Fn(&DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DrvDisableSurface)},
    {INDEX_DrvSynchronizeSurface, Fn(&DrvSynchronizeSurface)},
    {INDEX_DrvGetModes, Fn(&DrvGetModes)},
    {INDEX_DrvAssertMode, Fn(&DrvAssertMode)},
    {INDEX_DrvMovePointer, Fn(&DrvMovePointer)},
    {INDEX_DrvSetPointerShape, Fn(&DrvSetPointerShape)},
    {INDEX_DrvDitherColor, Fn(&DrvDitherColor)},
    {INDEX_DrvSetPalette, Fn(&DrvSetPalette)},
    {INDEX_DrvCopyBits, Fn(&DrvCopyBits)},
    {INDEX_DrvBitBlt, Fn(&DrvBitBlt)},
    {INDEX_DrvTextOut, Fn(&DrvTextOut)},
    {INDEX_DrvStrokePath, Fn(&DrvStrokePath)},
    {INDEX_DrvFillPath, Fn(&DrvFillPath)},
    {INDEX_DrvPaint, Fn(&DrvPaint)},
    {INDEX_DrvStretchBlt, Fn(&DrvStretchBlt)},
    {INDEX_DrvRealizeBrush, Fn(&DrvRealizeBrush)},
    {INDEX_DrvCreateDeviceBitmap, Fn(&DrvCreateDeviceBitmap)},
    {INDEX_DrvDeleteDeviceBitmap, Fn(&DrvDeleteDeviceBitmap)},
    {INDEX_DrvDestroyFont, Fn(&DrvDestroyFont)},
    {INDEX_DrvEscape, Fn(&DrvEscape)},
    {INDEX_DrvTransparentBlt, Fn(&DrvTransparentBlt)},
    {INDEX_DrvIcmSetDeviceGammaRamp, Fn(&DrvIcmSetDeviceGammaRamp)},
    {INDEX_DrvDeriveSurface, Fn(&DrvDeriveSurface)},
    {INDEX_DrvGradientFill, Fn(&DrvGradientFill)},
    {INDEX_DrvAlphaBlend, Fn(&DrvAlphaBlend)},
    {INDEX_DrvLineTo, Fn(&DrvLineTo)},
    {INDEX_DrvResetPDEV, Fn(&DrvResetPDEV)},
    {INDEX_DrvGetDirectDrawInfo, Fn(&DrvGetDirectDrawInfo)},
    {INDEX_DrvEnableDirectDraw, Fn(&DrvEnableDirectDraw)},
    {INDEX_DrvDisableDirectDraw, Fn(&DrvDisableDirectDraw)},
};
// Stops the build when a row is added or lost; it does not notice a wrong order or pairing.
static_assert(sizeof(gHooks) / sizeof(gHooks[0]) == 34);

// Locked in memory once, so a crash dump always shows which build ran.
char gBanner[142] =
    "****************************************************************\n"
    "* HLX display driver, build 1020                               *\n"
    "***********";

}  // namespace
}  // namespace hlxq

using namespace hlxq;

// Checks the engine's interface version and hands over the hook table.
extern "C" __attribute__((visibility("default"))) int32_t DrvEnableDriver(uint32_t engineVersion, uint32_t cj,
                                                                          DRVENABLEDATA* pded) {
    if (!pded) return FALSE;
    // Echoes the engine's own version back instead of a fixed one. Here and below, an output field
    // is written only when cj reaches that field's threshold.
    if (cj >= kEnableDataVersionBytes) pded->iDriverVersion = engineVersion;
    uint32_t version = pded->iDriverVersion;
    // Versions newer than 5.01 also take this level, while the older level needs an exact match,
    // so a value between the two is refused.
    if (version >= DDI_DRIVER_VERSION_NT5_01) {
        Globals().driverLevel = 0x510;
    } else if (version == DDI_DRIVER_VERSION_NT5) {
        Globals().driverLevel = 0x500;
    } else {
        // Refuses before the RQM library is touched or the table is handed out.
        return FALSE;
    }
    rqm::RqmSetDdiLevel(Globals().driverLevel);
    BindRqmServices();
    // The engine uses the table after this call returns, which works because gHooks has static
    // storage.
    if (cj >= kEnableDataTableBytes) pded->pdrvfn = gHooks;
    if (cj >= kEnableDataCountBytes) pded->c = sizeof(gHooks) / sizeof(gHooks[0]);
    if (!Globals().bannerSecured) {
        // Set before the lock is tried and its result is not examined, so a failed lock neither
        // stops the load nor is retried.
        Globals().bannerSecured = true;
        EngSecureMem(gBanner, sizeof(gBanner));
    }
    return TRUE;
}
