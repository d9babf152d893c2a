// The graphics-window plug-in's hit testing: edges per second of an object-
// space polyline (a 1,000-edge spiral inside the view volume) transformed,
// clipped, mapped and tested against a point region and a crossing box that
// it misses, and a 32-point star fence in window mode. The baseline is the software transform alone (every
// point through TransformToWindow), which each test road pays as well.
//
// Meshes: faces per second of a lit 32 x 32 grid of strips drawn through
// DrawMeshArrays (the driver's private indexed draw, a material per call)
// beside the same strips through plain glDrawElements on the same window.
// Long fences: setting a 100,000-point lasso (beside a plain copy of its
// points with their bounding box) and testing points against it (beside
// the textbook even-odd loop over every edge).
// Texture preparation: megapixels per second of a 256 x 256 bitmap's flipped,
// framed copy beside a row-reversing copy of the same bytes, and of the
// ordered and Floyd-Steinberg dithers beside plain textbook forms of the
// same dithers. The run ends with the ratio table (bench/ratio_table.h).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_table.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/host3d/region.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"
#include "plugin/hit_test.h"
#include "plugin/textures.h"

namespace {

constexpr int kPoints = 1001;

std::vector<Point3> Spiral() {
    std::vector<Point3> p(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const float a = 0.05f * static_cast<float>(i), r = 0.9f * static_cast<float>(i) / kPoints;
        p[static_cast<size_t>(i)] = {r * std::cos(a), r * std::sin(a), 0};
    }
    return p;
}

std::vector<IPoint2> Star() {
    std::vector<IPoint2> p;
    for (int i = 0; i < 32; ++i) {
        const double a = 2 * M_PI * i / 32, r = (i & 1) ? 120 : 300;
        p.push_back({static_cast<int32_t>(400 + r * std::cos(a)), static_cast<int32_t>(300 + r * std::sin(a))});
    }
    p.push_back(p.front());
    return p;
}

void Run(benchmark::State& state, int32_t regionType) {
    platform::testing::TestMachine machine;
    GfxWindow w;
    w.SetViewport(0, 0, 800, 600);
    w.SetRenderFlags(kFlagHitTest);
    const std::vector<Point3> spiral = Spiral();
    std::vector<IPoint2> fence = Star();
    HitRegion region{};
    region.type = regionType;
    region.crossing = 1;
    switch (regionType) {
    case kRegionPoint:
        region.epsilon = 4;
        region.pt = {10, 10};  // far from the spiral: every edge is measured
        break;
    case kRegionRectangle:
        region.rect = {5, 5, 20, 20};
        break;
    default:
        // Window mode: every point and every edge is tested against the fence.
        region.crossing = 0;
        region.epsilon = static_cast<int32_t>(fence.size());
        region.pts = fence.data();
        break;
    }
    w.SetHitRegion(&region);
    for (auto _ : state) {
        w.ResetHit();
        w.DrawPolyline(kPoints, spiral.data(), nullptr, 0, nullptr);
        benchmark::DoNotOptimize(w.hitFound);
    }
    state.SetItemsProcessed(state.iterations() * (kPoints - 1));
    state.counters["edges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (kPoints - 1), benchmark::Counter::kIsRate);
}

void HitTestEdgesPoint(benchmark::State& state) { Run(state, kRegionPoint); }
void HitTestEdgesBox(benchmark::State& state) { Run(state, kRegionRectangle); }
void HitTestEdgesFence(benchmark::State& state) { Run(state, kRegionFence); }

void TransformOnly(benchmark::State& state) {
    platform::testing::TestMachine machine;
    GfxWindow w;
    w.SetViewport(0, 0, 800, 600);
    const std::vector<Point3> spiral = Spiral();
    for (auto _ : state) {
        uint32_t codes = 0;
        IPoint3 q{};
        for (const Point3& p : spiral) codes |= w.TransformToWindow(p, &q);
        benchmark::DoNotOptimize(codes);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(HitTestEdgesPoint);
BENCHMARK(HitTestEdgesBox);
BENCHMARK(HitTestEdgesFence);
BENCHMARK(TransformOnly);

// ---- long fences --------------------------------------------------------------------

// A lasso of 100,000 points: a bar with 49,998 saw teeth on top (the shape
// whose notches a user draws around), points in window pixels, y down.
constexpr int32_t kFenceTeeth = 49'998;

std::vector<IPoint2> LongFence() {
    std::vector<IPoint2> p = {{0, 0}, {2 * kFenceTeeth, 0}};
    for (int32_t x = 2 * kFenceTeeth; x >= 0; --x) p.push_back({x, x % 2 ? 20 : 10});
    p.push_back(p.front());
    return p;
}

// Query points spread over the fence's box, inside and outside.
std::vector<IPoint2> FenceQueries() {
    std::vector<IPoint2> q;
    uint32_t seed = 7;
    for (int i = 0; i < 256; ++i) {
        seed = seed * 1664525u + 1013904223u;
        q.push_back({static_cast<int32_t>(seed % (2 * kFenceTeeth + 3)) - 1, static_cast<int32_t>((seed >> 20) % 23) - 1});
    }
    return q;
}

HitRegion FenceRegion(std::vector<IPoint2>& fence) {
    HitRegion region{};
    region.type = kRegionFence;
    region.crossing = 1;
    region.epsilon = static_cast<int32_t>(fence.size());
    region.pts = fence.data();
    return region;
}

// SetHitRegion of the fence: the window's copy, its band index and edge lines.
void FenceSet(benchmark::State& state) {
    platform::testing::TestMachine machine;
    GfxWindow w;
    w.SetViewport(0, 0, 800, 600);
    std::vector<IPoint2> fence = LongFence();
    HitRegion region = FenceRegion(fence);
    for (auto _ : state) {
        w.SetHitRegion(&region);
        benchmark::DoNotOptimize(w.fence.bandEdges.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fence.size()));
}

// The same points read once: a copy and the bounding box, the least any
// setting of the fence does.
void FenceSetReference(benchmark::State& state) {
    std::vector<IPoint2> fence = LongFence();
    for (auto _ : state) {
        std::vector<IPoint2> copy(fence);
        int64_t box[4] = {copy[0].x, copy[0].y, copy[0].x, copy[0].y};
        for (const IPoint2& p : copy) {
            box[0] = std::min<int64_t>(box[0], p.x);
            box[1] = std::min<int64_t>(box[1], p.y);
            box[2] = std::max<int64_t>(box[2], p.x);
            box[3] = std::max<int64_t>(box[3], p.y);
        }
        benchmark::DoNotOptimize(box);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fence.size()));
}

// Point tests against the set fence; items are points tested.
void FenceTest(benchmark::State& state) {
    platform::testing::TestMachine machine;
    GfxWindow w;
    w.SetViewport(0, 0, 800, 600);
    std::vector<IPoint2> fence = LongFence();
    HitRegion region = FenceRegion(fence);
    w.SetHitRegion(&region);
    const std::vector<IPoint2> queries = FenceQueries();
    for (auto _ : state) {
        int inside = 0;
        for (const IPoint2& q : queries) inside += PointInFence(&w, q.x, q.y);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}

// The textbook even-odd test, every edge for every point.
void FenceTestReference(benchmark::State& state) {
    const std::vector<IPoint2> fence = LongFence();
    const std::vector<IPoint2> queries = FenceQueries();
    for (auto _ : state) {
        int inside = 0;
        for (const IPoint2& q : queries) {
            bool in = false;
            for (size_t i = 0, j = fence.size() - 1; i < fence.size(); j = i++) {
                const IPoint2 a = fence[i], b = fence[j];
                if ((a.y > q.y) == (b.y > q.y)) continue;
                const bool left = (int64_t{q.x} - a.x) * (int64_t{b.y} - a.y) < (int64_t{q.y} - a.y) * (int64_t{b.x} - a.x);
                if (left == (b.y > a.y)) in = !in;
            }
            inside += in;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}

BENCHMARK(FenceSet)->Name("Fence100k/set")->Unit(benchmark::kMicrosecond);
BENCHMARK(FenceSetReference)->Name("Fence100k/set_reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(FenceTest)->Name("Fence100k/test")->Unit(benchmark::kMicrosecond);
BENCHMARK(FenceTestReference)->Name("Fence100k/test_reference")->Unit(benchmark::kMicrosecond);

// ---- meshes -------------------------------------------------------------------------

constexpr int kGrid = 32;  // quads a side
constexpr int kMeshFaces = 2 * kGrid * kGrid;
constexpr int kViewport = 256;

LRESULT CALLBACK PlainWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A window with a double-buffered context current, on the board's software
// road, and a GfxWindow attached to it as the window thread attaches it.
struct MeshWindow {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess host{"C:\\3dsmax5\\3dsmax.exe"};
    HWND window = 0;
    HDC dc = 0;
    HGLRC context = 0;
    std::unique_ptr<GfxWindow> w;
    bool ready = false;

    MeshWindow() {
        platform::board::CurrentCommandProcessor()->setSecondFetcher(true);
        bool up = false;
        platform::engine::BringUpSummary(&up);
        if (!up) return;
        host.run([&] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &PlainWindowProc;
            wc.lpszClassName = "PluginBenchViewport";
            RegisterClassA(&wc);
            window = CreateWindowExA(0, "PluginBenchViewport", "", WS_POPUP, 0, 0, kViewport, kViewport, 0, 0, 0,
                                     nullptr);
            dc = GetDC(window);
            if (!platform::OpenGlLoadDriver(dc)) return;
            PixelFormatDescriptor pfd{};
            const int formats = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
            int chosen = 0;
            for (int i = 1; i <= formats && !chosen; ++i)
                if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                    pfd.iPixelType == PFD_TYPE_RGBA && pfd.cDepthBits > 15)
                    chosen = i;
            if (!chosen || !SetPixelFormat(dc, chosen, &pfd)) return;
            context = wglCreateContext(dc);
            if (!context || !wglMakeCurrent(dc, context)) return;
            w = std::make_unique<GfxWindow>();
            w->window = window;
            w->dc = dc;
            w->context = context;
            w->width = w->height = kViewport;
            w->ready = 1;
            ProbeDriver();
            w->SetViewport(0, 0, kViewport, kViewport);
            w->SetRenderFlags(kFlagLit);
            glEnableClientState(GL_VERTEX_ARRAY);
            glDisable(GL_SCISSOR_TEST);
            ready = gProcs.drawElements != nullptr;
        });
    }
    ~MeshWindow() {
        host.run([&] {
            w.reset();
            wglMakeCurrent(0, 0);
            if (context) wglDeleteContext(context);
            if (dc) ReleaseDC(window, dc);
            if (window) DestroyWindow(window);
            platform::OpenGlUnloadDriver();
        });
        platform::engine::UnloadDriver();
        platform::vport::Unload();
    }
};

// A grid in the middle of the view, facing the viewer, one strip a row.
struct Grid {
    std::vector<float> positions, normals;
    std::vector<std::vector<int32_t>> strips;
    Grid() {
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x) {
                positions.insert(positions.end(), {-0.8f + 1.6f * x / kGrid, -0.8f + 1.6f * y / kGrid, 0});
                normals.insert(normals.end(), {0, 0, 1});
            }
        for (int y = 0; y < kGrid; ++y) {
            std::vector<int32_t> s;
            for (int x = 0; x <= kGrid; ++x) {
                s.push_back((y + 1) * (kGrid + 1) + x);
                s.push_back(y * (kGrid + 1) + x);
            }
            strips.push_back(std::move(s));
        }
    }
};

void FacesPerSecond(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kMeshFaces);
    state.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMeshFaces, benchmark::Counter::kIsRate);
}

void MeshFacesDrawMeshArrays(benchmark::State& state) {
    MeshWindow m;
    if (!m.ready) {
        state.SkipWithError("no context with the private indexed draw");
        return;
    }
    const Grid grid;
    std::vector<TabHdr*> tables;
    std::vector<FaceGroup> groups(grid.strips.size());
    TabHdr* list = TabCreate(static_cast<int32_t>(groups.size()), sizeof(FaceGroup*));
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<int32_t>& s = grid.strips[g];
        for (TabHdr** t : {&groups[g].vertexIndices, &groups[g].normalIndices}) {
            *t = TabCreate(static_cast<int32_t>(s.size()), sizeof(int32_t));
            std::copy(s.begin(), s.end(), TabItems<int32_t>(*t));
            tables.push_back(*t);
        }
        TabItems<FaceGroup*>(list)[g] = &groups[g];
    }
    Material material;
    material.diffuse = {0.2f, 0.6f, 0.9f};
    m.host.run([&] {
        m.w->SetMeshLayout(7, 0, grid.positions.data(), 0, grid.normals.data(), 0, 0, nullptr, 1, &material);
        for (auto _ : state) {
            m.w->DrawMeshArrays(7, 0, list, nullptr);
            glFinish();
        }
    });
    FacesPerSecond(state);
    for (TabHdr* t : tables) TabFree(t);
    TabFree(list);
}

void MeshFacesReference(benchmark::State& state) {
    MeshWindow m;
    if (!m.ready) {
        state.SkipWithError("no context with the private indexed draw");
        return;
    }
    const Grid grid;
    m.host.run([&] {
        // The state DrawMeshArrays runs with: lit, vertex and normal arrays.
        glEnable(GL_LIGHTING);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, grid.positions.data());
        glNormalPointer(GL_FLOAT, 0, grid.normals.data());
        const GLfloat diffuse[4] = {0.2f, 0.6f, 0.9f, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        for (auto _ : state) {
            for (const std::vector<int32_t>& s : grid.strips)
                glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(s.size()), GL_UNSIGNED_INT, s.data());
            glFinish();
        }
    });
    FacesPerSecond(state);
}

