// The host rendering pipeline (the fast paths off, every draw through the
// software transform, lighting and rasteriser) on 1024 x 768 host-memory
// buffers at 16 and 32 bits per pixel, beside the same scenes drawn by an
// independent software OpenGL (OSMesa) into a buffer of the same size and
// depth in the same run, when it is installed: filled, textured and fogged
// triangles, lines, points, vertices with and without lighting or texture
// coordinate generation, clears and mipmapped texture uploads. OSMesa draws
// each scene twice: on llvmpipe (single-threaded), the reference, and on
// softpipe, the second reference. The run ends with the ratio table
// (bench/ratio_table.h): ours over each reference, with the triangles'
// targets against llvmpipe.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/host_path_bench.h"
#include "bench/ratio_table.h"
#include "opengl/shell/proc_address.h"

namespace {

using namespace hostbench;

enum Shading { kFlat, kSmooth, kDepth, kLit };
constexpr const char* kShadingNames[] = {"flat", "smooth", "depth", "lit"};

// Right triangles of `area` pixels (legs sqrt(2 area)), one per cell of a
// grid over the surface, so consecutive batches land on different pixels.
struct TriangleGrid {
    explicit TriangleGrid(int area) : leg(std::sqrt(2.0f * static_cast<float>(area))) {
        const int cell = static_cast<int>(std::ceil(leg)) + 1;
        for (int y = 0; y + cell <= kHeight; y += cell)
            for (int x = 0; x + cell <= kWidth; x += cell) origins.push_back({static_cast<float>(x) + 0.25f, static_cast<float>(y) + 0.25f});
    }
    float leg;
    struct Origin {
        float x, y;
    };
    std::vector<Origin> origins;
};

// The grid of triangles of `area` pixels, made once for the run.
const TriangleGrid& GridOf(int area) {
    static std::map<int, TriangleGrid> grids;
    return grids.try_emplace(area, area).first->second;
}

constexpr int kTrianglesPerBatch = 256;
// Per corner: the colour (red, green, blue), then the normal the lit scene gives it.
constexpr float kCornerAttributes[3][6] = {{1, 0, 0, 0, 0, 1}, {0, 1, 0, 0.6f, 0, 0.8f}, {0, 0, 1, 0, 0.6f, 0.8f}};

// One glBegin/glEnd of kTrianglesPerBatch grid triangles from `*next` on,
// corner k at depth z[k], its top corner moved `skew` pixels right; each
// corner gets its colour, or with `lit` its normal.
void GridTriangles(const hlxref::GlCalls& gl, const TriangleGrid& grid, size_t* next, const float z[3], float skew,
                   bool lit) {
    const size_t n = grid.origins.size();
    gl.Begin(GL_TRIANGLES);
    for (int t = 0; t < kTrianglesPerBatch; ++t) {
        const TriangleGrid::Origin& o = grid.origins[*next];
        *next = *next + 1 == n ? 0 : *next + 1;
        const float corners[3][2] = {{o.x, o.y}, {o.x + grid.leg, o.y}, {o.x + skew, o.y + grid.leg}};
        for (int k = 0; k < 3; ++k) {
            const float* a = kCornerAttributes[k];
            if (lit) gl.Normal3f(a[3], a[4], a[5]);
            else gl.Color3f(a[0], a[1], a[2]);
            gl.Vertex3f(corners[k][0], corners[k][1], z[k]);
        }
    }
    gl.End();
}

constexpr float kFlatDepth[3] = {0.25f, 0.25f, 0.25f};

void SetUpShading(const hlxref::GlCalls& gl, Shading shading) {
    Plain(gl);
    gl.ShadeModel(shading == kFlat ? GL_FLAT : GL_SMOOTH);
    if (shading == kDepth) {
        // Every fragment passes at equal depth: the test and the write both run.
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
    }
    if (shading == kLit) {
        gl.Enable(GL_LIGHTING);
        gl.Enable(GL_LIGHT0);
    }
}

// One batch of triangles per iteration, then glFinish: the reference may
// hold its triangles back until then.
void Triangles(benchmark::State& state, Side side, int bits, int area, Shading shading) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    SetUpShading(gl, shading);
    const TriangleGrid& grid = GridOf(area);
    size_t next = 0;
    auto batch = [&] {
        GridTriangles(gl, grid, &next, kFlatDepth, 0.0f, shading == kLit);
        gl.Finish();
    };
    // Outside the timing: the reference compiles its code for a new state
    // at the first draw.
    batch();
    for (auto _ : state) batch();
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    const double triangles = static_cast<double>(state.iterations()) * kTrianglesPerBatch;
    state.SetItemsProcessed(static_cast<int64_t>(triangles));
    state.counters["pixels/s"] = benchmark::Counter(triangles * area, benchmark::Counter::kIsRate);
}

