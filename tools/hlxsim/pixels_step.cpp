// The pixel paths: with the OpenGL driver's fast paths off, an application
// draws the scene of pixels_scene.h (glDrawPixels at zoom 2, glBitmap text,
// glCopyPixels, a blended quad, a DXT1-compressed texture on a quad, text
// through display lists), reads
// its window back with glReadPixels, swaps, and the picture is written as a
// PNG file.
#include <string>
#include <vector>

#include "platform/core/png_file.h"
#include "platform/opengl32/opengl32.h"
#include "tools/hlxsim/gl_window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/pixels_scene.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

// The application's drawing in its window: the scene, the read-back,
// SwapBuffers.
bool DrawScene(StepContext& ctx, HDC dc, int format, const PixelFormatDescriptor& pfd, std::vector<uint8_t>* rgb) {
    ctx.out << "  window " << pixels::kWidth << " x " << pixels::kHeight << " at (" << pixels::kWindowX << ", "
            << pixels::kWindowY << "), pixel format " << format << ": " << int(pfd.cColorBits)
            << "-bit colour, double-buffered\n";
    const pixels::ListFacts lists = pixels::Draw();
    rgb->assign(static_cast<size_t>(pixels::kWidth) * pixels::kHeight * 3, 0);
    pixels::ReadWindow(hlxref::ExportCalls(), rgb->data());
    if (!SwapScene(ctx, dc)) return false;
    ctx.out << "  drawn: a 64 x 64 RGB image at zoom 2 (glDrawPixels), \"" << pixels::kText
            << "\" in 8 x 13 glyphs (glBitmap),\n"
            << "  that line copied 30 pixels lower (glCopyPixels), a red quad at alpha 0.5 blended\n"
            << "  over the image and the background, a quad textured from a 64 x 64 DXT1 texture;\n"
            << "  \"" << pixels::kListText << "\" twice in cyan through display lists: " << lists.made
            << " lists made (one per glyph,\n"
            << "  by glBitmap, and a line list), glCallLists of the text over the list base, then\n"
            << "  glCallList of the line list, which calls glCallLists itself: " << lists.executed
            << " lists executed;\n"
            << "  the back buffer read with glReadPixels, then SwapBuffers\n";
    return true;
}

}  // namespace

bool RenderPixelsScene(StepContext& ctx, std::vector<uint8_t>* rgb) {
    const GlWindowPlace place{"HlxPixelsScene", "pixels scene", pixels::kWindowX, pixels::kWindowY, pixels::kWidth,
                              pixels::kHeight};
    return RunGlApplication(ctx, "C:\\apps\\pixels.exe", place,
                            [&](HDC dc, int format, const PixelFormatDescriptor& pfd, HGLRC) {
                                return DrawScene(ctx, dc, format, pfd, rgb);
                            });
}

bool PixelsStep(StepContext& ctx) {
    std::vector<uint8_t> rgb;
    if (!RenderPixelsScene(ctx, &rgb)) return false;
    if (!platform::WritePng(ctx.options.pixelsPicturePath, pixels::kWidth, pixels::kHeight, rgb, &ctx.error))
        return false;
    ctx.out << "  written to " << ctx.options.pixelsPicturePath << "\n";
    ctx.out << "  pixels (red, green, blue), window coordinates from the bottom left:\n";
    for (const pixels::Probe& probe : pixels::kProbes)
        ctx.out << "    " << probe.what << " at (" << probe.x << ", " << probe.y << "): "
                << PixelText(rgb, pixels::kWidth, pixels::kHeight, probe.x, probe.y) << "\n";
    ctx.facts.ran.push_back("pixel rectangles, bitmaps, blending and a compressed texture, read back with "
                            "glReadPixels, in " +
                            ctx.options.pixelsPicturePath);
    return true;
}

}  // namespace hlxsim
