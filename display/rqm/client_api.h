// The queue server's client side as a whole: the server, client contexts,
// indirect command buffers and the escape decoding.
#pragma once

#include "display/rqm/contexts.h"
#include "display/rqm/indirect_buffers.h"
#include "display/rqm/queue_escape.h"
#include "display/rqm/queue_server.h"