BENCHMARK(MeshFacesDrawMeshArrays)->Name("MeshFaces/DrawMeshArrays")->Unit(benchmark::kMicrosecond);
BENCHMARK(MeshFacesReference)->Name("MeshFaces/reference")->Unit(benchmark::kMicrosecond);

// ---- texture preparation --------------------------------------------------------

constexpr int kTexture = 256;

// A 32-bit bitmap (header, then pixels) of a smooth gradient with noise, so
// that the dithers carry errors and the low bits vary.
std::vector<uint8_t> TextureBitmap() {
    std::vector<uint8_t> b(kBitmapHeaderBytes + size_t{kTexture} * kTexture * 4);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kTexture;
    h.biHeight = kTexture;
    h.biPlanes = 1;
    h.biBitCount = 32;
    std::memcpy(b.data(), &h, sizeof h);
    uint32_t seed = 12345;
    for (size_t i = kBitmapHeaderBytes; i < b.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = static_cast<uint8_t>((i / 4 % kTexture) + (seed >> 29));
    }
    return b;
}

void Megapixels(benchmark::State& state) {
    const double pixels = static_cast<double>(state.iterations()) * kTexture * kTexture;
    state.SetItemsProcessed(state.iterations() * kTexture * kTexture);
    state.counters["Mpixels/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void FlipOurs(benchmark::State& state) {
    const std::vector<uint8_t> bitmap = TextureBitmap();
    for (auto _ : state) {
        uint8_t* copy = PrepareTextureCopy(reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data()));
        benchmark::DoNotOptimize(copy);
        delete[] copy;
    }
    Megapixels(state);
}

