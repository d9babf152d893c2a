// The 2D modules' per-surface start, stop and power hooks, run in one fixed
// order by the surface enable and disable and by the power path.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// Power hooks' modes.
constexpr uint32_t kModulesPowerUp = 1;
constexpr uint32_t kModulesPowerDown = 2;

// `bEnableSurfaceModules`: each module's start in order; false at the first
// failure.
bool bEnableSurfaceModules(PDEV* pdev);
// `vDisableSurfaceModules`: the terminations of the modules that have one.
void vDisableSurfaceModules(PDEV* pdev);
// `bResumeSurfaceModules`: the AND of the two path modules' power hooks.
bool bResumeSurfaceModules(PDEV* pdev, uint32_t mode);

}  // namespace hlxq
