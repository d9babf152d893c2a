// The pixel paths of the host pipeline (the fast paths off) on 1024 x 768
// host-memory buffers at 16 and 32 bits per pixel: glDrawPixels (the CPU
// writers, the general path behind a depth test, BGRA, zoom 2, scale and
// bias), glReadPixels (RGBA, BGRA, depth, luminance), glCopyPixels, glBitmap
// text and blended triangles, each beside an independent software OpenGL
// (OSMesa) doing the same in the same run when it is installed; and
// glTexImage2D of a 1024 x 1024 RGBA image into three texel layouts beside a
// memcpy of the same bytes. The run ends with the ratio table
// (bench/ratio_table.h): ours over the reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/host_path_bench.h"
#include "bench/ratio_table.h"

namespace {

using namespace hostbench;

// The rectangle the draws and reads move: half the surface each way.
constexpr int kRectWidth = 512, kRectHeight = 384;

// Built on the first call and kept for the whole run, so later calls cost nothing and each caller
// sees the same bytes. The i * 7 term repeats every 256 bytes; i / 4096 adds one every two rows of
// 2048 bytes, so the rows are not all alike.
const std::vector<GLubyte>& Image() {
    static const std::vector<GLubyte> image = [] {
        std::vector<GLubyte> m(static_cast<size_t>(kRectWidth) * kRectHeight * 4);
        for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<GLubyte>(i * 7 + i / 4096);
        return m;
    }();
    return image;
}

// Valid only after the timing loop, when iterations() is final. One iteration counts 512 * 384 =
// 196608 pixels.
double RectPixels(benchmark::State& state) {
    return static_cast<double>(state.iterations()) * kRectWidth * kRectHeight;
}

// Call it after the loop: pixels is the total over all iterations, and kIsRate divides it by the
// run's time. GL holds an error until it is asked for, so one check here also catches an error
// from an earlier call.
void Report(benchmark::State& state, const hlxref::GlCalls& gl, double pixels) {
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
}

// The values index kDrawFormNames, so both lists must keep the same order.
enum DrawForm { kRgba, kGeneral, kBgra, kZoom2, kScaleBias };
constexpr const char* kDrawFormNames[] = {"rgba", "general", "bgra", "zoom2", "scalebias"};

void DrawPixels(benchmark::State& state, Side side, int bits, DrawForm form) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (form == kGeneral) {
        // Every pixel through the fragment path's depth test, which passes.
        gl.Enable(GL_DEPTH_TEST);
        // GL_ALWAYS keeps the pixel count the same on each pass. With GL_LESS, a second draw at
        // the same depth would be rejected by the depth the first one wrote.
        gl.DepthFunc(GL_ALWAYS);
    }
    if (form == kZoom2) gl.PixelZoom(2, 2);
    if (form == kScaleBias) {
        // Red is halved and green gains a quarter of full range, then clamps: a green of 0.9
        // becomes 1.15 and ends as 1.0.
        gl.PixelTransferf(GL_RED_SCALE, 0.5f);
        gl.PixelTransferf(GL_GREEN_BIAS, 0.25f);
    }
    // Set once, outside the loop, because glDrawPixels leaves the raster position where it was.
    gl.RasterPos2i(0, 0);
    const GLenum format = form == kBgra ? GL_BGRA : GL_RGBA;
    auto draw = [&] {
        gl.DrawPixels(kRectWidth, kRectHeight, format, GL_UNSIGNED_BYTE, Image().data());
        // Without the finish, a side that queues its work would be timed for the queuing alone.
        gl.Finish();
    };
    // One untimed draw, which also builds the static image before the clock starts.
    draw();
    for (auto _ : state) draw();
    // Zoom and transfer values are context state that outlasts this function, so they go back to
    // the GL defaults whichever form ran.
    gl.PixelZoom(1, 1);
    gl.PixelTransferf(GL_RED_SCALE, 1.0f);
    gl.PixelTransferf(GL_GREEN_BIAS, 0.0f);
    // At zoom 2 each source pixel covers 2 x 2 target pixels, so a draw counts 786432 pixels
    // instead of 196608.
    Report(state, gl, RectPixels(state) * (form == kZoom2 ? 4 : 1));
}

enum ReadForm { kReadRgba, kReadBgra, kReadDepth, kReadLuminance };
constexpr const char* kReadFormNames[] = {"rgba", "bgra", "depth", "luminance"};

void ReadPixels(benchmark::State& state, Side side, int bits, ReadForm form) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Sized for the widest forms, four bytes a pixel (RGBA, BGRA and 32-bit depth); luminance
    // fills only the first quarter.
    std::vector<GLubyte> out(static_cast<size_t>(kRectWidth) * kRectHeight * 4);
    // Indexed by ReadForm together with kTypes, so a new form needs an entry in both, in enum
    // order.
    static constexpr GLenum kFormats[] = {GL_RGBA, GL_BGRA, GL_DEPTH_COMPONENT, GL_LUMINANCE};
    static constexpr GLenum kTypes[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_INT, GL_UNSIGNED_BYTE};
    // No finish is needed: glReadPixels returns once the pixels are in client memory.
    auto read = [&] { gl.ReadPixels(0, 0, kRectWidth, kRectHeight, kFormats[form], kTypes[form], out.data()); };
    read();
    for (auto _ : state) {
        read();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, gl, RectPixels(state));
}

void CopyPixels(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    // On a 1024 x 768 surface the target starts at (512, 384), just clear of the source rectangle,
    // so no copy overwrites what the next one reads.
    gl.RasterPos2i(kWidth - kRectWidth, kHeight - kRectHeight);
    auto copy = [&] {
        gl.CopyPixels(0, 0, kRectWidth, kRectHeight, GL_COLOR);
        gl.Finish();
    };
    copy();
    for (auto _ : state) copy();
    Report(state, gl, RectPixels(state));
}

