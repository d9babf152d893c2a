#include "opengl/shell/wgl_extensions.h"

#include <cstring>
#include <iterator>

#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "platform/user/gdi.h"

namespace {

enum class WglGate : uint8_t { Always, Gen3, NotNt4 };

struct WglName {
    const char* name;
    WglGate gate;
};

constexpr WglName kWglNames[] = {
    {"WGL_ARB_extensions_string", WglGate::Always}, {"WGL_ARB_make_current_read", WglGate::Always},
    {"WGL_ARB_multisample", WglGate::Gen3},         {"WGL_ARB_pbuffer", WglGate::NotNt4},
    {"WGL_ARB_render_texture", WglGate::NotNt4},    {"WGL_ARB_pixel_format", WglGate::Always},
    {"WGL_EXT_extensions_string", WglGate::Always}, {"WGL_EXT_swap_control", WglGate::Always},
};

// Key: format class of the display driver's answer.
constexpr DesktopFormat kDesktopClasses[] = {
    {0, 0, 0, 0, 0},
    {8, 0, 0, 0, 0},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 0xFF0000, 0xFF00, 0xFF, 0},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
};

}  // namespace

void icdBuildWglExtensionString(GLContext* context) {
    char* out = context->wglExtensionString;
    size_t length = 0;
    out[0] = '\0';
    const int32_t generation = context->drawable ? context->drawable->adapter.generation
                                                 : static_cast<int32_t>(context->generation);
    for (const WglName& n : kWglNames) {
        if (n.gate == WglGate::Gen3 && generation != 3) continue;
        if (n.gate == WglGate::NotNt4 && icdProcess().osClass == 16) continue;
        size_t len = std::strlen(n.name);
        if (length + len + 2 >= kWglExtensionStringBytes) continue;
        std::memcpy(out + length, n.name, len);
        length += len;
        out[length++] = ' ';
        out[length] = '\0';
    }
}

DesktopFormat icdQueryDesktopFormat(HDC dc) {
    uint32_t formatClass = 0;
    // Reading the format from a compatible bitmap comes with the bitmap
    // queries; until then a failed escape tells nothing.
    if (!icdEscDesktopFormatClass(dc, &formatClass)) return DesktopFormat{};
    if (formatClass >= std::size(kDesktopClasses)) return DesktopFormat{};
    return kDesktopClasses[formatClass];
}

const char* icdWglGetExtensionsStringEXT() {
    // A thread without a context (or one from before the load) answers from
    // the no-context record, which has no drawable: the string every
    // adapter offers.
    GLContext* context = gcCurrentContext();
    if (!context) context = icdProcess().noContextRecord;
    if (!context) return nullptr;
    if (!context->wglExtensionString[0]) icdBuildWglExtensionString(context);
    return context->wglExtensionString;
}

const char* icdWglGetExtensionsStringARB(HDC dc) {
    if (GetObjectType(dc) != OBJ_DC) return nullptr;
    return icdWglGetExtensionsStringEXT();
}