enum VertexWork { kTransformOnly, kOneLight, kEightLights };
constexpr const char* kVertexWorkNames[] = {"transform", "1light", "8lights"};
constexpr int kVerticesPerBatch = 3 * 512;

// One batch of the vertex rows: kVerticesPerBatch vertices as zero-area
// triangles along a row, each with the same normal, then glFinish.
void ZeroAreaTriangles(const hlxref::GlCalls& gl) {
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < kVerticesPerBatch; ++i) {
        const float x = static_cast<float>(100 + (i / 3) % 800);
        gl.Normal3f(0.0f, 0.6f, 0.8f);
        gl.Vertex3f(x, 200.0f, 0.0f);
    }
    gl.End();
    gl.Finish();
}

// Vertices through a full (rotating) modelview, as zero-area triangles: every
// vertex is transformed (and lit) and no triangle reaches the rasteriser.
void Vertices(benchmark::State& state, Side side, VertexWork work) {
    const hlxref::GlCalls* calls = Calls(state, side, 32);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    gl.Rotatef(30.0f, 0.2f, 0.3f, 0.9f);
    if (work != kTransformOnly) {
        gl.Enable(GL_LIGHTING);
        const int lights = work == kOneLight ? 1 : 8;
        for (int l = 0; l < lights; ++l) {
            const GLfloat diffuse[4] = {0.1f * static_cast<float>(l + 1), 0.5f, 0.5f, 1.0f};
            // Positional lights: each vertex has its own light vector.
            const GLfloat position[4] = {100.0f * static_cast<float>(l), 300.0f, 0.5f, 1.0f};
            gl.Lightfv(GL_LIGHT0 + l, GL_DIFFUSE, diffuse);
            gl.Lightfv(GL_LIGHT0 + l, GL_POSITION, position);
            gl.Enable(GL_LIGHT0 + l);
        }
    }
    auto batch = [&] { ZeroAreaTriangles(gl); };
    batch();
    for (auto _ : state) batch();
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}

