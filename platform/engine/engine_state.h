// Internal state of the graphics-engine stand-in, shared by its files.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/engine_control.h"

namespace platform::engine::detail {

// Appends one formatted line to the call log.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogIoctl(const IoctlRecord& record);

// The display index behind a miniport handle, or -1.
int DisplayOfHandle(HANDLE device);

// Engine handles: one counter for every kind of engine object.
uint32_t NextHandle();

// Per-display lock that serialises escapes with the hooks.
std::recursive_mutex& DeviceLock(uint32_t index);

// Forgets every surface, palette, semaphore, event and driver object (a new
// bring-up starts clean).
void ResetSurfaces();
void ResetDriverObjects();

}  // namespace platform::engine::detail
