/*
 * Answers glGetString with pointers to strings the current context holds, or with whatever
 * progProgramErrorString returns for the program error string. The cast changes only the pointer
 * type and copies no text.
 */
#include "opengl/core/get_string.h"

#include "opengl/core/errors.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/glcontext.h"

const GLubyte* gcGetString(GLenum name) {
    GLContext* context = gcCurrentContext();
    // With no current context the caller gets null and no error is raised here.
    if (!context) return nullptr;
    if (context->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    const char* text = nullptr;
    switch (name) {
    case GL_VENDOR: text = context->vendorString; break;
    case GL_RENDERER: text = context->rendererString; break;
    case GL_VERSION: text = context->versionString; break;
    case GL_EXTENSIONS: text = context->extensionString; break;
    case GL_PROGRAM_ERROR_STRING_ARB: text = progProgramErrorString(context); break;
    default:
        gcSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(text);
}
