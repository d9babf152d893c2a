// Mappings into simulated processes: a process gets its own view of the
// board's frame buffer, of AGP pages or of a kernel buffer, at an address that
// differs from the kernel's. The view belongs to that process; it ends at
// unmap or when the process ends. Register apertures are not memory: a
// process's register "view" is the aperture address itself, which only the
// register accessors decode.
#pragma once

#include "platform/videoport/videoport.h"

namespace platform::vport {

// The process a mapping request names: the current-process value, a process
// handle of the caller, or (as the display driver names processes) a live
// process id. 0 when it names none.
uint32_t ProcessOfHandle(HANDLE process);

// Maps [host, host+length) into `pid`. `host` is a kernel address of
// shareable memory or of a register aperture. 0 or ERROR_INVALID_PARAMETER.
VP_STATUS MapToProcess(uint32_t pid, void* host, uint32_t length, void** user);
// Ends a mapping of `pid` at `user`; ERROR_INVALID_PARAMETER when `pid` holds
// no mapping there (another process's mapping is left alone).
VP_STATUS UnmapFromProcess(uint32_t pid, void* user);
// Mappings a process holds (registers and memory).
size_t ProcessMapCount(uint32_t pid);

}  // namespace platform::vport