// glClear of the whole colour buffer.
void Clear(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    float red = 0.0f;
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Finish();
    for (auto _ : state) {
        red = red < 1.0f ? red + 0.125f : 0.0f;
        gl.ClearColor(red, 0.5f, 0.25f, 0.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Finish();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}


// Errors an earlier row left pending are not the next row's: each of the
// rows below reads them off before it sets up.
void DrainErrors(const hlxref::GlCalls& gl) {
    for (int i = 0; i < 16; ++i)
        if (gl.GetError() == GL_NO_ERROR) return;
}

// A row whose side recorded an error stops, naming the first error: its
// figures would be of a picture not drawn.
void CheckErrors(benchmark::State& state, const hlxref::GlCalls& gl) {
    if (const GLenum error = gl.GetError(); error != GL_NO_ERROR) {
        char why[64];
        std::snprintf(why, sizeof why, "the side recorded GL error 0x%X", error);
        state.SkipWithError(why);
        DrainErrors(gl);
    }
}

// The side's calls with its context current, the plain state set and the
// errors earlier rows left read off; null, with the row skipped, when the
// side cannot be had.
const hlxref::GlCalls* Fresh(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return nullptr;
    Plain(*calls);
    DrainErrors(*calls);
    return calls;
}

// One batch outside the timing (the reference compiles its code for a new
// state at the first draw), then one an iteration; the row stops on an
// error the side recorded.
template <typename Batch>
void RunBatches(benchmark::State& state, const hlxref::GlCalls& gl, Batch batch) {
    batch();
    for (auto _ : state) batch();
    CheckErrors(state, gl);
}

// The Vertices/transform scene with GL_ARB_vertex_blend over 2 or 4 units
// (each its own rotation, weights summing to 1), beside the same scene
// unblended (0 units). Our side only: the reference has no vertex blending.
constexpr GLenum kModelviewOfUnit[4] = {GL_MODELVIEW, 0x850A, 0x8722, 0x8723};

void BlendedVertices(benchmark::State& state, int units) {
    const hlxref::GlCalls* calls = Fresh(state, kOursSse, 32);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    auto blendCount = reinterpret_cast<void (*)(GLint)>(icdLookupProc("glVertexBlendARB"));
    auto weights = reinterpret_cast<void (*)(GLint, const GLfloat*)>(icdLookupProc("glWeightfvARB"));
    if (units && (!blendCount || !weights)) return state.SkipWithError("no vertex blending entries");
    for (int u = units - 1; u >= 0; --u) {
        gl.MatrixMode(kModelviewOfUnit[u]);
        if (u) gl.LoadIdentity();
        gl.Rotatef(30.0f + 10.0f * static_cast<float>(u), 0.2f, 0.3f, 0.9f);
    }
    if (!units) gl.Rotatef(30.0f, 0.2f, 0.3f, 0.9f);
    gl.MatrixMode(GL_MODELVIEW);
    if (units) {
        const GLfloat w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
        const GLfloat half[4] = {0.5f, 0.5f, 0.0f, 0.0f};
        weights(4, units == 2 ? half : w);
        blendCount(units);
        gl.Enable(GL_VERTEX_BLEND_ARB);
    }
    RunBatches(state, gl, [&] { ZeroAreaTriangles(gl); });
    if (units) {
        gl.Disable(GL_VERTEX_BLEND_ARB);
        blendCount(1);
    }
    state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}

// The multitexture entry points, which an application finds by name: the
// driver's entry stubs on our side, the reference's own lookup on the other.
struct MultiCalls {
    void (*ActiveTexture)(GLenum);
    void (*MultiTexCoord2f)(GLenum, GLfloat, GLfloat);
    void (*MultiTexCoord3f)(GLenum, GLfloat, GLfloat, GLfloat);
};

// Null, with the benchmark skipped, when the side lacks them. The side's
// context must be current (Calls).
const MultiCalls* Multi(benchmark::State& state, Side side, int bits) {
    static MultiCalls ours{}, reference[2][2]{};
    const bool isReference = side == kReference || side == kSoftpipe;
    MultiCalls& m = !isReference ? ours : reference[side == kSoftpipe][bits == 32];
    auto find = [&](const char* name) -> void* {
        if (!isReference) return reinterpret_cast<void*>(icdLookupProc(name));
        hlxref::ReferenceGl* r = ReferenceOf(side, bits);
        return r ? r->Proc(name) : nullptr;
    };
    if (!m.ActiveTexture) {
        m.ActiveTexture = reinterpret_cast<decltype(m.ActiveTexture)>(find("glActiveTextureARB"));
        m.MultiTexCoord2f = reinterpret_cast<decltype(m.MultiTexCoord2f)>(find("glMultiTexCoord2fARB"));
        m.MultiTexCoord3f = reinterpret_cast<decltype(m.MultiTexCoord3f)>(find("glMultiTexCoord3fARB"));
    }
    if (m.ActiveTexture && m.MultiTexCoord2f && m.MultiTexCoord3f) return &m;
    m = {};
    state.SkipWithError("the side has no multitexture entry points");
    return nullptr;
}

// A 256 x 256 RGBA image of soft diagonal bands and a fine checker, so that
// neighbouring texels differ and every filter has work to do.
constexpr int kTexSize = 256;
const std::vector<uint8_t>& TextureImage(int size = kTexSize) {
    static std::map<int, std::vector<uint8_t>> images;
    std::vector<uint8_t>& image = images[size];
    if (image.empty()) {
        image.resize(static_cast<size_t>(size) * size * 4);
        for (int t = 0; t < size; ++t)
            for (int s = 0; s < size; ++s) {
                uint8_t* p = &image[(static_cast<size_t>(t) * size + s) * 4];
                const bool check = ((s >> 2) + (t >> 2)) & 1;
                p[0] = static_cast<uint8_t>((s + t) * 255 / (2 * size));
                p[1] = static_cast<uint8_t>(check ? 220 : 40);
                p[2] = static_cast<uint8_t>(s * 255 / size);
                p[3] = 255;
            }
    }
    return image;
}

enum TexFilter { kNearest, kBilinear, kTrilinear, kCube };
constexpr const char* kTexFilterNames[] = {"nearest", "bilinear", "trilinear", "cube"};
enum TexLayout { kRgba8, kRgb565, kDxt1 };
constexpr const char* kTexLayoutNames[] = {"rgba8", "565", "dxt1"};
constexpr GLenum kTexLayoutFormats[] = {GL_RGBA8, GL_RGB5, GL_COMPRESSED_RGB_S3TC_DXT1_EXT};

// Texture object `name` on the active unit: 2D levels (all of them, by
// GL_GENERATE_MIPMAP, for the trilinear filter) or six cube faces of half
// the size, in the layout asked, GL_MODULATE; the unit's target enabled.
void MakeTexture(const hlxref::GlCalls& gl, GLuint name, TexFilter filter, TexLayout layout) {
    const GLenum target = filter == kCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    gl.BindTexture(target, name);
    const GLint min = filter == kNearest ? GL_NEAREST : filter == kTrilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
    gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, filter == kNearest ? GL_NEAREST : GL_LINEAR);
    gl.TexParameteri(target, GL_GENERATE_MIPMAP, filter == kTrilinear ? GL_TRUE : GL_FALSE);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (filter == kCube) {
        for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
            gl.TexImage2D(face, 0, static_cast<GLint>(kTexLayoutFormats[layout]), kTexSize / 2, kTexSize / 2, 0, GL_RGBA,
                          GL_UNSIGNED_BYTE, TextureImage(kTexSize / 2).data());
    } else {
        gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(kTexLayoutFormats[layout]), kTexSize, kTexSize, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, TextureImage().data());
    }
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(target);
}

