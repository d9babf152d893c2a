// The 2D modules' per-surface start, stop and power hooks, run in one fixed
// order by the surface enable and disable and by the power path.
#pragma once

#include <cstddef>

#include "display/driver/driver.h"

namespace hlxq {

// Power hooks' modes.
constexpr uint32_t kModulesPowerUp = 1;
constexpr uint32_t kModulesPowerDown = 2;

// One module of the table: its start and, for the two path modules, its
// power hook (null for the others).
struct SurfaceModule {
    const char* name;
    bool (*start)(PDEV* pdev);
    bool (*power)(PDEV* pdev, uint32_t mode);
};
// The module table in start order.
struct SurfaceModuleTable {
    const SurfaceModule* rows;
    size_t count;
};
SurfaceModuleTable SurfaceModules();

// The runners over a table: every start in order, stopping at the first
// that fails; every power hook, the answer the AND of theirs.
bool bStartModules(PDEV* pdev, SurfaceModuleTable table);
bool bPowerModules(PDEV* pdev, SurfaceModuleTable table, uint32_t mode);

// `bEnableSurfaceModules`: each module's start in order; false at the first
// failure.
bool bEnableSurfaceModules(PDEV* pdev);
// `vDisableSurfaceModules`: the terminations of the modules that have one.
void vDisableSurfaceModules(PDEV* pdev);
// `bResumeSurfaceModules`: the AND of the two path modules' power hooks.
bool bResumeSurfaceModules(PDEV* pdev, uint32_t mode);

}  // namespace hlxq
