// Every call of the wait-and-probe that frees video memory and finishes
// use, wrapped at link time: each call is logged with what the command
// buffer held at that moment, then runs as shipped.
#pragma once

#include <vector>

struct GLContext;

namespace hlxtest {

struct DrawableProbeCall {
    GLContext* context;
    bool unflushedWords;  // words written since the last flush were still waiting
};

// The calls since the last clear, in order.
std::vector<DrawableProbeCall>& drawableProbes();

}  // namespace hlxtest
