/*
 * Turns a waffle attribute list into a request record, refuses what the driver's contexts cannot
 * give, and picks a pixel format for the rest. ParseConfigAttributes comes first, since it fills
 * the ConfigRequest that RefuseBeyondContexts and ChooseFormat read; ParseGlVersion reads a
 * version pair of the kind the refusal compares against. Failures come back as values, either a
 * verdict with a code and message or a zero index with a reason, and no state is kept between
 * calls.
 */
#include "tools/waffle/config_choice.h"

#include <waffle.h>

#include <cstdlib>

namespace {

// Building a std::string from a null pointer is undefined, so a key without a name is reported as
// plain "attribute".
ConfigVerdict Bad(int32_t key, const std::string& why) {
    ConfigVerdict v;
    v.code = WAFFLE_ERROR_BAD_ATTRIBUTE;
    v.message = std::string(waffle_enum_to_string(key) ? waffle_enum_to_string(key) : "attribute") + ": " + why;
    return v;
}

ConfigVerdict Unsupported(const std::string& why) {
    ConfigVerdict v;
    v.code = WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM;
    v.message = why;
    return v;
}

enum class Kind : uint8_t { Api, Version, Profile, Switch, Size };

struct AttributeRow {
    int32_t key;
    Kind kind;
    // A pointer to member lets one loop store any row's value; it works because these request
    // fields all have the type int32_t.
    int32_t ConfigRequest::*field;
};

// Key first; the boolean context flags are read separately into bools.
constexpr AttributeRow kAttributes[] = {
    {WAFFLE_CONTEXT_API, Kind::Api, &ConfigRequest::api},
    {WAFFLE_CONTEXT_MAJOR_VERSION, Kind::Version, &ConfigRequest::major},
    {WAFFLE_CONTEXT_MINOR_VERSION, Kind::Version, &ConfigRequest::minor},
    {WAFFLE_CONTEXT_PROFILE, Kind::Profile, &ConfigRequest::profile},
    {WAFFLE_RED_SIZE, Kind::Size, &ConfigRequest::red},
    {WAFFLE_GREEN_SIZE, Kind::Size, &ConfigRequest::green},
    {WAFFLE_BLUE_SIZE, Kind::Size, &ConfigRequest::blue},
    {WAFFLE_ALPHA_SIZE, Kind::Size, &ConfigRequest::alpha},
    {WAFFLE_DEPTH_SIZE, Kind::Size, &ConfigRequest::depth},
    {WAFFLE_STENCIL_SIZE, Kind::Size, &ConfigRequest::stencil},
    {WAFFLE_SAMPLE_BUFFERS, Kind::Switch, &ConfigRequest::sampleBuffers},
    {WAFFLE_SAMPLES, Kind::Size, &ConfigRequest::samples},
    {WAFFLE_DOUBLE_BUFFERED, Kind::Switch, &ConfigRequest::doubleBuffered},
    {WAFFLE_ACCUM_BUFFER, Kind::Switch, &ConfigRequest::accum},
};

// WAFFLE_DONT_CARE is -1, so a size of -1 passes while -4 fails, and a version accepts neither.
// Whether the driver reaches the version is left to RefuseBeyondContexts.
bool ValueFits(Kind kind, int32_t value) {
    switch (kind) {
    case Kind::Api:
        return value == WAFFLE_CONTEXT_OPENGL || value == WAFFLE_CONTEXT_OPENGL_ES1 ||
               value == WAFFLE_CONTEXT_OPENGL_ES2 || value == WAFFLE_CONTEXT_OPENGL_ES3;
    case Kind::Version: return value >= 0;
    case Kind::Profile:
        return value == WAFFLE_NONE || value == WAFFLE_CONTEXT_CORE_PROFILE ||
               value == WAFFLE_CONTEXT_COMPATIBILITY_PROFILE;
    case Kind::Switch: return value == 0 || value == 1 || value == WAFFLE_DONT_CARE;
    case Kind::Size: return value >= 0 || value == WAFFLE_DONT_CARE;
    }
    return false;
}

// The context flags are plain switches; DONT_CARE reads as off.
bool ReadFlag(int32_t key, int32_t value, ConfigRequest* request) {
    bool* flag = key == WAFFLE_CONTEXT_FORWARD_COMPATIBLE ? &request->forwardCompatible
                 : key == WAFFLE_CONTEXT_DEBUG            ? &request->debug
                 : key == WAFFLE_CONTEXT_ROBUST_ACCESS    ? &request->robust
                                                          : nullptr;
    if (!flag) return false;
    *flag = value == 1;
    return true;
}

bool AtLeast(int32_t asked, int have) { return asked == WAFFLE_DONT_CARE || have >= asked; }

// The colour bits of the components the request names with a size above
// zero: EGL's first sort key, deepest first, which the surfaceless platform
// promises its callers.
int AskedColourBits(const ConfigRequest& r, const PixelFormatDescriptor& f) {
    // With red, green and blue asked at 1, a 5-6-5 format counts 16 and an 8-8-8-8 format counts
    // 24, as its alpha was not asked for.
    auto counted = [](int32_t asked, int have) { return asked != WAFFLE_DONT_CARE && asked > 0 ? have : 0; };
    return counted(r.red, f.cRedBits) + counted(r.green, f.cGreenBits) + counted(r.blue, f.cBlueBits) +
           counted(r.alpha, f.cAlphaBits);
}

}  // namespace

