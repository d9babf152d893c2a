// sw_compare: the main job's software-rendering scene drawn twice, by this
// system's driver with its fast paths off on the built-in simulated machine
// (as the main job's step draws it) and by an independent software OpenGL
// (OSMesa) on a buffer of the same size; prints how many pixels differ and
// by how much at most. Informational only: two renderers may round and
// place edges differently within what OpenGL allows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"
#include "bench/osmesa_gl.h"

namespace {

namespace scene = hlxsim::scene;

constexpr int kExitCompared = 0;
constexpr int kExitNoPicture = 1;

// 8-bit RGB, top row first, as the step reads the window back.
using Rgb = std::vector<uint8_t>;

bool Ours(Rgb* rgb) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.timestampInterrupt = true;
    platform::MachineInit(config);
    hlxsim::Options options;
    hlxsim::RunFacts facts;
    std::ostringstream out;
    hlxsim::StepContext ctx{options, out, facts, {}};
    const bool ok = hlxsim::RenderSoftwareScene(ctx, rgb);
    platform::engine::UnloadDriver();
    platform::vport::Unload();
    if (!ok) std::fprintf(stderr, "sw_compare: this system's picture: %s\n", ctx.error.c_str());
    return ok;
}

bool Reference(Rgb* rgb) {
    hlxref::ReferenceGl ref;
    if (!ref.Open(scene::kWidth, scene::kHeight, 32)) {
        std::fprintf(stderr, "sw_compare: reference: %s\n", ref.why().c_str());
        return false;
    }
    scene::Draw(ref.gl(), nullptr);
    ref.gl().Finish();
    rgb->resize(static_cast<size_t>(scene::kWidth) * scene::kHeight * 3);
    for (int row = 0; row < scene::kHeight; ++row) {
        // Blue, green, red, alpha bytes; GL row 0 at the bottom.
        const uint8_t* from = ref.Row(scene::kHeight - 1 - row);
        uint8_t* to = &(*rgb)[static_cast<size_t>(row) * scene::kWidth * 3];
        for (int x = 0; x < scene::kWidth; ++x) {
            to[x * 3 + 0] = from[x * 4 + 2];
            to[x * 3 + 1] = from[x * 4 + 1];
            to[x * 3 + 2] = from[x * 4 + 0];
        }
    }
    return true;
}

const uint8_t* At(const Rgb& rgb, int glX, int glY) {
    return &rgb[(static_cast<size_t>(scene::kHeight - 1 - glY) * scene::kWidth + glX) * 3];
}

}  // namespace

int main() {
    Rgb ours, reference;
    if (!Ours(&ours) || !Reference(&reference)) return kExitNoPicture;
    size_t differing = 0, rounding = 0;
    int largest = 0, largestX = 0, largestY = 0;
    for (int y = 0; y < scene::kHeight; ++y)
        for (int x = 0; x < scene::kWidth; ++x) {
            const uint8_t* a = At(ours, x, y);
            const uint8_t* b = At(reference, x, y);
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
            if (!d) continue;
            ++differing;
            rounding += d <= 2;
            if (std::getenv("SW_COMPARE_LIST") && d > 2) std::printf("%d %d %d\n", x, y, d);
            if (d > largest) largest = d, largestX = x, largestY = y;
        }
    std::printf("sw_compare: %d x %d window, this system's driver (fast paths off) against the reference (OSMesa)\n",
                scene::kWidth, scene::kHeight);
    std::printf("  differing pixels: %zu of %d (%.3f%%)\n", differing, scene::kWidth * scene::kHeight,
                100.0 * static_cast<double>(differing) / (scene::kWidth * scene::kHeight));
    std::printf("  of which by at most 2 of 255 (rounding): %zu; the rest are edge pixels one side covers and the other not\n", rounding);
    std::printf("  largest difference: %d of 255 in one component", largest);
    if (largest) std::printf(", first at (%d, %d), window coordinates from the bottom left", largestX, largestY);
    std::printf("\n  probes (red, green, blue): ours / reference\n");
    for (const scene::Probe& p : scene::kProbes) {
        const uint8_t* a = At(ours, p.x, p.y);
        const uint8_t* b = At(reference, p.x, p.y);
        std::printf("    %-40s (%3d, %3d): (%d, %d, %d) / (%d, %d, %d)\n", p.what, p.x, p.y, a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    return kExitCompared;
}
