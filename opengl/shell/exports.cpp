// The driver's own exports besides the Drv* entry points.
#include "opengl/shell/attach.h"
#include "opengl/shell/kernel_service.h"
#include "opengl/shell/options.h"

#define ICD_EXPORT extern "C" __attribute__((visibility("default")))

ICD_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void* reserved) { return icdDllMain(module, reason, reserved); }

// Option default after the per-board adjustment; 0 for an unknown name.
ICD_EXPORT DWORD kvlQD(const char* name, DWORD* out) { return icdKvlQD(name, out); }

// Default text of a private string option; 0 for an unknown name.
ICD_EXPORT DWORD kvlQDS(const char* name, char* out) { return icdKvlQDS(name, out); }

ICD_EXPORT DWORD kvlPPHSN() { return 1; }

ICD_EXPORT DWORD kvlPS(DWORD argument) { return icdKvlPS(argument); }