void FlipReference(benchmark::State& state) {
    const std::vector<uint8_t> bitmap = TextureBitmap();
    const size_t row = size_t{kTexture} * 4;
    for (auto _ : state) {
        auto* copy = new uint8_t[bitmap.size()];
        std::memcpy(copy, bitmap.data(), kBitmapHeaderBytes);
        for (int y = 0; y < kTexture; ++y)
            std::memcpy(copy + kBitmapHeaderBytes + y * row, bitmap.data() + kBitmapHeaderBytes + (kTexture - 1 - y) * row,
                        row);
        benchmark::DoNotOptimize(copy);
        delete[] copy;
    }
    Megapixels(state);
}

void OrderedOurs(benchmark::State& state) {
    const std::vector<uint8_t> bitmap = TextureBitmap();
    std::vector<uint8_t> out(bitmap.size() - kBitmapHeaderBytes);
    for (auto _ : state) {
        OrderedDither(bitmap.data() + kBitmapHeaderBytes, out.data(), kTexture, kTexture);
        benchmark::DoNotOptimize(out.data());
    }
    Megapixels(state);
}

// The textbook ordered dither to 4 bits a channel: a 4 x 4 Bayer threshold
// added before the low bits are dropped.
void OrderedReference(benchmark::State& state) {
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const std::vector<uint8_t> bitmap = TextureBitmap();
    const uint8_t* src = bitmap.data() + kBitmapHeaderBytes;
    std::vector<uint8_t> out(bitmap.size() - kBitmapHeaderBytes);
    for (auto _ : state) {
        for (int y = 0; y < kTexture; ++y)
            for (int x = 0; x < kTexture; ++x)
                for (int k = 0; k < 4; ++k) {
                    const size_t at = (size_t(y) * kTexture + x) * 4 + k;
                    out[at] = static_cast<uint8_t>(std::min(src[at] + kBayer[y & 3][x & 3], 255) & 0xF0);
                }
        benchmark::DoNotOptimize(out.data());
    }
    Megapixels(state);
}

