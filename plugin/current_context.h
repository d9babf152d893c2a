// Which thread each window's context is current on, as far as the plug-in
// made it so, and the contexts of destroyed windows that were still current
// on another thread when their window went. A context current on another
// thread cannot be deleted (the driver refuses, and the context would be
// lost for good); it is deleted once that thread has let go of it, at its
// next call that makes a context current or releases one.
#pragma once

#include "platform/core/types.h"

// wglMakeCurrent(dc, context) on the calling thread, remembered; then the
// contexts waiting for this thread to let go are deleted.
bool MakeContextCurrent(HDC dc, HGLRC context);
// No context current on the calling thread; then, as above.
void ReleaseCurrentContext();
// Deletes `context` of a window being destroyed: at once when it is current
// on no other thread (released first when current on this one), else once
// that thread has let go of it.
void DeleteWindowContext(HGLRC context);
