// Making a context current and releasing it, the other context procedures
// the constructor installs, and the finish procedures of the hub.
#pragma once

#include <cstddef>
#include <cstdint>

struct DispatchTable;
struct GLContext;

bool icdMakeCurrent(GLContext* context);
bool icdLoseCurrent(GLContext* context, bool keepCommands);
bool icdShareLists(GLContext* context, GLContext* other);
bool icdRevalidateContext(GLContext* context);
bool icdRevalidateContextQuiet(GLContext* context);
void icdDebugLabel(GLContext* context, const char* label);
// Hands a new table to the system library's callback of the owning record.
void icdSetProcTable(GLContext* context, const DispatchTable* table);

void icdFinish(GLContext* context);
void icdFinishIfNeeded(GLContext* context);
void icdFlushToFront(GLContext* context);
void icdFinishFrontOnly(GLContext* context);
bool icdDrawableChanged(GLContext* context, uint32_t argument);
// Waits for the last submission, then touches the drawable's colour memory.
void icdWaitAndProbeDrawable(GLContext* context);
// Whether the biased viewport lies inside the drawable; a change is validated at once.
void icdUpdateViewportInside(GLContext* context);
// Buffer-access nesting: true when an access was already begun (enter) or
// is still open after this one (leave).
bool icdEnterNesting(GLContext* context);
bool icdLeaveNesting(GLContext* context);
void icdEmitStateAfterFlushHook(GLContext* context);
bool icdDrawableChangedAlt(GLContext* context, uint32_t argument);

constexpr const char* kVendorString = "KVL Systems Inc.";
// "1.<m>.<build>": m from the feature flags (0x200 → 1, 0x400 → 2, else 3),
// build the last component of the driver file's version over "0000".
void icdBuildVersionString(uint32_t featureFlags, const char* fileVersion, char* out, size_t outBytes);
// The driver module's FileVersion text, empty when it has none.
void icdDriverFileVersion(char* out, size_t outBytes);
