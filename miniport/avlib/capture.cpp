// Capture transfers: not built yet; nothing starts.
#include "miniport/avlib/capture.h"

#include "include/avlib.h"
#include "miniport/avlib/context.h"

uint32_t AvStartCapture(AVLibContext*) { return kAvNotStarted; }
void AvCaptureBuildCopyBuffers(AVLibContext*) {}

// The transport is not built yet: every operation fails.
uint32_t AVLibDxGetIrqInfo(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxEnableIrq(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxSkipNextField(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxBobNextField(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxSetState(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxLock(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxFlipOverlay(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxFlipVideoPort(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxGetPolarity(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxGetCurrentAutoflip(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxGetPreviousAutoflip(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxTransfer(void*, void*, void*) { return avlib::kDxFailure; }
uint32_t AVLibDxGetTransferStatus(void*, void*, void*) { return avlib::kDxFailure; }
