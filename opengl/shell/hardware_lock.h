// The hardware lock of the shared ring, as the submission path calls it.
// The direct ring and its lock are not built yet: the shipped drain
// (shell/interim.cpp) is the path of a client without registered shared
// areas, the kernel's flush of its queues.
#pragma once

#include <cstdint>

struct DeviceRecord;

// Waits until the hardware has consumed the client's work (the drain);
// returns the last status.
uint32_t icdReleaseHardwareLock(DeviceRecord* device);
