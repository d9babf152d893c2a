// DMA engine: not built yet; nothing starts.
#include "miniport/avlib/dma.h"

#include "miniport/avlib/context.h"

uint32_t AvStartDma(AVLibContext*) { return kAvNotStarted; }
void AvDmaBuildLayouts(AVLibContext*) {}
