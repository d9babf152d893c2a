// The third chip generation: context layout sizes, first initialisation
// stage, and the all-state invalidation every generation uses.
#pragma once

#include <cstddef>

struct GLContext;

size_t gen3ContextSize();
size_t gen3AuxRecordSize();
void gen3InitContext(GLContext* context);
// Marks every validation group dirty (each proc listed once), sets the full
// transform and revalidation words and leaves beginState at 2.
void gen3InvalidateAllState(GLContext* context);
