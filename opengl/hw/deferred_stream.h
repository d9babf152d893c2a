// The deferred command stream: while a context's depth range is (1, 1) its
// commands go to a side buffer that is appended to the main stream later,
// so geometry at the far plane reaches the chip after the rest of the scene.
// deferredStreamBytes[0] is set while commands go to the side buffer; [1]
// while the side buffer holds words not yet appended.
#pragma once

#include <cstdint>

#include "opengl/hw/dma_buffer.h"

struct GLContext;

// The words of the stream that is not being written (the main stream while
// capturing, the side buffer afterwards), and the DMA buffer a generation's
// begin hook set aside.
struct DeferredStreamWords {
    uint32_t* start;
    uint32_t* cursor;
    uint32_t* end;
    uint32_t* batchStart;
    uint32_t freeSpace;
    DmaBufferRecord setAsideDma;
};

// Side buffer size: the command buffer's, 32-byte aligned, with room behind
// its end for what writers put past the end before they test it.
constexpr uint32_t kDeferredSideBytes = 65536;
constexpr uint32_t kDeferredSideAlign = 32;

// Redirects the command stream into the side buffer (no-op when already).
void hwBeginDeferredStream(GLContext* context);
// Returns to the main stream and leaves the side buffer pending (no-op when
// the stream is not redirected).
void hwEndDeferredStream(GLContext* context);
// Appends the pending side-buffer words to the main stream.
void hwFlushDeferredStream(GLContext* context);
// Ends an active redirection and appends what it held (before the CPU
// writes memory the pending words may still read); otherwise nothing.
void hwFinishDeferredStream(GLContext* context);
// Gives back the side buffer and forgets any pending words: the context
// lets go of its command buffer.
void hwFreeDeferredStream(GLContext* context);
// Called by the command-buffer flush before it submits: the captured words
// go into this submission (their vertex data and patched words live only as
// long as the main buffer's), ending a capture first. Answers whether a
// capture was running, to be started again by hwResumeDeferredStream once
// the flush has its new block.
bool hwDeferredStreamBeforeFlush(GLContext* context);
void hwResumeDeferredStream(GLContext* context, bool wasCapturing);
