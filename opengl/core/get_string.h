// glGetString and the context's implementation and extension strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// The generic glGetString (slot 275).
const GLubyte* gcGetString(GLenum name);

// What the extension gates look at.
struct ExtensionInputs {
    uint32_t generation;      // chip generation of the drawable, 1-4
    uint32_t maxTextureUnits;
    uint32_t optMultitexture, optPointParameters, optTextureCompression, optFragmentProgram;
    uint32_t optCurvexMode;
    bool floatTexturesSupported;
    bool shortString;         // names 19-77 left out as a block
};

constexpr size_t kExtensionStringBytes = 2048;
// Writes the extension names whose gates hold, each followed by one space,
// into `out` (kExtensionStringBytes); a name that would not fit is skipped.
void gcBuildExtensionString(const ExtensionInputs& in, char* out);

// Cuts a string that is longer than `cap` at the last whole name and marks
// the cut with " ..." when it fits.
void gcCapExtensionString(char* text, size_t cap);

// The placeholder strings of a context before the back end names itself.
void gcWritePlaceholderStrings(GLContext* context);
