#include "opengl/core/get_string.h"

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

const GLubyte* gcGetString(GLenum name) {
    GLContext* context = gcCurrentContext();
    if (!context) return nullptr;
    if (context->beginState == kBeginInside) {
        gcSetError(kGlInvalidOperation);
        return nullptr;
    }
    const char* text = nullptr;
    switch (name) {
    case kGlVendor: text = context->vendorString; break;
    case kGlRenderer: text = context->rendererString; break;
    case kGlVersion: text = context->versionString; break;
    case kGlExtensions: text = context->extensionString; break;
    default:
        gcSetError(kGlInvalidEnum);
        return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(text);
}
