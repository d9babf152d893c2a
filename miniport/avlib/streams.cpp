// Capture streams: not built yet; nothing starts.
#include "miniport/avlib/streams.h"

#include "miniport/avlib/context.h"

uint32_t AvStartStreams(AVLibContext*) { return kAvNotStarted; }