void FloydSteinbergOurs(benchmark::State& state) {
    const std::vector<uint8_t> bitmap = TextureBitmap();
    std::vector<uint8_t> out(bitmap.size() - kBitmapHeaderBytes);
    for (auto _ : state) {
        FloydSteinbergDither(bitmap.data() + kBitmapHeaderBytes, out.data(), kTexture, kTexture);
        benchmark::DoNotOptimize(out.data());
    }
    Megapixels(state);
}

// The textbook Floyd-Steinberg dither to 4 bits a channel: one error plane
// the size of the image (a spare column each side, a spare row below),
// left to right on every row.
void FloydSteinbergReference(benchmark::State& state) {
    const std::vector<uint8_t> bitmap = TextureBitmap();
    const uint8_t* src = bitmap.data() + kBitmapHeaderBytes;
    std::vector<uint8_t> out(bitmap.size() - kBitmapHeaderBytes);
    const size_t stride = kTexture + 2;
    std::vector<int> error(stride * (kTexture + 1) * 3);
    for (auto _ : state) {
        std::fill(error.begin(), error.end(), 0);
        for (int y = 0; y < kTexture; ++y)
            for (int x = 0; x < kTexture; ++x) {
                const size_t at = (size_t(y) * kTexture + x) * 4;
                for (int k = 0; k < 3; ++k) {
                    int* e = error.data() + k * stride * (kTexture + 1);
                    const size_t cell = size_t(y) * stride + x + 1;
                    const int s = src[at + k] + e[cell];
                    const int q = std::clamp(s, 0, 255) & 0xF0;
                    const int d = s - q;
                    out[at + k] = static_cast<uint8_t>(q);
                    e[cell + 1] += d * 7 / 16;
                    e[cell + stride - 1] += d * 3 / 16;
                    e[cell + stride] += d * 5 / 16;
                    e[cell + stride + 1] += d / 16;
                }
                out[at + 3] = src[at + 3];
            }
        benchmark::DoNotOptimize(out.data());
    }
    Megapixels(state);
}