// The request is reset first, so fields the list leaves out hold their defaults. After a failure
// it may be partly filled, so use it only when the code is 0. A null list acts as an empty one and
// fails for the missing API.
ConfigVerdict ParseConfigAttributes(const int32_t* list, ConfigRequest* request) {
    *request = ConfigRequest{};
    bool apiGiven = false;
    // Steps by key and value, testing just the key slot for the end, so a profile value of
    // WAFFLE_NONE does not cut the list short.
    for (const int32_t* a = list; a && a[0] != WAFFLE_NONE; a += 2) {
        const int32_t key = a[0], value = a[1];
        if (key == WAFFLE_CONTEXT_FORWARD_COMPATIBLE || key == WAFFLE_CONTEXT_DEBUG ||
            key == WAFFLE_CONTEXT_ROBUST_ACCESS) {
            if (!ValueFits(Kind::Switch, value)) return Bad(key, "not a boolean");
            ReadFlag(key, value, request);
            continue;
        }
        const AttributeRow* row = nullptr;
        for (const AttributeRow& r : kAttributes)
            if (r.key == key) row = &r;
        if (!row) return Bad(key, "not a config attribute");
        if (!ValueFits(row->kind, value)) return Bad(key, "value " + std::to_string(value) + " is out of range");
        request->*(row->field) = value;
        apiGiven |= key == WAFFLE_CONTEXT_API;
    }
    if (!apiGiven) return Bad(WAFFLE_CONTEXT_API, "missing");
    // This waits until the loop is done because the version may follow the flag in the list. With
    // no version given, major stays 1 and the flag is refused.
    if (request->forwardCompatible && request->api == WAFFLE_CONTEXT_OPENGL && request->major < 3)
        return Bad(WAFFLE_CONTEXT_FORWARD_COMPATIBLE, "needs OpenGL 3.0 or later");
    return {};
}

ConfigVerdict RefuseBeyondContexts(const ConfigRequest& r, int driverMajor, int driverMinor) {
    // OpenGL ES goes first because its version numbers cannot be compared with a desktop
    // GL_VERSION.
    if (r.api != WAFFLE_CONTEXT_OPENGL) return Unsupported("the workstation's driver offers no OpenGL ES context");
    // The minor number counts only when the majors are equal: against a 1.3 driver, 1.4 and 2.0
    // are refused and 1.0 passes.
    if (r.major > driverMajor || (r.major == driverMajor && r.minor > driverMinor))
        return Unsupported("OpenGL " + std::to_string(r.major) + "." + std::to_string(r.minor) +
                           " is above the driver's GL_VERSION " + std::to_string(driverMajor) + "." +
                           std::to_string(driverMinor));
    if (r.profile == WAFFLE_CONTEXT_CORE_PROFILE) return Unsupported("the driver offers no core profile");
    if (r.forwardCompatible) return Unsupported("the driver offers no forward-compatible context");
    if (r.debug) return Unsupported("the driver offers no debug context");
    if (r.robust) return Unsupported("the driver offers no robust-access context");
    return {};
}

// One pass over the formats keeps the best candidate so far. The reason is written only when the
// result is 0.
int ChooseFormat(const PixelFormatDescriptor* formats, int count, const ConfigRequest& r, std::string* why) {
    // Every format the driver describes has one sample per pixel.
    if (r.sampleBuffers == 1 || (r.samples != WAFFLE_DONT_CARE && r.samples > 0)) {
        *why = "no pixel format of the driver has sample buffers (" + std::to_string(r.samples) + " samples asked)";
        return 0;
    }
    int best = 0, bestColour = 0;
    bool bestHasExtra = true;
    for (int i = 0; i < count; ++i) {
        const PixelFormatDescriptor& f = formats[i];
        const uint32_t needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
        if ((f.dwFlags & needed) != needed || f.iPixelType != PFD_TYPE_RGBA || f.iLayerType != 0) continue;
        const int doubled = (f.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0;
        if (r.doubleBuffered != WAFFLE_DONT_CARE && r.doubleBuffered != doubled) continue;
        if (!AtLeast(r.red, f.cRedBits) || !AtLeast(r.green, f.cGreenBits) || !AtLeast(r.blue, f.cBlueBits) ||
            !AtLeast(r.alpha, f.cAlphaBits) || !AtLeast(r.depth, f.cDepthBits) || !AtLeast(r.stencil, f.cStencilBits))
            continue;
        if (r.accum == 1 && f.cAccumBits == 0) continue;
        const bool extra = r.accum != 1 && f.cAccumBits != 0;
        const int colour = AskedColourBits(r, f);
        // Full ties stay with the earlier format. Given equal colour, a format without
        // accumulation replaces one with it, and a later format without it changes nothing.
        if (best == 0 || colour > bestColour || (colour == bestColour && bestHasExtra && !extra)) {
            best = i + 1;
            bestColour = colour;
            bestHasExtra = extra;
        }
    }
    if (best == 0) *why = "none of the driver's " + std::to_string(count) + " pixel formats has the sizes asked for";
    return best;
}

bool ParseGlVersion(const char* text, int* major, int* minor) {
    // strtol would skip leading spaces and accept a sign, so the first character must be a digit
    // before it runs.
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    const long ma = std::strtol(text, &end, 10);
    // end[1] is read only once a dot is found at end, which keeps the read inside the string. "1"
    // stops at its terminator and fails; "1.3.1" gives 1, then 3 up to the second dot.
    if (*end != '.' || end[1] < '0' || end[1] > '9') return false;
    const long mi = std::strtol(end + 1, nullptr, 10);
    *major = static_cast<int>(ma);
    *minor = static_cast<int>(mi);
    return true;
}
