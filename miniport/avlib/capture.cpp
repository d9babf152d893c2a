// Capture transfers: not built yet; nothing starts.
#include "miniport/avlib/capture.h"

#include "miniport/avlib/context.h"

uint32_t AvStartCapture(AVLibContext*) { return kAvNotStarted; }
void AvCaptureBuildCopyBuffers(AVLibContext*) {}
