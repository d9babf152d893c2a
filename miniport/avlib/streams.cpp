// Capture streams: not built yet; nothing starts.
#include "miniport/avlib/streams.h"

#include "include/avlib.h"
#include "miniport/avlib/context.h"

uint32_t AvStartStreams(AVLibContext*) { return kAvNotStarted; }
uint32_t AVLibStreamOpen(AVLibContext*, void*) { return avlib::kStatusUnsuccessful; }
uint32_t AVLibStreamControl(AVLibContext*, void*) { return avlib::kStatusUnsuccessful; }
