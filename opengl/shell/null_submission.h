// The null-submission service: a context whose `nullSubmission` option is set
// gets a KernelServiceProcs table whose command-buffer procedures never reach
// the GPU, so the driver's own cost can be measured. Blocks come from a pool
// of five real kernel blocks; a submission only hands its block back; waits
// and window operations succeed at once.
#pragma once

#include <cstdint>

struct DeviceRecord;

// The kernel service's busy answer, which the flush retries.
constexpr uint32_t kQsBusy = 256;
// Pool geometry: five blocks of 128 KB each.
constexpr uint32_t kNullPoolSlots = 5;
constexpr uint32_t kNullBlockBytes = 0x20000;

// Replaces the device's command-buffer procedures and fills the device's own
// pool from its existing service context. Installing twice changes nothing.
void icdInstallNullSubmission(DeviceRecord* device);
// True when the device's table is the null-submission one.
bool icdNullSubmissionInstalled(const DeviceRecord* device);
