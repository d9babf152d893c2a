// A bare GLContext made current on the calling thread, for core tests that
// need no device.
#pragma once

#include <memory>

#include "opengl/shell/glcontext.h"
#include "platform/opengl32/gl_thread.h"

class BareContext {
public:
    BareContext() : storage_(new GLContext{}) {
        previous_ = platform::GlThreadContext();
        platform::SetGlThreadContext(storage_.get());
    }
    ~BareContext() { platform::SetGlThreadContext(previous_); }
    GLContext* operator->() { return storage_.get(); }
    GLContext* get() { return storage_.get(); }

private:
    std::unique_ptr<GLContext> storage_;
    void* previous_;
};
