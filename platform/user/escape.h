// ExtEscape routing. Each display device may have one escape service (the
// graphics-engine stand-in with its display driver, or a test's recording
// fake); ExtEscape on a DC of that device calls it on the calling thread.
//
// ExtEscape answers 0 without calling any service when the DC is a memory DC,
// when the device has no service (QUERYESCSUPPORT included), when a size is
// negative, or when the DC has gone stale (its device's DCs were invalidated,
// as after a mode change); the caller then makes itself a new DC.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace platform {

struct EscapeService {
    // The display driver's answer to one escape. Must not throw.
    virtual int escape(uint32_t displayIndex, HDC dc, int code, int inputSize, const void* input,
                       int outputSize, void* output) = 0;
    virtual ~EscapeService() = default;
};

// Installs (or with nullptr removes) the service of a display. The service
// must outlive any ExtEscape call that may still be running on it.
void SetEscapeService(uint32_t displayIndex, EscapeService* service);
EscapeService* GetEscapeService(uint32_t displayIndex);

// Makes every existing DC on the display stale (memory DCs are not affected).
void InvalidateDisplayDCs(uint32_t displayIndex);
// True for a live DC that has gone stale.
bool IsDCStale(HDC dc);

}  // namespace platform
