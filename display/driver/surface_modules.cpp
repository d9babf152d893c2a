// The module table. Modules without surface state start with bNoInit; the
// blend, gradient and stretch modules pick their routines by chip family
// (a family without them fails the surface enable). The two path modules
// (strokes and lines) plug their start and power hooks into their rows.
#include "display/driver/surface_modules.h"

#include "display/driver/alpha.h"
#include "display/driver/gradient.h"
#include "display/driver/host_transfer.h"
#include "display/driver/offscreen.h"
#include "display/driver/stretch.h"
#include "display/driver/overlay.h"
#include "display/driver/stroke.h"

namespace hlxq {

namespace {

// The terminations, in their own order; an empty one has nothing to undo
// until its module keeps surface state.
struct StopRow {
    const char* name;
    void (*stop)(PDEV* pdev);
};

constexpr SurfaceModule kModules[] = {
    {"host-transfer scratch", bCreateScratchBitmaps, nullptr},
    {"device-bitmap format 1", bNoInit, nullptr},
    {"device-bitmap format 2", bNoInit, nullptr},
    {"device-bitmap format 3", bNoInit, nullptr},
    {"device-bitmap format 4", bNoInit, nullptr},
    {"device-bitmap format 5", bNoInit, nullptr},
    {"device-bitmap format 6", bNoInit, nullptr},
    {"strokes", bInitStroke, bStrokePower},
    {"lines", bInitLine, bLinePower},
    {"alpha-blend scratch", bInitBlendRoutines, nullptr},
    {"gradient", bInitGradient, nullptr},
    {"device bitmaps", bNoInit, nullptr},
    {"stretch", bInitStretch, nullptr},
};

constexpr StopRow kStops[] = {
    // The overlay's blocks come from the bitmap heap, which goes next.
    {"client overlay", vDestroyOverlay},
    {"gradient", vTermGradient},
    {"alpha-blend scratch", vTermBlendRoutines},
    {"stretch", vTermStretch},
    {"host-transfer scratch", vDeleteScratchBitmaps},
};

}  // namespace

SurfaceModuleTable SurfaceModules() { return {kModules, sizeof kModules / sizeof kModules[0]}; }

bool bStartModules(PDEV* pdev, SurfaceModuleTable table) {
    for (size_t i = 0; i < table.count; ++i)
        if (!table.rows[i].start(pdev)) return false;
    return true;
}

bool bPowerModules(PDEV* pdev, SurfaceModuleTable table, uint32_t mode) {
    bool ok = true;
    for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].power) ok = table.rows[i].power(pdev, mode) && ok;
    return ok;
}

bool bEnableSurfaceModules(PDEV* pdev) { return bStartModules(pdev, SurfaceModules()); }

void vDisableSurfaceModules(PDEV* pdev) {
    for (const StopRow& s : kStops)
        if (s.stop) s.stop(pdev);
}

bool bResumeSurfaceModules(PDEV* pdev, uint32_t mode) { return bPowerModules(pdev, SurfaceModules(), mode); }

}  // namespace hlxq
