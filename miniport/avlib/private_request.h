// AVLib's private request channel (IOCTL 0x23212C) and its loop-back capture.
#pragma once

#include <cstdint>

#include "include/avlib.h"
#include "platform/videoport/videoport.h"

struct AVLibContext;

struct AvPrivateState {
    uint32_t loopbackRunning;
    uint32_t loopbackPrepared;
    avlib::DmaRequest loopback;  // prepared at start; each submit refreshes its buffer
};

// Prepares the loop-back request (always started).
uint32_t AvStartLoopback(AVLibContext* ctx);
// Submits the loop-back request; on acceptance marks it running. True when accepted.
bool AVLibLoopbackStart(AVLibContext* ctx);
// AVLibPrivateRequest (declared in avlib.h) lives here.
