// What a waffle config asks for, and the workstation's pixel format that
// answers it. Pure functions over plain records, so the rules are tested
// without a machine.
#pragma once

#include <cstdint>
#include <string>

#include "include/gl_icd.h"

// One waffle_config_choose request. Sizes and switches hold -1 for
// WAFFLE_DONT_CARE; a size is a least value.
struct ConfigRequest {
    int32_t api = 0;  // WAFFLE_CONTEXT_OPENGL, ..._ES1, ..._ES2, ..._ES3
    int32_t major = 1, minor = 0;
    int32_t profile = 0;  // WAFFLE_NONE, WAFFLE_CONTEXT_CORE_PROFILE, ..._COMPATIBILITY_PROFILE
    bool forwardCompatible = false, debug = false, robust = false;
    int32_t red = -1, green = -1, blue = -1, alpha = -1, depth = -1, stencil = -1;
    int32_t sampleBuffers = 0, samples = 0;
    int32_t doubleBuffered = 1;
    int32_t accum = 0;
};

// A waffle_error code and its message; code 0 is success.
struct ConfigVerdict {
    int32_t code = 0;
    std::string message;
};

// Reads a WAFFLE_NONE-terminated attribute list as waffle 1.x defines it:
// an unknown key, a value outside its range, a key given twice or no
// WAFFLE_CONTEXT_API is WAFFLE_ERROR_BAD_ATTRIBUTE.
ConfigVerdict ParseConfigAttributes(const int32_t* list, ConfigRequest* request);

// Refuses, with WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, what no context of the
// driver offers: OpenGL ES, a version above the driver's GL_VERSION, the core
// profile, forward-compatible, debug and robust contexts.
ConfigVerdict RefuseBeyondContexts(const ConfigRequest& request, int driverMajor, int driverMinor);

// The 1-based index of the format that answers the request among `count`
// described formats, or 0 (with the reason) when none does. Only
// window-drawable RGBA OpenGL formats of the main plane qualify; double
// buffering must match unless not cared for; every size is a least value.
// Among those, as EGL sorts, the most colour bits over the components asked
// for (with a size above zero) comes first, then a format without the
// accumulation buffer nobody asked for, then the driver's order.
int ChooseFormat(const PixelFormatDescriptor* formats, int count, const ConfigRequest& request, std::string* why);

// "1.3.1 ..." -> 1, 3; false when the text does not start with a version.
bool ParseGlVersion(const char* text, int* major, int* minor);