BENCHMARK(FlipOurs)->Name("TextureFlip/ours");
BENCHMARK(FlipReference)->Name("TextureFlip/reference");
BENCHMARK(OrderedOurs)->Name("TextureOrdered/ours");
BENCHMARK(OrderedReference)->Name("TextureOrdered/reference");
BENCHMARK(FloydSteinbergOurs)->Name("TextureFloydSteinberg/ours");
BENCHMARK(FloydSteinbergReference)->Name("TextureFloydSteinberg/reference");

}  // namespace

int main(int argc, char** argv) {
    // The mesh draws reach the board's threads, so they compare wall time;
    // texture preparation is one thread's loop.
    const std::vector<bench::RatioRow> rows = {
        {"MeshFaces/DrawMeshArrays", "MeshFaces/DrawMeshArrays", "MeshFaces/reference", 0, bench::Clock::kReal},
        {"TextureFlip/ours", "TextureFlip/ours", "TextureFlip/reference", 0, bench::Clock::kCpu},
        {"TextureOrdered/ours", "TextureOrdered/ours", "TextureOrdered/reference", 0, bench::Clock::kCpu},
        {"TextureFloydSteinberg/ours", "TextureFloydSteinberg/ours", "TextureFloydSteinberg/reference", 0,
         bench::Clock::kCpu},
        {"Fence100k/set", "Fence100k/set", "Fence100k/set_reference", 0, bench::Clock::kCpu},
        {"Fence100k/test", "Fence100k/test", "Fence100k/test_reference", 0, bench::Clock::kCpu},
    };
    return bench::RunWithRatios(argc, argv, rows);
}
