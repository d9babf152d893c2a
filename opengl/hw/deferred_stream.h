// The deferred command stream: while a context's depth range is (1, 1) its
// commands go to a side buffer that is appended to the main stream later.
// deferredStreamBytes[0] is the switch the back ends read; [1] is set while
// the side buffer holds words not yet appended.
#pragma once

struct GLContext;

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