// Lines of 8 x 13 glyphs over the surface, 100 a line.
void BitmapText(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    // Glyph rows are one byte each. With the default alignment of 4, GL would step four bytes a
    // row and read past the 13 bytes.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The colour must come before RasterPos2i, which latches the current colour for the bitmaps
    // that follow.
    gl.Color3f(1, 1, 0);
    static const GLubyte glyph[13] = {0x00, 0xC3, 0xC3, 0x66, 0x66, 0x3C, 0x18, 0x3C, 0x66, 0x66, 0xC3, 0xC3, 0x00};
    constexpr int kGlyphsPerLine = 100, kLines = 50;
    auto text = [&] {
        for (int line = 0; line < kLines; ++line) {
            gl.RasterPos2i(8, 16 + 14 * line);
            // Each glyph moves the raster position 10 to the right, so the last of a line starts
            // at 8 + 99 * 10 = 998; the next line has to set the position afresh.
            for (int g = 0; g < kGlyphsPerLine; ++g) gl.Bitmap(8, 13, 0, 0, 10, 0, glyph);
        }
        gl.Finish();
    };
    text();
    for (auto _ : state) text();
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGlyphsPerLine * kLines,
                                                    benchmark::Counter::kIsRate);
}

// Triangles of about 1,000 pixels at alpha one half over what is there.
void BlendedTriangles(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    constexpr int kTriangles = 256;
    auto batch = [&] {
        gl.Begin(GL_TRIANGLES);
        for (int t = 0; t < kTriangles; ++t) {
            // Steps of 46 exceed the 44.7 legs, so neighbours in a row do not overlap. The modulo
            // wraps x before a triangle would cross the right edge: t = 21 gives 966, t = 22 gives
            // 1012 % 978 = 34.
            const float x = static_cast<float>((t * 46) % (kWidth - 46)) + 0.25f;
            const float y = static_cast<float>((t / 22) * 46 % (kHeight - 46)) + 0.25f;
            gl.Color4f(1, 0, 0, 0.5f);
            gl.Vertex2f(x, y);
            gl.Color4f(0, 1, 0, 0.5f);
            // Legs of 44.7 give an area of 44.7 * 44.7 / 2, about 999 pixels, which the rate below
            // rounds to 1000.
            gl.Vertex2f(x + 44.7f, y);
            gl.Color4f(0, 0, 1, 0.5f);
            gl.Vertex2f(x, y + 44.7f);
        }
        gl.End();
        gl.Finish();
    };
    batch();
    for (auto _ : state) batch();
    gl.Disable(GL_BLEND);
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    // A nominal figure, 256 * 1000 pixels a batch, not a count of the pixels written; changing the
    // leg length means changing the 1000 too.
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTriangles * 1000.0, benchmark::Counter::kIsRate);
}

// glTexImage2D of a 1024 x 1024 RGBA image into a level of the internal
// format, beside a memcpy of the image's bytes.
constexpr int kTextureSize = 1024;
const std::vector<GLubyte>& TextureImage() {
    static const std::vector<GLubyte> image = [] {
        std::vector<GLubyte> m(static_cast<size_t>(kTextureSize) * kTextureSize * 4);
        for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<GLubyte>(i * 13 + i / 8192);
        return m;
    }();
    return image;
}

void TexImage(benchmark::State& state, GLint internalFormat) {
    const hlxref::GlCalls* calls = Calls(state, kOursSse, 32);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    gl.BindTexture(GL_TEXTURE_2D, 7);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    auto upload = [&] {
        gl.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      TextureImage().data());
    };
    upload();
    for (auto _ : state) upload();
    gl.BindTexture(GL_TEXTURE_2D, 0);
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    // Counts the source bytes, 4 MiB an upload whatever the internal format, so the rate compares
    // directly with the memcpy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextureSize * kTextureSize * 4);
}

void TexImageMemcpy(benchmark::State& state) {
    // Sizing the buffer also builds the static image, which keeps that cost out of the loop.
    std::vector<GLubyte> to(TextureImage().size());
    for (auto _ : state) {
        std::memcpy(to.data(), TextureImage().data(), to.size());
        benchmark::DoNotOptimize(to.data());
        // Together with DoNotOptimize this makes the compiler treat each copy as observed, so it
        // cannot drop the repeats.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (int bits : {16, 32}) {
        const std::string b = std::to_string(bits);
        for (DrawForm f : {kRgba, kGeneral, kBgra, kZoom2, kScaleBias})
            Pair("DrawPixels" + b + "/" + kDrawFormNames[f], DrawPixels, bits, f);
        for (ReadForm f : {kReadRgba, kReadBgra, kReadDepth, kReadLuminance})
            Pair("ReadPixels" + b + "/" + kReadFormNames[f], ReadPixels, bits, f);
        Pair("CopyPixels" + b, CopyPixels, bits);
        Pair("BitmapText" + b, BitmapText, bits);
        Pair("BlendedTriangles" + b, BlendedTriangles, bits);
    }
    static constexpr struct {
        const char* name;
        GLint internalFormat;
    } kLayouts[] = {{"rgba8", GL_RGBA8}, {"rgb565", GL_RGB5}, {"rgba4", GL_RGBA4}};
    for (const auto& l : kLayouts) {
        const std::string family = std::string("TexImage1024/") + l.name;
        benchmark::RegisterBenchmark((family + "/ours").c_str(), TexImage, l.internalFormat);
        // The same memcpy is registered under each layout's family name, so every family has a
        // reference of its own.
        benchmark::RegisterBenchmark((family + "/reference").c_str(), TexImageMemcpy);
    }
    return bench::RunWithRatios(argc, argv);
}
