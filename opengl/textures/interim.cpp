// The pixel paths until they exist: no rasteriser takes a bitmap, no
// reader of the framebuffer fills client memory, no window class asks for
// the Gen1 depth answer. glReadPixels keeps the rules every GL entry keeps
// and the argument checks the pixel paths make before any work, and then
// leaves the client's memory as it was.
#include "opengl/textures/textures.h"

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_state.h"

namespace {

// What a read format needs of the context's pixel format.
enum class FormatNeeds : uint8_t { Nothing, IndexMode, StencilBuffer, DepthBuffer };
struct ReadFormat {
    GLenum format;
    FormatNeeds needs;
};
constexpr ReadFormat kReadFormats[] = {
    {GL_COLOR_INDEX, FormatNeeds::IndexMode},
    {GL_STENCIL_INDEX, FormatNeeds::StencilBuffer},
    {GL_DEPTH_COMPONENT, FormatNeeds::DepthBuffer},
    {GL_RED, FormatNeeds::Nothing},
    {GL_GREEN, FormatNeeds::Nothing},
    {GL_BLUE, FormatNeeds::Nothing},
    {GL_ALPHA, FormatNeeds::Nothing},
    {GL_RGB, FormatNeeds::Nothing},
    {GL_RGBA, FormatNeeds::Nothing},
    {GL_LUMINANCE, FormatNeeds::Nothing},
    {GL_LUMINANCE_ALPHA, FormatNeeds::Nothing},
    {GL_ABGR_EXT, FormatNeeds::Nothing},
    {GL_BGR, FormatNeeds::Nothing},
    {GL_BGRA, FormatNeeds::Nothing},
};

bool HasWhatItNeeds(const GLContext* c, FormatNeeds needs) {
    const PixelFormatRecord& f = c->formatRecord;
    switch (needs) {
    case FormatNeeds::IndexMode: return !f.rgbaMode;
    case FormatNeeds::StencilBuffer: return f.haveStencil != 0;
    case FormatNeeds::DepthBuffer: return f.haveDepth != 0;
    default: return true;
    }
}

// The first error of the checks, in the order they are made, or 0.
GLenum ReadPixelsError(const GLContext* c, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    if (width < 0 || height < 0) return GL_INVALID_VALUE;
    const ReadFormat* f = nullptr;
    for (const ReadFormat& r : kReadFormats)
        if (r.format == format) f = &r;
    if (!f) return GL_INVALID_ENUM;
    if (!HasWhatItNeeds(c, f->needs)) return GL_INVALID_OPERATION;
    const PixelTypePairs pairs = pixTypePairs(type);
    if (pairs == PixelTypePairs::None) return GL_INVALID_ENUM;
    // A bitmap packs colour indexes and stencil values alike.
    if (pairs == PixelTypePairs::ColorIndex)
        return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX ? 0 : GL_INVALID_OPERATION;
    return pixTypeTakesFormat(pairs, format) ? 0 : GL_INVALID_OPERATION;
}

void ReadPixels(GLint, GLint, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid*) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (const GLenum error = ReadPixelsError(c, width, height, format, type)) gcSetError(error);
}

}  // namespace

// No pixel map has a table of its own yet.
void pixInitPixelTransfer(GLContext* context) { pixSetTransferDefaults(context); }
void pixFreePixelMaps(GLContext*) {}

void pixBitmap(GLContext*, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) {}

bool pixMatchActiveWindowClass(GLContext*) { return false; }

void pixFillPixelDispatch(DispatchTable& table) {
    table.cells[kSlot_ReadPixels] = dispCell(&ReadPixels);
}
