// What the array draws ask of the first generation's render-path
// selection: the array sources of the current client arrays.
#pragma once

struct GLContext;

// Links the client-array records the array emitter uploads, with their
// layout words, and sets the array path's vertex-format word, vertex size
// and fast-path flag.
void gen1SetupArraySources(GLContext* context);
