// What a context's geometry path starts with: the stacks, clip planes and
// raster vertex made with the generic state, and the procedures the first
// make-current installs (normalisation, matrix-procedure pickers by CPU, the
// vertex-transform re-pick, the scissor box, raster position, array and
// stipple procedures, index rebasing by CPU).
#pragma once

struct GLContext;

// Allocations of the matrix stacks and clip planes (context creation); false
// when any failed (the caller frees what was made).
bool gcCreateGeometryState(GLContext* context);
// Defaults of matrices, depth range and raster vertex (state initialisation).
void gcInitGeometryState(GLContext* context);
// Frees what gcCreateGeometryState made; safe on a partial state.
void gcFreeGeometryState(GLContext* context);

// Fills the hub's procedure words of BackendProcs and the raster stages
// (first make-current); a generation may replace them afterwards.
void gcInstallHubDefaults(GLContext* context);
