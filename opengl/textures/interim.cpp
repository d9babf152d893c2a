// The pixel paths until they exist: no rasteriser takes a bitmap, no
// reader of the framebuffer fills client memory, no window class asks for
// the Gen1 depth answer. glReadPixels keeps the rules every GL entry keeps
// and the argument checks the pixel paths make before any work, and then
// leaves the client's memory as it was.
#include "opengl/textures/textures.h"

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

namespace {

// What a read format needs of the context's pixel format.
enum class FormatNeeds : uint8_t { Nothing, IndexMode, StencilBuffer, DepthBuffer };
struct ReadFormat {
    GLenum format;
    FormatNeeds needs;
};
constexpr ReadFormat kReadFormats[] = {
    {0x1900, FormatNeeds::IndexMode},      // GL_COLOR_INDEX
    {0x1901, FormatNeeds::StencilBuffer},  // GL_STENCIL_INDEX
    {0x1902, FormatNeeds::DepthBuffer},    // GL_DEPTH_COMPONENT
    {0x1903, FormatNeeds::Nothing},        // GL_RED
    {0x1904, FormatNeeds::Nothing},        // GL_GREEN
    {0x1905, FormatNeeds::Nothing},        // GL_BLUE
    {0x1906, FormatNeeds::Nothing},        // GL_ALPHA
    {0x1907, FormatNeeds::Nothing},        // GL_RGB
    {0x1908, FormatNeeds::Nothing},        // GL_RGBA
    {0x1909, FormatNeeds::Nothing},        // GL_LUMINANCE
    {0x190A, FormatNeeds::Nothing},        // GL_LUMINANCE_ALPHA
    {0x8000, FormatNeeds::Nothing},        // GL_ABGR_EXT
    {0x80E0, FormatNeeds::Nothing},        // GL_BGR
    {0x80E1, FormatNeeds::Nothing},        // GL_BGRA
};

// Which formats a read type packs.
enum class TypeFormats : uint8_t { Any, Index, Rgb, Rgba };
struct ReadType {
    GLenum type;
    TypeFormats formats;
};
constexpr ReadType kReadTypes[] = {
    {0x1A00, TypeFormats::Index},  // GL_BITMAP
    {0x1400, TypeFormats::Any},    // GL_BYTE
    {0x1401, TypeFormats::Any},    // GL_UNSIGNED_BYTE
    {0x1402, TypeFormats::Any},    // GL_SHORT
    {0x1403, TypeFormats::Any},    // GL_UNSIGNED_SHORT
    {0x1404, TypeFormats::Any},    // GL_INT
    {0x1405, TypeFormats::Any},    // GL_UNSIGNED_INT
    {0x1406, TypeFormats::Any},    // GL_FLOAT
    {0x8032, TypeFormats::Rgb},    // GL_UNSIGNED_BYTE_3_3_2
    {0x8362, TypeFormats::Rgb},    // GL_UNSIGNED_BYTE_2_3_3_REV
    {0x8363, TypeFormats::Rgb},    // GL_UNSIGNED_SHORT_5_6_5
    {0x8364, TypeFormats::Rgb},    // GL_UNSIGNED_SHORT_5_6_5_REV
    {0x8033, TypeFormats::Rgba},   // GL_UNSIGNED_SHORT_4_4_4_4
    {0x8034, TypeFormats::Rgba},   // GL_UNSIGNED_SHORT_5_5_5_1
    {0x8035, TypeFormats::Rgba},   // GL_UNSIGNED_INT_8_8_8_8
    {0x8036, TypeFormats::Rgba},   // GL_UNSIGNED_INT_10_10_10_2
    {0x8365, TypeFormats::Rgba},   // GL_UNSIGNED_SHORT_4_4_4_4_REV
    {0x8366, TypeFormats::Rgba},   // GL_UNSIGNED_SHORT_1_5_5_5_REV
    {0x8367, TypeFormats::Rgba},   // GL_UNSIGNED_INT_8_8_8_8_REV
    {0x8368, TypeFormats::Rgba},   // GL_UNSIGNED_INT_2_10_10_10_REV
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

bool Packs(TypeFormats formats, GLenum format) {
    switch (formats) {
    case TypeFormats::Index: return format == 0x1900 || format == 0x1901;
    case TypeFormats::Rgb: return format == 0x1907 || format == 0x80E0;
    case TypeFormats::Rgba: return format == 0x1908 || format == 0x8000 || format == 0x80E1;
    default: return true;
    }
}

// The first error of the checks, in the order they are made, or 0.
GLenum ReadPixelsError(const GLContext* c, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    if (width < 0 || height < 0) return kGlInvalidValue;
    const ReadFormat* f = nullptr;
    for (const ReadFormat& r : kReadFormats)
        if (r.format == format) f = &r;
    if (!f) return kGlInvalidEnum;
    if (!HasWhatItNeeds(c, f->needs)) return kGlInvalidOperation;
    const ReadType* t = nullptr;
    for (const ReadType& r : kReadTypes)
        if (r.type == type) t = &r;
    if (!t) return kGlInvalidEnum;
    return Packs(t->formats, format) ? 0 : kGlInvalidOperation;
}

void ReadPixels(GLint, GLint, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid*) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (const GLenum error = ReadPixelsError(c, width, height, format, type)) gcSetError(error);
}

}  // namespace

void pixBitmap(GLContext*, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) {}

bool pixMatchActiveWindowClass(GLContext*) { return false; }

void pixFillPixelDispatch(DispatchTable& table) {
    table.cells[kSlot_ReadPixels] = reinterpret_cast<DispatchProc>(&ReadPixels);
}
