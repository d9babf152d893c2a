// Private request channel: not built yet; every request is refused.
#include "miniport/avlib/private_request.h"

#include "miniport/avlib/context.h"

uint32_t AvStartLoopback(AVLibContext*) { return kAvNotStarted; }
int32_t AVLibPrivateRequest(void*, uint32_t, VIDEO_REQUEST_PACKET*) { return -1; }
