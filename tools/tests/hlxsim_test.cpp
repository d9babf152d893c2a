#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/core/debuglog.h"
#include "tools/hlxsim/desktop_scene.h"
#include "tools/hlxsim/host3d_window.h"
#include "tools/hlxsim/pixels_scene.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/tests/png_read.h"

namespace {

using hlxsim::testing::readPng;

// The host program lands beside this test program.
std::string hlxsimPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "hlxsim";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "hlxsim";
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string tag() { return "hlxsim_test_" + std::to_string(getpid()); }

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs hlxsim with `args` (after the shell's `env` assignments), capturing
// both streams through files in the test's working directory; the software
// step's picture goes to a file of the test's own, removed afterwards.
RunResult runHlxsim(const std::string& args, const std::string& env = "") {
    std::string outPath = tag() + ".out", errPath = tag() + ".err", softwarePath = tag() + "_software.png";
    std::string cmd = env + " '" + hlxsimPath() + "' --software-picture " + softwarePath + " " + args + " >" +
                      outPath + " 2>" + errPath;
    int status = std::system(cmd.c_str());
    RunResult r;
    if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    std::remove(softwarePath.c_str());
    return r;
}

// A file that lives for one test.
class TempFile {
public:
    TempFile(const std::string& suffix, const std::string& text) : path_(tag() + suffix) {
        std::ofstream(path_) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
private:
    std::string path_;
};

// The default machine: each step says what it shows, then shows it, and the
// run ends with the summary.
TEST(Hlxsim, WithoutArgumentsRunsEveryStepOnTheBuiltInMachine) {
    const std::string picture = tag() + "_default.png";
    RunResult r = runHlxsim("--screenshot " + picture);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    for (const char* text : {
             "hlxsim: machine from the built-in configuration",
             "Windows XP (5.1.2600, Service Pack 2)", "1024 MB", "HLX 5300", "\\\\.\\DISPLAY1",
             "(0,0)-(1280,1024)", "primary", "\\Device\\Video0 -> \\Registry\\Machine\\",
             "== miniport\n  The miniport hlxqm",
             "PCI function 0 (bus 1, device 0): HwFindAdapter found it, HwInitialize succeeded",
             "chip: device 0x6B21, family MT61 (44)", "video memory: 128 MB", "bus: AGP 4x",
             "event log: empty", "\n  modes offered: ",
             "\n  displays the display objects offer: 3\n"
             "    display 1: CRT (analog output), connected, found over DDC: identification block \"HLX CRT 21\" "
             "(HLX, product 0x2101)\n"
             "    display 2: TV, nothing attached\n"
             "    display 3: DFP (digital output, internal transmitter), connected, found over DDC: identification "
             "block \"HLX DFP 19\" (HLX, product 0x1901)\n",
             "\n  HardwareInformation values under the device key:\n    HardwareInformation.ChipType: \"HLX 5300\"\n",
             "\n    HardwareInformation.MemoryType: \"DDR SDRAM\"\n",
             "\n  clocks: memory 275.00 MHz (275.00 MHz to 275.00 MHz)",
             "== multimedia\n  A stand-in capture driver", "  multimedia children: 6\n    NTkvlvtuxx (0x80000003)\n",
             "  decoder on the I2C bus at 0x8A: identification byte 0x4D\n",
             "  mode set in the middle (done): capture control written 0x0 0x10, now running\n",
             "  fields captured 6 of 6, lost 0; 6 frames in the driver's pages match what the capture unit wrote\n",
             "  counts: capture interrupts 6, DMA completions 6, DMA tables 6, transfers refused 0, I2C bytes 4\n",
             "== display\n  The display driver hlxq",
             "display 1: 1280 x 1024, 32 bits per pixel, 75 Hz; primary surface created",
             "\n    mode set on controller 1: h total 1688, display 1280, sync ",
             "\n    pixel clock read back from the PLL: 135.00 MHz (75 Hz)\n", "\n    bandwidth: the mode takes ",
             "HOOK_BITBLT", "the driver describes the board: PCI id 0x1C4E6B21, family 44",
             "queue 0: a ring of 262144 dwords; the command processor has read everything written to it",
             "client viewer.exe: capabilities: ", "second queue",
             "client viewer.exe: two command queues; waits sleep on the timestamp interrupt",
             "lock event refused with not supported on this device (0x4): two queues need no lock protocol",
             "client viewer.exe: queue 1: buffer 1 (3 no-op dwords) submitted; the wait answered it retired",
             "-- the same board without its second command fetcher",
             "client viewer.exe: one command queue; waits sleep on the timestamp interrupt",
             "lock event registered: owner id 2",
             "holds the hardware lock (lock word 0x80000002: held by owner 2) and ends without releasing it",
             "client checker.exe: finds the lock word 0x1 (free: the driver took it back)",
             "client checker.exe: takes the lock", "display driver shut down",
             "== opengl on the display driver\n  The sample application hello_gl_c runs as its own process",
             "  hello_gl_c prints:\n    pixel format ",
             "\n    GL_VENDOR: KVL Systems Inc.\n", "\n    GL_VERSION: 1.3",
             "\n    GL_VIEWPORT: 0 0 632 453\n", "\n    GL_COLOR_CLEAR_VALUE: 0 0.25 0.5 1\n",
             "\n    GL_MODELVIEW_MATRIX translation: 0.5 0 0\n",
             "\n    GL_VERTEX_ARRAY_SIZE: 2, GL_VERTEX_ARRAY_POINTER: the triangle's array\n",
             "\n    SwapBuffers: TRUE\n", "\n    glGetError: 0x0\n",
             "== clear and swap\n  An application makes a context current on a 640 x 480 window",
             "(the first double-buffered one)", "  swaps: 3 of 3 returned TRUE; glGetError 0x0\n",
             "  buffers as granted:\n    front: the primary surface (block 0), 1280 x 1024, 32 bits",
             "asked 1280 x 1024, 32 bits, tiling 2, flags 0x84010C21: granted block ",
             "depth-stencil: asked 640 x 480, 32 bits, tiling 4, flags 0x350821: granted block ",
             "  fast-swap state: 1 (",
             "): (51, 102, 255), the last clear colour\n",
             "== software rendering\n  With the OpenGL driver's fast paths off",
             "window 640 x 480 at (100, 80), pixel format ", "32-bit colour, 24-bit depth, double-buffered",
             "read back from the primary surface at video memory offset ",
             "    overlap of the two (the near triangle) at (260, 200): (",
             "== textures\n  An application makes a 64 x 64 texture from a GL_BGRA image",
             "    width 64, height 64, internal format 0x8058\n",
             "    component sizes: red 8, green 8, blue 8, alpha 8; compressed 0\n",
             "glAreTexturesResident TRUE (the texture is complete)",
             "    width 64, internal format 0x83F0, compressed 1, compressed image size 2048 bytes\n",
             "    glGetCompressedTexImageARB returns the uploaded DXT1 image: yes\n",
             "== pixels\n  With the OpenGL driver's fast paths off, an application draws a 64 x 64 RGB image",
             "window 480 x 360 at (760, 80), pixel format ",
             "    bitmap text, the H's left stroke at (177, 325): (255, 255, 0)\n",
             "    copied text, the H's left stroke at (177, 295): (255, 255, 0)\n",
             "  \"HLX LISTS\" twice in cyan through display lists: 10 lists made (one per glyph,\n",
             ": 19 lists executed;\n",
             "    text through glCallLists, the H's left stroke at (17, 125): (0, 255, 255)\n",
             "    text through a nested list, the H's left stroke at (17, 105): (0, 255, 255)\n",
             "== object buffers\n  With the OpenGL driver's fast paths off, an application keeps a triangle strip",
             "  buffer 1: glNewObjectBufferKVL(100 bytes, GL_STATIC_KVL) holding a 4-vertex strip\n",
             "  a timestamp sent after the draw and waited on\n  GL_OBJECT_BUFFER_SIZE_KVL: 4096\n",
             "  pixels (red, green, blue): centre (0, 255, 0), corner (0, 0, 0)\n",
             "== pbuffers\n  With the OpenGL driver's fast paths off, an application makes a 256 x 256 pbuffer",
             "  query words: width 256, height 256, lost 0, texture target 0x207A, mipmap level 0\n",
             "centre pixel (red, green, blue, alpha): (64, 128, 191, 255)\n",
             "  wglReleaseTexImageARB: TRUE; unit 0's 2D texture is 9 again\n",
             "  wglReleasePbufferDCARB: TRUE, wglDestroyPbufferARB: TRUE\n",
             "== control panel\n", "  page of hlxqinf shown (", "    hlxqmul: not offered for this display\n",
             "  again on a machine with two displays, 1024 x 768 side by side:\n",
             "== setup\n  The system's device installation runs the adapter's co-installer",
             ": the co-installer answered 0xE0000226 (post-processing required), then 0 after the install\n",
             "  RunOnce \"hqymxins\" = \"hqymxins FirstInstall\"\n",
             "  service HLXQUTIL: created (type 0x110, automatic start, C:\\WINDOWS\\system32\\hqyhser.exe, "
             "LocalSystem) and started\n",
             "none left under the display class\n",
             "  3dsmax.ini [WindowState] GFXDevice = \"kvlom5gl.drv\"\n",
             "  3dsmax.ini [Performance] DualPlanes = \"1\"\n",
             "== 3D host\n  The 3D host stand-in runs as its own process with the OpenGL driver's fast paths off",
             "  the host's 3dsmax.ini names the graphics driver kvlom5gl.drv\n",
             "  GetDriverString: \"KVL Helix Studiolux v.", "  GetInterfaceVersion: 512\n",
             "  QueryCapability 0-25: 1 1 1 ",
             "  Top (320 x 240 at (0, 0)): mesh done 1 time(s); UpdateScreen ",
             "hit on the triangle 1, off it 0\n",
             "  pixels (red, green, blue) at each mesh's centre, host window coordinates from the top left:\n",
             "    Perspective at (520, 336): (", "; in the viewport's capture: (",
             "== dual-screen hooks\n",
             "    monitor \\\\.\\DISPLAY1: (0, 0) - (2048, 768), work area (0, 0) - (2048, 738)\n",
             "    window dragged across the seam to (760, 150): (760, 150) - (1260, 500) -> (524, 150) - (1024, 500)\n",
             "    dialog shown across the seam: (824, 284) - (1224, 484) -> (1336, 284) - (1736, 484)\n",
             "pointer on screen 2: (1300, 100) - (1800, 450) -> (1024, 0) - (2048, 738)\n",
             "  the hooks ran in the application's process (its own copy of KVLPDLGL.DLL): yes\n",
             "== screen", "written to " ,
             "== summary\n  board: HLX 5300 (MT61 chip, 128 MB of video memory)",
             "miniport hlxqm: came up; display driver hlxq: came up; OpenGL driver hlxqgl: came up",
             "  not built yet: ", "hlxsim: 18 of 18 steps passed"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // The sample's draw reaches the host pipeline (no chip back end takes
    // it on either road) and is reported as drawn, never as recorded.
    EXPECT_NE(r.out.find("cleared and drew its triangle"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("recorded"), std::string::npos) << r.out;
    // The recording escape service of the OpenGL tests is no part of the main job.
    EXPECT_EQ(r.out.find("recording fake"), std::string::npos) << r.out;

    // The picture has display 1's size.
    const auto png = readPng(picture);
    ASSERT_TRUE(png.ok) << picture;
    EXPECT_EQ(png.width, 1280u);
    EXPECT_EQ(png.height, 1024u);
    std::remove(picture.c_str());
}

// The desktop's shapes as the scene describes them: the bands' brushes
// repeat from the screen's origin; a line has its start pixel and not its
// end; a fill covers the pixels whose top-left corner is inside (the
// alternate rule leaves the ring's inner square empty, the winding rule
// fills it); the small circles are the 2D engine's outlines, row by row.
void drawShapesReference(std::vector<uint32_t>& ref, int width) {
    namespace d = hlxsim::desktop;
    auto put = [&](int x, int y, uint32_t c) { ref[size_t(y) * width + x] = c; };
    for (int y = d::kHatchBand.top; y < d::kHatchBand.bottom; ++y)
        for (int x = d::kHatchBand.left; x < d::kHatchBand.right; ++x)
            put(x, y, d::CrossHatchAt(x, y) ? d::kHatchColour : 0x00FFFFFFu);
    for (int y = d::kPatternBand.top; y < d::kPatternBand.bottom; ++y)
        for (int x = d::kPatternBand.left; x < d::kPatternBand.right; ++x) put(x, y, d::PatternPixel(x, y));
    auto line = [&](d::Point a, d::Point b) {
        const int dx = b.x - a.x, dy = b.y - a.y, n = std::max(std::abs(dx), std::abs(dy));
        for (int k = 0; k < n; ++k) put(a.x + k * dx / n, a.y + k * dy / n, d::kLineColour);
    };
    for (size_t i = 0; i + 1 < std::size(d::kZigzag); ++i) line(d::kZigzag[i], d::kZigzag[i + 1]);
    for (const auto& l : d::kAxisLines) line(l[0], l[1]);
    for (const auto& [at, hole] : {std::pair{d::kRingAlternate, true}, std::pair{d::kRingWinding, false}})
        for (int y = 0; y < d::kRingSize; ++y)
            for (int x = 0; x < d::kRingSize; ++x) {
                const bool inner = x >= d::kRingInset && x < d::kRingSize - d::kRingInset && y >= d::kRingInset &&
                                   y < d::kRingSize - d::kRingInset;
                if (!(inner && hole)) put(at.x + x, at.y + y, d::kRingColour);
            }
    static const char* const kOutlines[10][10] = {
        {"X"},
        {"XX", "XX"},
        {".X.", "X.X", ".X."},
        {".XX.", "X..X", "X..X", ".XX."},
        {".XXX.", "X...X", "X...X", "X...X", ".XXX."},
        {"..XX..", ".X..X.", "X....X", "X....X", ".X..X.", "..XX.."},
        {"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."},
        {"...XX...", ".XX..XX.", ".X....X.", "X......X", "X......X", ".X....X.", ".XX..XX.", "...XX..."},
        {"...XXX...", ".XX...XX.", ".X.....X.", "X.......X", "X.......X", "X.......X", ".X.....X.", ".XX...XX.",
         "...XXX..."},
        {"....XX....", "..XX..XX..", ".X......X.", ".X......X.", "X........X", "X........X", ".X......X.",
         ".X......X.", "..XX..XX..", "....XX...."},
    };
    for (int dia = 1; dia <= d::kCircles; ++dia)
        for (int row = 0; row < dia; ++row)
            for (int col = 0; col < dia; ++col)
                if (kOutlines[dia - 1][row][col] == 'X')
                    put(d::kCircleAt.x + (dia - 1) * d::kCircleStep + col, d::kCircleAt.y + row, d::kCircleColour);
}

// The row of pictures below the shapes: the sprite where it is not the key
// colour, the blend of each channel over the desktop already there, and the
// stretched image.
void drawPictureRowReference(std::vector<uint32_t>& ref, int width) {
    namespace d = hlxsim::desktop;
    for (int y = 0; y < d::kSpriteHeight; ++y)
        for (int x = 0; x < d::kSpriteWidth; ++x)
            if (d::SpritePixel(x, y) != d::kSpriteKey)
                ref[size_t(d::kSpriteAt.y + y) * width + d::kSpriteAt.x + x] = d::SpritePixel(x, y);
    for (int y = 0; y < d::kBlendHeight; ++y)
        for (int x = 0; x < d::kBlendWidth; ++x) {
            uint32_t& p = ref[size_t(d::kBlendAt.y + y) * width + d::kBlendAt.x + x];
            const uint32_t s = d::BlendSource(x, y);
            uint32_t out = 0;
            for (int shift : {0, 8, 16}) out |= d::BlendChannel(s >> shift & 0xFF, p >> shift & 0xFF) << shift;
            p = out;
        }
    // With the default feature flags the driver leaves stretches to the
    // engine (and the source is a host bitmap), whose COLORONCOLOR
    // magnification takes the source pixel under each target pixel's
    // centre: floor((2i + 1) x source / (2 x target)).
    auto sampled = [](int i, int source, int target) { return (2 * i + 1) * source / (2 * target); };
    for (int y = 0; y < d::kStretchHeight; ++y)
        for (int x = 0; x < d::kStretchWidth; ++x)
            ref[size_t(d::kStretchAt.y + y) * width + d::kStretchAt.x + x] =
                d::StretchSource(sampled(x, d::kStretchSourceWidth, d::kStretchWidth),
                                 sampled(y, d::kStretchSourceHeight, d::kStretchHeight));
}

// A window's title as the reference draws it: FreeType's monochrome DejaVu
// Sans glyphs at the title size, each glyph's bitmap at the pen plus its
// bearing from the baseline (the cell's top plus the font's ascent rounded
// up), the pen advancing by each glyph's advance rounded to whole pixels.
void paintTitleText(std::vector<uint32_t>& ref, int width, int height, const hlxsim::desktop::Box& window,
                    const char* title) {
    namespace d = hlxsim::desktop;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, d::kTitleFontPixels), 0);
    const int baseline = window.top + d::kTitleTextY + int((face->size->metrics.ascender + 63) >> 6);
    int pen = window.left + d::kTitleTextX;
    for (const char* c = title; *c; ++c) {
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(uint8_t(*c)), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
        const FT_GlyphSlot g = face->glyph;
        for (int v = 0; v < int(g->bitmap.rows); ++v)
            for (int u = 0; u < int(g->bitmap.width); ++u) {
                const int x = pen + g->bitmap_left + u, y = baseline - g->bitmap_top + v;
                const bool ink = (g->bitmap.buffer[v * g->bitmap.pitch + u / 8] >> (7 - u % 8)) & 1;
                if (ink && x >= 0 && y >= 0 && x < width && y < height)
                    ref[size_t(y) * width + x] = d::kTitleTextColour;
            }
        pen += int((g->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Red as the monitor shows it once the control panel's user has kept red at
// gamma 2.00: the channel through the ramp (i / 255)^(1 / 2) x 255 + 0.5,
// clamped to 0-255 and truncated; green and blue unchanged.
uint32_t throughRedGamma(uint32_t rgb) {
    const double v = std::pow(double(rgb >> 16 & 0xFF) / 255.0, 1.0 / 2.0) * 255.0 + 0.5;
    const uint32_t red = uint32_t(std::min(std::max(v, 0.0), 255.0));
    return red << 16 | (rgb & 0xFFFF);
}

// The desktop step's picture, pixel for pixel, against the same scene drawn
// here in software: background bands, the shapes, the colour-keyed sprite,
// the blended and the stretched image, then each window bottom to top with its
// frame, title bar (Palette's a gradient), title text and client area, the
// image, the device bitmap's quarters, the client's fill of its window, and the
// clock at its new place. The control panel step leaves red at gamma 2.00, so
// the screen shows the reference's red through that ramp.
TEST(Hlxsim, TheDesktopPictureMatchesASoftwareReference) {
    namespace d = hlxsim::desktop;
    namespace scene = hlxsim::scene;
    const std::string picture = tag() + "_desktop.png";
    RunResult r = runHlxsim("--screenshot " + picture);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"== desktop\n", "fills and ", "copies accelerated", "Clock moved from (960, 60)",
                             "    the red gamma stays at 2.00: the monitor shows red through the ramp from here on\n",
                             "put display 1 at 8 bits per pixel", "a grey ramp of 256 entries realized",
                             "(10 small-circle packets); 0 drawn by the engine instead",
                             "visible region is 3 clip rectangles", "ran in 3 passes", "ring dwords",
                             "  kernel client: registered for events 0x100FF",
                             "\n    heard during the standby: 0x10, ",
                             "\n    heard during the change of mode (whose new PDEV holds no slot): 0x10, ",
                             "window titles in text through the text hook", "Palette's title bar a horizontal gradient",
                             "image blended at constant alpha 0x60, a 32 x 24 image stretched to 80 x 56 in COLORONCOLOR mode (3 of 3 drawn)",
                             "  tiling: the primary, macro-tiled, went linear and back to macro-tiled through the "
                             "full-screen client mode (escape 0x400111, answers 0, 0, 0, 0); controller 1 sent the "
                             "same picture throughout\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    const auto png = readPng(picture);
    std::remove(picture.c_str());
    ASSERT_TRUE(png.ok);
    const int width = 1280, height = 1024;
    ASSERT_EQ(png.width, uint32_t(width));
    ASSERT_EQ(png.height, uint32_t(height));

    std::vector<uint32_t> ref(size_t(width) * height);
    auto paint = [&](const d::Box& b, auto colourAt) {
        for (int y = std::max(b.top, 0); y < std::min(b.bottom, height); ++y)
            for (int x = std::max(b.left, 0); x < std::min(b.right, width); ++x)
                ref[size_t(y) * width + x] = colourAt(x - b.left, y - b.top);
    };
    auto solid = [&](const d::Box& b, uint32_t c) { paint(b, [c](int, int) { return c; }); };
    auto window = [&](const d::Box& w, uint32_t client) {
        solid(w, d::kFrameColour);
        solid({w.left + d::kFrame, w.top + d::kFrame, w.right - d::kFrame, w.top + d::kTitleBottom}, d::kTitleColour);
        const d::Box button = d::ButtonOf(w);
        solid({w.left + button.left, w.top + button.top, w.left + button.right, w.top + button.bottom},
              d::kButtonColour);
        solid(d::ClientOf(w), client);
    };
    for (int y = 0; y < height; ++y) solid({0, y, width, y + 1}, d::BandColour(d::BandOf(y, height)));
    drawShapesReference(ref, width);
    drawPictureRowReference(ref, width);
    window(d::kNotes.rect, d::kNotes.client);
    paintTitleText(ref, width, height, d::kNotes.rect, d::kNotes.title);
    const d::Box notes = d::ClientOf(d::kNotes.rect);
    paint({notes.left + d::kImageX, notes.top + d::kImageY, notes.left + d::kImageX + d::kImageWidth,
           notes.top + d::kImageY + d::kImageHeight},
          d::ImagePixel);
    window(d::kPictures.rect, d::kPictures.client);
    paintTitleText(ref, width, height, d::kPictures.rect, d::kPictures.title);
    const d::Box pictures = d::ClientOf(d::kPictures.rect);
    paint({pictures.left + d::kBitmapX, pictures.top + d::kBitmapY, pictures.left + d::kBitmapX + d::kBitmapWidth,
           pictures.top + d::kBitmapY + d::kBitmapHeight},
          d::BitmapPixel);
    window(d::kViewer.rect, d::kViewerFill);
    paintTitleText(ref, width, height, d::kViewer.rect, d::kViewer.title);
    window(d::kPalette.rect, d::kPalette.client);
    {
        // Palette's title bar: the gradient over the bar's extent, then its button.
        const d::Box& w = d::kPalette.rect;
        const int extent = w.width() - 2 * d::kFrame;
        paint({w.left + d::kFrame, w.top + d::kFrame, w.right - d::kFrame, w.top + d::kTitleBottom},
              [&](int x, int) { return d::GradientPixel(d::kTitleColour, d::kTitleGradientEnd, x, extent); });
        const d::Box button = d::ButtonOf(w);
        solid({w.left + button.left, w.top + button.top, w.left + button.right, w.top + button.bottom},
              d::kButtonColour);
    }
    paintTitleText(ref, width, height, d::kPalette.rect, d::kPalette.title);
    window(d::kClockMoved, d::kClock.client);
    paintTitleText(ref, width, height, d::kClockMoved, d::kClock.title);
    const d::Box clock = d::ClientOf(d::kClockMoved);
    for (const d::Box& h : d::kClockHands)
        solid({clock.left + h.left, clock.top + h.top, clock.left + h.right, clock.top + h.bottom}, d::kHandColour);

    // The software-rendering, pixels and 3D host steps' windows lie over the
    // desktop; their pixels are checked by the scenes' own tests.
    auto inSceneWindow = [](int x, int y) {
        namespace pixels = hlxsim::pixels;
        namespace host = hlxsim::host3dwindow;
        return (x >= scene::kWindowX && x < scene::kWindowX + scene::kWidth && y >= scene::kWindowY &&
                y < scene::kWindowY + scene::kHeight) ||
               (x >= pixels::kWindowX && x < pixels::kWindowX + pixels::kWidth && y >= pixels::kWindowY &&
                y < pixels::kWindowY + pixels::kHeight) ||
               (x >= host::kX && x < host::kX + host::kWidth && y >= host::kY && y < host::kY + host::kHeight);
    };
    size_t mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (inSceneWindow(x, y)) continue;
            const uint8_t* q = &png.rgb[(size_t(y) * width + x) * 3];
            const uint32_t got = uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
            const uint32_t want = throughRedGamma(ref[size_t(y) * width + x]);
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": 0x" << std::hex << got << ", expected 0x" << want;
        }
    EXPECT_EQ(mismatches, 0u);
}

// Figures that depend on thread timing are never printed.
TEST(Hlxsim, TwoRunsPrintTheSame) {
    RunResult first = runHlxsim("--screenshot " + tag() + "_1.png");
    RunResult second = runHlxsim("--screenshot " + tag() + "_1.png");
    std::remove((tag() + "_1.png").c_str());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(first.out, second.out);
}

TEST(Hlxsim, ConfigurationFileShapesTheMachine) {
    TempFile cfg(".cfg", "[machine]\nos = nt4\nservice_pack = 6\nmemory_mb = 256\nboard = \"HLX 5100\"\n"
                         "[display 1]\n[display 2]\nrect = 0 0 1024 768\nbpp = 16\nfrequency = 60\n"
                         "[HKLM\\SOFTWARE\\Extra]\n\"A\"=dword:1\n");
    const std::string picture = tag() + "_config.png";
    RunResult r = runHlxsim("--config " + cfg.path() + " --screenshot=" + picture);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"Windows NT 4.0 (4.0.1381, Service Pack 6)", "256 MB", "Displays:       2",
                             "Board:          HLX 5100", "(1280,0)-(2304,768)  16 bpp  60 Hz", "\\Device\\Video1 -> ",
                             "display 2: 1024 x 768, 16 bits per pixel, 60 Hz"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_TRUE(readPng(picture).ok);
    std::remove(picture.c_str());
}

// A machine whose only display is a television: the TV object finds it by
// its load on either connector (no identification block answers), and the
// desktop's mode set locks the controller to the TV frame: the total the
// pixel search gives for NTSC 800 x 600, 981 x 740, in whole characters of
// 8 dots, 976, shown in place of the pixel PLL's reading.
TEST(Hlxsim, ATelevisionAloneIsFoundByItsLoadAndLocksTheDesktop) {
    struct Case {
        const char* tv;
        const char* tvLine;
    };
    const Case kCases[] = {
        {"composite",
         "\n    TV (display 2): NTSC on composite, 59.94 Hz; the controller's totals (976 x 740) are locked to it: "
         "one desktop frame lasts one TV frame\n"},
        {"s-video",
         "\n    TV (display 2): NTSC on S-video, 59.94 Hz; the controller's totals (976 x 740) are locked to it: "
         "one desktop frame lasts one TV frame\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tv);
        TempFile cfg(".cfg", std::string("[machine]\ncrt = no\ndfp = no\ntv = ") + c.tv + "\n[display 1]\n"
                                 "rect = 0 0 800 600\nfrequency = 60\n");
        const std::string picture = tag() + "_tv.png";
        RunResult r = runHlxsim("--config " + cfg.path() + " --screenshot " + picture);
        std::remove(picture.c_str());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const char* text : {"    display 1: CRT (analog output), nothing attached\n"
                                 "    display 2: TV, connected, found by the object: the encoder's load pattern on "
                                 "its connectors\n"
                                 "    display 3: DFP (digital output, internal transmitter), nothing attached\n",
                                 "\n    mode set on controller 1: h total 976, display 800, sync ", c.tvLine})
            EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
        EXPECT_EQ(r.out.find("pixel clock read back from the PLL"), std::string::npos) << r.out;
    }
}

// An empty file gives exactly the built-in machine.
TEST(Hlxsim, AnEmptyConfigurationIsTheBuiltInMachine) {
    TempFile empty(".cfg", "; nothing here\n");
    const std::string picture = tag() + "_e.png";
    RunResult builtIn = runHlxsim("--screenshot " + picture);
    RunResult fromFile = runHlxsim("--config " + empty.path() + " --screenshot " + picture);
    std::remove(picture.c_str());
    ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err;
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const std::string firstLine = "hlxsim: machine from " + empty.path() + "\n";
    ASSERT_EQ(fromFile.out.rfind(firstLine, 0), 0u) << fromFile.out;
    EXPECT_EQ(fromFile.out.substr(firstLine.size()),
              builtIn.out.substr(builtIn.out.find('\n') + 1));
}

// --verbose turns on the debug log's echo: each line reaches standard error
// when it is written, not in a section at the end.
TEST(Hlxsim, VerboseEchoesTheDebugLogAsItIsWritten) {
    testing::internal::CaptureStderr();
    platform::DebugLogEcho(true);
    OutputDebugStringA("first line\n");
    const std::string afterFirst = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    OutputDebugStringA("second line\n");
    platform::DebugLogEcho(false);
    OutputDebugStringA("not echoed\n");
    EXPECT_EQ(afterFirst, "first line\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "second line\n");

    RunResult r = runHlxsim("--verbose --screenshot " + tag() + "_v.png");
    std::remove((tag() + "_v.png").c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("== debug log"), std::string::npos);
}

TEST(Hlxsim, BadConfigurationsAndInvocationsSayWhatIsWrong) {
    struct Case {
        const char* name;
        std::string text;   // the configuration file's text; empty: no file
        std::string args;   // after "--config FILE" when there is a file
        std::string err;    // the first line of standard error, exactly
    };
    // FILE stands for the configuration file's path.
    const Case cases[] = {
        {"unknown key", "[machine]\nos = xp\n\nspeed = fast\n", "", "hlxsim: FILE:4: unknown key 'speed'"},
        {"unknown board", "[machine]\nboard = HLX 9000\n", "",
         "hlxsim: FILE:2: unknown board 'HLX 9000' (boards: HLX 5300, HLX 5100, HLX 5300 DC)"},
        {"test-only board", "[machine]\nboard = HLX 1500\n", "",
         "hlxsim: FILE:2: board 'HLX 1500' is a test profile of an older chip generation that the miniport "
         "does not support (boards: HLX 5300, HLX 5100, HLX 5300 DC)"},
        {"quoted board", "[machine]\nboard = \"HLX 2500\"\n", "",
         "hlxsim: FILE:2: board 'HLX 2500' is a test profile of an older chip generation that the miniport "
         "does not support (boards: HLX 5300, HLX 5100, HLX 5300 DC)"},
        {"display size", "[display 1]\nrect = 0 0 1000 700\n", "",
         "hlxsim: FILE:2: display size 1000x700 is not a mode the board and monitor can set (sizes: 640x480, "
         "800x600, 1024x768, 1280x1024, 1600x1200)"},
        {"display depth", "[display 1]\n\nbpp = 24\n", "",
         "hlxsim: FILE:3: bits per pixel 24 is not one the board and monitor can set (8, 16, 32)"},
        {"refresh rate", "[display 1]\nfrequency = 85\n", "",
         "hlxsim: FILE:2: refresh rate 85 is not one the board and monitor can set (60 Hz, 75 Hz)"},
        {"number out of range", "[machine]\nmemory_mb = 8\n", "",
         "hlxsim: FILE:2: number 8 is out of range (16-65536)"},
        {"not a number", "[machine]\nprocessors = two\n", "", "hlxsim: FILE:2: bad number 'two'"},
        {"missing file", "", "--config no-such-file.cfg", "hlxsim: no-such-file.cfg: cannot open the file"},
        {"directory", "", "--config .", "hlxsim: .: is a directory, not a configuration file"},
        {"config without a file", "", "--config", "hlxsim: --config needs a FILE"},
        {"config followed by an option", "", "--config --verbose", "hlxsim: --config needs a FILE"},
        {"empty config value", "", "--config=", "hlxsim: --config needs a FILE"},
        {"screenshot without a file", "", "--screenshot", "hlxsim: --screenshot needs a FILE"},
        {"unknown option", "", "--frobnicate", "hlxsim: unknown option '--frobnicate'"},
        {"step without a name", "", "--step", "hlxsim: --step needs a NAME"},
        {"no such step", "", "--step frobnicate", "hlxsim: no step 'frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.args, err = c.err;
        std::unique_ptr<TempFile> file;
        if (!c.text.empty()) {
            file = std::make_unique<TempFile>(".cfg", c.text);
            args = "--config " + file->path() + " " + c.args;
            err.replace(err.find("FILE"), 4, file->path());
        }
        RunResult r = runHlxsim(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), err);
        EXPECT_EQ(r.out.find("== machine"), std::string::npos) << "a step ran on a bad configuration";
    }
}

// The control panel step alone: the panel on the built-in machine, then
// again in an hlxsim of its own on two displays; each page's picture is
// written beside the screen's. The built-in board's two monitors are both on
// its first connector (connected displays 0x5), so the multi-screen page is
// not offered there; the second machine's board has a monitor on each of
// its two connectors (CRT and CRT2: 0x3), where the page shows both monitors and its Apply
// hands the large desktop to Windows and the display driver.
TEST(Hlxsim, TheControlPanelStepRunsAloneAndAgainOnTwoDisplays) {
    const std::string picture = tag() + "_panel.png";
    const std::string dir = picture.find('/') == std::string::npos ? "" : picture.substr(0, picture.rfind('/') + 1);
    const std::string one = dir + "pages-hlxqinf.png", two = dir + "pages-hlxqinf-two-displays.png";
    const std::string mul = dir + "pages-hlxqmul-two-displays.png";
    for (const std::string& path : {one, two, mul}) std::remove(path.c_str());
    RunResult r = runHlxsim("--step 'control panel' --screenshot " + picture);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("== machine"), std::string::npos) << r.out;
    for (const char* text : {"== control panel\n", "  the Display control panel for \\\\.\\DISPLAY1:\n",
                             "    hlxqinf: 1 page\n", "    hlxqmul: not offered for this display\n",
                             "  again on a machine with two displays, 1024 x 768 side by side:\n",
                             "      hlxqinf: 1 page\n", "-two-displays.png\n", "hlxsim: 1 of 1 steps passed"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    const size_t again = r.out.find("  again on a machine with two displays");
    ASSERT_NE(again, std::string::npos) << r.out;
    const std::string first = r.out.substr(0, again), second = r.out.substr(again);
    EXPECT_NE(first.find("\n    hlxqmul: not offered for this display\n"), std::string::npos) << first;
    // The second machine: each line of its run is indented by two more.
    for (const char* text : {
             "\n      hlxqmul: 1 page\n",
             "      the display selection answered connected displays 0x3 (a display mask, one bit per display "
             "number)\n",
             "      0x130001 (adjustment ranges) for display 0: answer 0\n",
             "    page of hlxqmul shown (", "pages-hlxqmul-two-displays.png\n",
             "      the page shows picture 165 on the left and picture 166 on the right\n",
             "      large desktop checked: the right picture is now picture 165; Apply pressed\n",
             "      ChangeDisplaySettingsExA calls (2):\n",
             "        ChangeDisplaySettingsExA(\\\\.\\DISPLAY2, {fields 0x180020, at (1024, 0), 0 x 0}, 0x10000001) -> 0\n",
             "        ChangeDisplaySettingsExA(NULL, NULL, 0x0) -> 0\n",
             "      the controllers' layout sent to the display driver:\n",
             // Display 2's detach freed controller 1: the driver takes the
             // layout and display 1 spans both rectangles.
             "        function 0x120003, index 0, 152 bytes, answer 0:\n",
             "      the desktop now: display 1 is 2048 x 768 at (0, 0); display 2 detached\n",
             // Controller 0 keeps display 0 (the CRT), controller 1 display 1
             // (the CRT2); the first record has the large-desktop flag.
             "          0000004C 00000000 00000400 00000300 00000000 00000000 00000000 00000000 00000000 00000000\n"
             "          00000001 0000004B 00000001 00000000 00000000 00000000 ",
         })
        EXPECT_NE(second.find(text), std::string::npos) << text << "\n" << second;
    EXPECT_EQ(second.find("not offered"), std::string::npos) << second;
    for (const std::string& path : {one, two, mul}) {
        const auto png = readPng(path);
        EXPECT_TRUE(png.ok) << path;
        EXPECT_GT(png.width, 300u) << path;
        std::remove(path.c_str());
    }
}

TEST(Hlxsim, HelpListsTheOptionsAndExitCodes) {
    RunResult help = runHlxsim("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"usage: hlxsim", "--config FILE", "--screenshot FILE", "--verbose",
                             "0  every step passed", "1  a step failed", "2  bad usage or a bad configuration"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    // A bad invocation prints the same usage on standard error.
    RunResult bad = runHlxsim("--frobnicate");
    EXPECT_NE(bad.err.find("exit codes:"), std::string::npos) << bad.err;
}

// A step that fails says which and why in words, and the run exits with 1
// after the summary.
TEST(Hlxsim, AFailingStepSaysWhy) {
    // Without GetVersionExA the OpenGL driver refuses to load, so the sample,
    // on the machine the file describes, fails; the step gives its exit status
    // and the first line it wrote on standard error.
    TempFile cfg(".cfg", "[machine]\nget_version_fails = yes\n");
    RunResult r = runHlxsim("--config " + cfg.path() + " --screenshot " + tag() + "_f.png");
    std::remove((tag() + "_f.png").c_str());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("hlxsim: step 'opengl on the display driver' failed: the sample hello_gl_c (", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find(") failed: exit status 1; opengl32: the OpenGL driver \"hlxqgl\" registered as "
                         "\"KVLHLXWS\" did not load: its DllMain refused the process"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("OpenGL driver hlxqgl: did not come up"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hlxsim: 5 of 18 steps passed"), std::string::npos) << r.out;
}

// The sample gets hlxsim's machine and no other: on the built-in machine a
// configuration variable left in hlxsim's environment does not reach it.
TEST(Hlxsim, TheSampleRunsOnHlxsimsMachine) {
    TempFile broken(".cfg", "[machine]\nget_version_fails = yes\n");
    RunResult r = runHlxsim("--screenshot " + tag() + "_s.png", "HLX_MACHINE_CONFIG=" + broken.path());
    std::remove((tag() + "_s.png").c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n    glGetError: 0x0\n"), std::string::npos) << r.out;
}

}  // namespace