// 128 x 128 quads on a grid over the surface, 16 a batch. Each repeats the
// texture 1.5 times (three texels of level 0 a pixel: level of detail about
// 1.6, between levels 1 and 2); a cube map's directions run from -1.5 to 1.5
// across the quad, so that it reaches four side faces beside +Z.
constexpr int kQuadSide = 128, kQuadsPerBatch = 16;
constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void TexturedFill(benchmark::State& state, Side side, int bits, TexFilter filter, TexLayout layout, int units) {
    const hlxref::GlCalls* calls = Fresh(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    const MultiCalls* multi = units > 1 ? Multi(state, side, bits) : nullptr;
    if (units > 1 && !multi) return;
    for (int u = units - 1; u >= 0; --u) {
        if (multi) multi->ActiveTexture(GL_TEXTURE0 + u);
        // A name once bound to one target cannot be bound to another: the
        // cube maps have names of their own.
        MakeTexture(gl, (filter == kCube ? 51 : 11) + u, filter, layout);
    }
    gl.Color3f(1.0f, 0.9f, 0.8f);
    const int columns = kWidth / kQuadSide, rows = kHeight / kQuadSide;
    int next = 0;
    RunBatches(state, gl, [&] {
        gl.Begin(GL_QUADS);
        for (int q = 0; q < kQuadsPerBatch; ++q) {
            const float x = static_cast<float>(next % columns * kQuadSide), y = static_cast<float>(next / columns * kQuadSide);
            next = next + 1 == columns * rows ? 0 : next + 1;
            for (const auto& c : kCorners) {
                const float s = c[0] * 1.5f, t = c[1] * 1.5f;
                for (int u = 0; u < units; ++u) {
                    // The second unit's coordinates run the other way.
                    const float su = u ? 1.5f - s : s;
                    if (filter == kCube) {
                        if (multi) multi->MultiTexCoord3f(GL_TEXTURE0 + u, su * 2 - 1.5f, t * 2 - 1.5f, 1.0f);
                        else gl.TexCoord3f(su * 2 - 1.5f, t * 2 - 1.5f, 1.0f);
                    } else if (multi) {
                        multi->MultiTexCoord2f(GL_TEXTURE0 + u, su, t);
                    } else {
                        gl.TexCoord2f(su, t);
                    }
                }
                gl.Vertex2f(x + c[0] * kQuadSide, y + c[1] * kQuadSide);
            }
        }
        gl.End();
        gl.Finish();
    });
    const GLenum target = filter == kCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    for (int u = units - 1; u >= 0; --u) {
        if (multi) multi->ActiveTexture(GL_TEXTURE0 + u);
        gl.Disable(target);
    }
    const double pixels = static_cast<double>(state.iterations()) * kQuadsPerBatch * kQuadSide * kQuadSide;
    state.SetItemsProcessed(static_cast<int64_t>(pixels));
    state.counters["quads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kQuadsPerBatch, benchmark::Counter::kIsRate);
}

// 100-pixel segments at sixteen angles spread over the surface, 512 a
// batch, in one glBegin(GL_LINES)/glEnd.
enum LineForm { kAliased1, kAliased3, kSmoothLine, kStippled };
constexpr const char* kLineFormNames[] = {"aliased1", "aliased3", "smooth", "stippled"};
constexpr int kLinesPerBatch = 512;
constexpr float kLineLength = 100;

void Lines(benchmark::State& state, Side side, int bits, LineForm form) {
    const hlxref::GlCalls* calls = Fresh(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    gl.LineWidth(form == kAliased3 ? 3.0f : 1.0f);
    if (form == kSmoothLine) {
        // As an application draws antialiased lines: coverage into alpha, blended.
        gl.Enable(GL_LINE_SMOOTH);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (form == kStippled) {
        gl.Enable(GL_LINE_STIPPLE);
        gl.LineStipple(2, 0x0F0F);
    }
    static const std::vector<std::array<float, 4>>* segments = [] {
        auto* v = new std::vector<std::array<float, 4>>;
        for (int i = 0; i < 4096; ++i) {
            const float angle = static_cast<float>(i % 16) * (6.2831853f / 16) + 0.1f;
            const float cx = 60.0f + static_cast<float>((i * 97) % (kWidth - 120)) + 0.3f;
            const float cy = 60.0f + static_cast<float>((i * 61) % (kHeight - 120)) + 0.7f;
            const float dx = std::cos(angle) * kLineLength / 2, dy = std::sin(angle) * kLineLength / 2;
            v->push_back({cx - dx, cy - dy, cx + dx, cy + dy});
        }
        return v;
    }();
    size_t next = 0;
    RunBatches(state, gl, [&] {
        gl.Begin(GL_LINES);
        for (int i = 0; i < kLinesPerBatch; ++i) {
            const std::array<float, 4>& s = (*segments)[next];
            next = next + 1 == segments->size() ? 0 : next + 1;
            gl.Color3f(1.0f, 0.8f, 0.2f);
            gl.Vertex2f(s[0], s[1]);
            gl.Color3f(0.2f, 0.6f, 1.0f);
            gl.Vertex2f(s[2], s[3]);
        }
        gl.End();
        gl.Finish();
    });
    gl.Disable(GL_LINE_SMOOTH);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_LINE_STIPPLE);
    gl.LineWidth(1.0f);
    state.SetItemsProcessed(state.iterations() * kLinesPerBatch);
}

// Points on a grid over the surface, 2048 a batch in one glBegin/glEnd.
enum PointForm { kPoint1, kPoint4, kSmoothPoint, kSprite };
constexpr const char* kPointFormNames[] = {"aliased1", "aliased4", "smooth4", "sprite8"};
constexpr int kPointsPerBatch = 2048;

void Points(benchmark::State& state, Side side, int bits, PointForm form) {
    const hlxref::GlCalls* calls = Fresh(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    gl.PointSize(form == kPoint1 ? 1.0f : form == kSprite ? 8.0f : 4.0f);
    if (form == kSmoothPoint) {
        gl.Enable(GL_POINT_SMOOTH);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (form == kSprite) {
        // Each point a small textured square: s, t replaced across it.
        MakeTexture(gl, 21, kBilinear, kRgba8);
        gl.Enable(GL_POINT_SPRITE_ARB);
        gl.TexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, GL_TRUE);
    }
    constexpr int kStep = 12;
    const int columns = (kWidth - kStep) / kStep, rows = (kHeight - kStep) / kStep;
    int next = 0;
    RunBatches(state, gl, [&] {
        gl.Begin(GL_POINTS);
        for (int i = 0; i < kPointsPerBatch; ++i) {
            const float x = static_cast<float>(kStep + next % columns * kStep) + 0.3f;
            const float y = static_cast<float>(kStep + next / columns * kStep) + 0.6f;
            next = next + 1 == columns * rows ? 0 : next + 1;
            gl.Color3f(0.3f + static_cast<float>(i & 7) * 0.1f, 0.8f, 0.4f);
            gl.Vertex2f(x, y);
        }
        gl.End();
        gl.Finish();
    });
    gl.Disable(GL_POINT_SMOOTH);
    gl.Disable(GL_BLEND);
    if (form == kSprite) {
        gl.TexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, GL_FALSE);
        gl.Disable(GL_POINT_SPRITE_ARB);
        gl.Disable(GL_TEXTURE_2D);
    }
    gl.PointSize(1.0f);
    state.SetItemsProcessed(state.iterations() * kPointsPerBatch);
}

// Smooth-shaded triangles of 1000 pixels under GL_EXP fog, eye depth varying
// over each: `factor` blends by factors computed at the vertices
// (GL_FASTEST), `perpixel` computes the factor at each pixel (GL_NICEST).
void FoggedTriangles(benchmark::State& state, Side side, int bits, bool perPixel) {
    const hlxref::GlCalls* calls = Fresh(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    static const GLfloat kFog[4] = {0.7f, 0.75f, 0.8f, 1.0f};
    gl.Fogi(GL_FOG_MODE, GL_EXP);
    gl.Fogf(GL_FOG_DENSITY, 1.5f);
    gl.Fogfv(GL_FOG_COLOR, kFog);
    gl.Hint(GL_FOG_HINT, perPixel ? GL_NICEST : GL_FASTEST);
    gl.Enable(GL_FOG);
    const TriangleGrid& grid = GridOf(1000);
    size_t next = 0;
    constexpr float kDepths[3] = {-0.1f, -0.5f, -0.9f};
    RunBatches(state, gl, [&] {
        GridTriangles(gl, grid, &next, kDepths, 0.0f, false);
        gl.Finish();
    });
    gl.Disable(GL_FOG);
    gl.Hint(GL_FOG_HINT, GL_DONT_CARE);
    const double triangles = static_cast<double>(state.iterations()) * kTrianglesPerBatch;
    state.SetItemsProcessed(static_cast<int64_t>(triangles));
    state.counters["pixels/s"] = benchmark::Counter(triangles * 1000, benchmark::Counter::kIsRate);
}

// Texture coordinates generated for every vertex (S and T), through the
// same rotating modelview and zero-area triangles as the Vertices rows, a
// 2D texture enabled so that the coordinates are needed.
enum TexGenForm { kEyeLinear, kSphereMap };
constexpr const char* kTexGenFormNames[] = {"eyelinear", "spheremap"};

void TexGenVertices(benchmark::State& state, Side side, int bits, TexGenForm form) {
    const hlxref::GlCalls* calls = Fresh(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    MakeTexture(gl, 31, kBilinear, kRgba8);
    gl.Rotatef(30.0f, 0.2f, 0.3f, 0.9f);
    if (form == kEyeLinear) {
        static const GLfloat kS[4] = {0.01f, 0.002f, 0.0f, 0.1f}, kT[4] = {0.0f, 0.01f, 0.003f, 0.2f};
        gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        gl.TexGenfv(GL_S, GL_EYE_PLANE, kS);
        gl.TexGenfv(GL_T, GL_EYE_PLANE, kT);
    } else {
        gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    }
    gl.Enable(GL_TEXTURE_GEN_S);
    gl.Enable(GL_TEXTURE_GEN_T);
    RunBatches(state, gl, [&] { ZeroAreaTriangles(gl); });
    gl.Disable(GL_TEXTURE_GEN_S);
    gl.Disable(GL_TEXTURE_GEN_T);
    gl.Disable(GL_TEXTURE_2D);
    state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}

// glTexImage2D of a 1024 x 1024 GL_RGBA/GL_UNSIGNED_BYTE image into GL_RGBA8
// with GL_GENERATE_MIPMAP: level 0 stored and the ten smaller levels made
// from it; glFinish after each.
void TexImageMipmapped(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Fresh(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    constexpr int kSize = 1024;
    const std::vector<uint8_t>& image = TextureImage(kSize);
    gl.BindTexture(GL_TEXTURE_2D, 41);
    gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    RunBatches(state, gl, [&] {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        gl.Finish();
    });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}

// Smooth-shaded triangles drawn antialiased (GL_POLYGON_SMOOTH, coverage
// into alpha, blended as an application does) or aliased with the same
// blending, so the two rows differ by the coverage alone; the hint picks
// the sample grid.
enum SmoothFill { kAliasedFill, kSmoothFill, kSmoothFillNicest };
constexpr const char* kSmoothFillNames[] = {"aliased", "smooth", "smooth-nicest"};

void AntialiasedTriangles(benchmark::State& state, Side side, int bits, int area, SmoothFill fill) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    SetUpShading(gl, kSmooth);
    DrainErrors(gl);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (fill != kAliasedFill) gl.Enable(GL_POLYGON_SMOOTH);
    gl.Hint(GL_POLYGON_SMOOTH_HINT, fill == kSmoothFillNicest ? GL_NICEST : GL_DONT_CARE);
    const TriangleGrid& grid = GridOf(area);
    size_t next = 0;
    RunBatches(state, gl, [&] {
        GridTriangles(gl, grid, &next, kFlatDepth, 0.3f, false);
        gl.Finish();
    });
    gl.Disable(GL_POLYGON_SMOOTH);
    gl.Disable(GL_BLEND);
    gl.Hint(GL_POLYGON_SMOOTH_HINT, GL_DONT_CARE);
    const double triangles = static_cast<double>(state.iterations()) * kTrianglesPerBatch;
    state.SetItemsProcessed(static_cast<int64_t>(triangles));
    state.counters["pixels/s"] = benchmark::Counter(triangles * area, benchmark::Counter::kIsRate);
}

// The evaluator entry points: the system library's exports on our side, the
// reference's own lookup on the other.
struct EvalCalls {
    void (*Map2f)(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint, const GLfloat*);
    void (*MapGrid2f)(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat);
    void (*EvalMesh2)(GLenum, GLint, GLint, GLint, GLint);
};

const EvalCalls* Evaluators(benchmark::State& state, Side side, int bits) {
    static EvalCalls ours{&glMap2f, &glMapGrid2f, &glEvalMesh2}, reference[2]{};
    const bool isReference = side == kReference || side == kSoftpipe;
    if (!isReference) return &ours;
    EvalCalls& e = reference[side == kSoftpipe];
    auto find = [&](const char* name) -> void* {
        hlxref::ReferenceGl* r = ReferenceOf(side, bits);
        return r ? r->Proc(name) : nullptr;
    };
    if (!e.Map2f) {
        e.Map2f = reinterpret_cast<decltype(e.Map2f)>(find("glMap2f"));
        e.MapGrid2f = reinterpret_cast<decltype(e.MapGrid2f)>(find("glMapGrid2f"));
        e.EvalMesh2 = reinterpret_cast<decltype(e.EvalMesh2)>(find("glEvalMesh2"));
    }
    if (e.Map2f && e.MapGrid2f && e.EvalMesh2) return &e;
    e = {};
    state.SkipWithError("the side has no evaluator entry points");
    return nullptr;
}

// Bicubic patches of 96 x 96 pixels with a bump in depth, each drawn by
// glEvalMesh2(GL_FILL) over a 20 x 20 grid (800 triangles) with automatic
// normals and one light: the evaluation, not the fill, is what is weighed.
constexpr int kPatchesPerBatch = 8;
void EvalPatches(benchmark::State& state, Side side) {
    const hlxref::GlCalls* calls = Fresh(state, side, 32);
    if (!calls) return;
    const EvalCalls* ev = Evaluators(state, side, 32);
    if (!ev) return;
    const hlxref::GlCalls& gl = *calls;
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    gl.Enable(GL_AUTO_NORMAL);
    gl.Enable(GL_MAP2_VERTEX_3);
    ev->MapGrid2f(20, 0.0f, 1.0f, 20, 0.0f, 1.0f);
    RunBatches(state, gl, [&] {
        for (int p = 0; p < kPatchesPerBatch; ++p) {
            GLfloat points[4][4][3];
            const float x0 = 40.0f + 120.0f * static_cast<float>(p), y0 = 300.0f;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
                    points[i][j][0] = x0 + 32.0f * static_cast<float>(i);
                    points[i][j][1] = y0 + 32.0f * static_cast<float>(j);
                    points[i][j][2] = inner ? 0.75f : -0.25f;
                }
            ev->Map2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 12, 4, 0.0f, 1.0f, 3, 4, &points[0][0][0]);
            ev->EvalMesh2(GL_FILL, 0, 20, 0, 20);
        }
        gl.Finish();
    });
    gl.Disable(GL_AUTO_NORMAL);
    gl.Disable(GL_MAP2_VERTEX_3);
    state.SetItemsProcessed(state.iterations() * kPatchesPerBatch);
}

// The triangle rows' targets against llvmpipe: the pixel-bound sizes at
// least as fast, the set-up-bound 10-pixel ones well ahead. None against
// softpipe, nor for the other families.
double TriangleTargets(const std::string& subject, const std::string& reference) {
    const std::string yardstick = "/reference";
    if (subject.rfind("Triangles", 0) != 0 || reference.size() < yardstick.size() ||
        reference.compare(reference.size() - yardstick.size(), yardstick.size(), yardstick) != 0)
        return 0;
    return subject.find("/10px/") != std::string::npos ? 0.7 : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int bits : {16, 32})
        for (int area : {10, 100, 1000})
            for (Shading s : {kFlat, kSmooth, kDepth, kLit})
                PairAndSoftpipe("Triangles" + std::to_string(bits) + "/" + std::to_string(area) + "px/" + kShadingNames[s],
                                Triangles, bits, area, s);
    for (VertexWork w : {kTransformOnly, kOneLight, kEightLights}) {
        const std::string family = std::string("Vertices/") + kVertexWorkNames[w];
        benchmark::RegisterBenchmark((family + "/plain").c_str(), Vertices, kOursPlain, w);
        benchmark::RegisterBenchmark((family + "/sse").c_str(), Vertices, kOursSse, w);
        benchmark::RegisterBenchmark((family + "/reference").c_str(), Vertices, kReference, w);
        benchmark::RegisterBenchmark((family + "/softpipe").c_str(), Vertices, kSoftpipe, w);
    }
    for (int units : {0, 2, 4})
        benchmark::RegisterBenchmark(("BlendedVertices/" + std::to_string(units) + "units").c_str(), BlendedVertices, units);
    for (int bits : {16, 32}) PairAndSoftpipe("Clear" + std::to_string(bits), Clear, bits);
    for (int bits : {16, 32}) {
        const std::string b = std::to_string(bits);
        for (int units : {1, 2})
            for (TexFilter f : {kNearest, kBilinear, kTrilinear, kCube})
                for (TexLayout l : {kRgba8, kRgb565, kDxt1})
                    PairAndSoftpipe("TexturedFill" + b + "/" + kTexFilterNames[f] + "/" + std::to_string(units) +
                                        "unit/" + kTexLayoutNames[l],
                                    TexturedFill, bits, f, l, units);
        for (LineForm f : {kAliased1, kAliased3, kSmoothLine, kStippled})
            PairAndSoftpipe("Lines" + b + "/" + kLineFormNames[f], Lines, bits, f);
        for (PointForm f : {kPoint1, kPoint4, kSmoothPoint, kSprite})
            PairAndSoftpipe("Points" + b + "/" + kPointFormNames[f], Points, bits, f);
        for (bool perPixel : {false, true})
            PairAndSoftpipe("FoggedTriangles" + b + "/" + (perPixel ? "perpixel" : "factor"), FoggedTriangles, bits,
                            perPixel);
        for (TexGenForm f : {kEyeLinear, kSphereMap})
            PairAndSoftpipe("TexGenVertices" + b + "/" + kTexGenFormNames[f], TexGenVertices, bits, f);
    }
    for (int bits : {16, 32})
        for (int area : {100, 1000})
            for (SmoothFill f : {kAliasedFill, kSmoothFill, kSmoothFillNicest})
                PairAndSoftpipe("AntialiasedTriangles" + std::to_string(bits) + "/" + std::to_string(area) + "px/" +
                                    kSmoothFillNames[f],
                                AntialiasedTriangles, bits, area, f);
    PairAndSoftpipe("EvalMesh2/20x20/bicubic", EvalPatches);
    // The upload draws nothing: the colour buffer's depth plays no part.
    PairAndSoftpipe("TexImage1024Mipmapped", TexImageMipmapped, 32);
    return bench::RunWithRatios(argc, argv, &TriangleTargets);
}
