// The module table. Modules without surface state start with bNoInit; the
// blend, gradient and stretch modules draw through the engine until they
// are built, so their starts are bNoInit too and they have no termination.
// The two path modules (strokes and lines) plug their start and power hooks
// into their rows.
#include "display/driver/surface_modules.h"

#include "display/driver/host_transfer.h"
#include "display/driver/offscreen.h"
#include "display/driver/stroke.h"

namespace hlxq {

namespace {

struct ModuleRow {
    const char* name;
    bool (*start)(PDEV* pdev);
    void (*stop)(PDEV* pdev);                 // null: nothing to undo
    bool (*power)(PDEV* pdev, uint32_t mode);  // null: not a path module
};


constexpr ModuleRow kModules[] = {
    {"host-transfer scratch", bCreateScratchBitmaps, vDeleteScratchBitmaps, nullptr},
    {"device-bitmap format 1", bNoInit, nullptr, nullptr},
    {"device-bitmap format 2", bNoInit, nullptr, nullptr},
    {"device-bitmap format 3", bNoInit, nullptr, nullptr},
    {"device-bitmap format 4", bNoInit, nullptr, nullptr},
    {"device-bitmap format 5", bNoInit, nullptr, nullptr},
    {"device-bitmap format 6", bNoInit, nullptr, nullptr},
    {"strokes", bInitStroke, nullptr, bStrokePower},
    {"lines", bInitLine, nullptr, bLinePower},
    {"alpha-blend scratch", bNoInit, nullptr, nullptr},
    {"gradient", bNoInit, nullptr, nullptr},
    {"device bitmaps", bNoInit, nullptr, nullptr},
    {"stretch", bNoInit, nullptr, nullptr},
};

}  // namespace

bool bEnableSurfaceModules(PDEV* pdev) {
    for (const ModuleRow& m : kModules)
        if (!m.start(pdev)) return false;
    return true;
}

void vDisableSurfaceModules(PDEV* pdev) {
    for (const ModuleRow& m : kModules)
        if (m.stop) m.stop(pdev);
}

bool bResumeSurfaceModules(PDEV* pdev, uint32_t mode) {
    bool ok = true;
    for (const ModuleRow& m : kModules)
        if (m.power) ok = m.power(pdev, mode) && ok;
    return ok;
}

}  // namespace hlxq
