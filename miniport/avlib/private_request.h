// AVLib's private request channel (IOCTL 0x23212C) and its loop-back capture.
#pragma once

#include <cstdint>

#include "platform/videoport/videoport.h"

struct AVLibContext;

struct AvPrivateState {
    uint32_t loopbackRunning;
};

// Prepares the loop-back request (always started).
uint32_t AvStartLoopback(AVLibContext* ctx);
// AVLibPrivateRequest (declared in avlib.h) lives here.
