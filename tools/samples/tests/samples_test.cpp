// The samples and a GLU program run as a user runs them: GLU's matrices
// against their formulas, GLU's drawing on the software road, the frame
// count and the pictures the application library takes, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/samples/tests/run_program.h"
#include "tools/tests/png_read.h"

namespace {

using samples_testing::BinDir;
using samples_testing::Outcome;
using samples_testing::RunAs;
namespace fs = std::filesystem;

using Matrix = std::vector<double>;  // column-major, as glGetFloatv gives it

// The values printed after "what:" on a line of `text`.
Matrix Printed(const std::string& text, const std::string& what) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(what + ":", 0) != 0) continue;
        std::istringstream values(line.substr(what.size() + 1));
        Matrix m;
        for (double v; values >> v;) m.push_back(v);
        return m;
    }
    return {};
}

// gluPerspective: f = cot(fovy / 2); the matrix of its reference page.
Matrix Perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
    const double f = 1.0 / std::tan(fovyDegrees * M_PI / 360.0);
    Matrix m(16, 0.0);
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

// gluOrtho2D: glOrtho with near -1 and far 1.
Matrix Ortho2D(double left, double right, double bottom, double top) {
    Matrix m(16, 0.0);
    m[0] = 2.0 / (right - left);
    m[5] = 2.0 / (top - bottom);
    m[10] = -1.0;
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[15] = 1.0;
    return m;
}

// gluLookAt: rows s, u, -f with f the normalised direction to the centre,
// s = f x up normalised, u = s x f; then a translation by -eye.
Matrix LookAt(const double eye[3], const double centre[3], const double up[3]) {
    auto normalise = [](double v[3]) {
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= n;
    };
    auto cross = [](const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    double f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]}, s[3], u[3];
    normalise(f);
    cross(f, up, s);
    normalise(s);
    cross(s, f, u);
    Matrix m(16, 0.0);
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = s[i];
        m[i * 4 + 1] = u[i];
        m[i * 4 + 2] = -f[i];
    }
    m[12] = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
    m[13] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
    m[14] = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
    m[15] = 1.0;
    return m;
}

void ExpectMatrix(const Matrix& got, const Matrix& expected, const char* what) {
    ASSERT_EQ(got.size(), 16u) << what;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i]))) << what << " entry " << i;
}

std::string Tag() { return "samples_test_" + std::to_string(getpid()); }

class GluProgram : public testing::Test {
protected:
    static void SetUpTestSuite() {
        picture_ = Tag() + "_glu.png";
        run_ = new Outcome(RunAs(BinDir() / "glu_check", {"HLX_SCREENSHOT=" + picture_}));
    }
    static void TearDownTestSuite() {
        std::remove(picture_.c_str());
        delete run_;
    }
    static Outcome* run_;
    static std::string picture_;
};
Outcome* GluProgram::run_ = nullptr;
std::string GluProgram::picture_;

// GLU's calls reach the workstation's gl* functions: the matrices read back
// with glGetFloatv are the ones GLU's reference pages give.
TEST_F(GluProgram, MatricesReadBackEqualTheFormulas) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    ExpectMatrix(Printed(run_->out, "perspective"), Perspective(60.0, 4.0 / 3.0, 1.0, 100.0), "gluPerspective");
    ExpectMatrix(Printed(run_->out, "ortho2d"), Ortho2D(0.0, 640.0, 0.0, 480.0), "gluOrtho2D");
    const double eye[3] = {1, 2, 3}, centre[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    ExpectMatrix(Printed(run_->out, "lookat"), LookAt(eye, centre, up), "gluLookAt");
}

// gluBuild2DMipmaps makes the whole chain down to 1 x 1 through the
// workstation's glTexImage2D; gluErrorString is GLU's own text.
TEST_F(GluProgram, MipmapsAndErrorStrings) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    for (const char* line : {"glGetError after the matrices: 0x0\n", "gluBuild2DMipmaps: 0\n",
                             "glGetError after the mipmaps: 0x0\n", "level 0: 8 x 4\n", "level 1: 4 x 2\n",
                             "level 2: 2 x 1\n", "level 3: 1 x 1\n", "glGetError after the levels: 0x0\n",
                             "gluErrorString(GL_INVALID_ENUM): invalid enumerant\n",
                             "glGetError after the sphere: 0x0\n", "SwapBuffers: TRUE\n", "glGetError: 0x0\n"})
        EXPECT_NE(run_->out.find(line), std::string::npos) << line << run_->out;
    EXPECT_EQ(run_->out.find("level 4:"), std::string::npos) << run_->out;
}

// An RGB image of three bytes a pixel, in rows of 15 bytes, at a size GLU
// scales to powers of two: every level is converted into the texture's
// layout, none refused.
TEST_F(GluProgram, RgbMipmapsAreConverted) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    for (const char* line : {"gluBuild2DMipmaps GL_RGB: 0\n", "glGetError after the RGB mipmaps: 0x0\n"})
        EXPECT_NE(run_->out.find(line), std::string::npos) << line << run_->out;
    const size_t at = run_->out.find("RGB levels: ");
    ASSERT_NE(at, std::string::npos) << run_->out;
    int levels = 0;
    unsigned format = 0;
    ASSERT_EQ(std::sscanf(run_->out.c_str() + at, "RGB levels: %d, internal format 0x%x", &levels, &format), 2);
    EXPECT_GE(levels, 3) << "a chain down to 1 x 1 from at least 4 x 2";
    EXPECT_EQ(format, 0x1907u) << "GL_RGB, as asked";
}

// The only OpenGL library in the process is the application library's
// libOpenGL.so.0: the host's is never loaded.
TEST_F(GluProgram, NoHostOpenGlLibraryIsLoaded) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    std::vector<std::string> loaded;
    std::istringstream lines(run_->out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("loaded: ", 0) == 0) loaded.push_back(line.substr(8));
    ASSERT_EQ(loaded.size(), 1u) << run_->out;
    EXPECT_EQ(fs::canonical(loaded[0]), fs::canonical(BinDir() / "libOpenGL.so.0"));
}

// On the software road (the application library's default) a white sphere of
// radius 1 seen from 4 units with a 45-degree field shows as a disc of about
// 1 / (4 tan 22.5) x 240 = 145 pixels' radius around the window's centre.
TEST_F(GluProgram, ASphereDrawsPixelsOnTheSoftwareRoad) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const auto png = hlxsim::testing::readPng(picture_);
    ASSERT_TRUE(png.ok);
    auto at = [&](int x, int y) { return &png.rgb[(static_cast<size_t>(y) * png.width + x) * 3]; };
    EXPECT_EQ(at(320, 240)[0], 255);
    EXPECT_EQ(at(320, 240)[1], 255);
    EXPECT_EQ(at(320, 240)[2], 255);
    EXPECT_EQ(at(320 + 200, 240)[0], 0);
    EXPECT_EQ(at(10, 10)[1], 0);
    size_t white = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) white += at(x, y)[0] == 255 && at(x, y)[1] == 255 && at(x, y)[2] == 255;
    const double disc = M_PI * 145.0 * 145.0;
    EXPECT_GT(white, disc * 0.85);
    EXPECT_LT(white, disc * 1.15);
}

struct SampleRun {
    const char* program;
    // The client area on the screen, the clear colour and a point of the
    // client area the drawing never covers.
    int left, top, width, height;
    uint8_t clear[3];
    int clearX, clearY;
};

// spin_gl: 640 x 480 WS_OVERLAPPEDWINDOW at (100, 80), clear (0.05, 0.05, 0.15);
// quads_gl: a 512 x 384 client area at (200, 150) less its frame, clear
// (0.1, 0.1, 0.12), with the band between its top bar and its highest quad
// (0.9 of the height less 0.4 of a quad's 128 pixels) clear.
const SampleRun kSamples[] = {
    {"spin_gl", 104, 103, 632, 453, {13, 13, 38}, 1, 1},
    {"quads_gl", 204, 173, 512, 384, {26, 26, 31}, 1, 50},
};

bool Near(const uint8_t* p, const uint8_t (&c)[3]) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - c[i]) > 1) return false;
    return true;
}

class Samples : public testing::TestWithParam<SampleRun> {};

// HLX_FRAMES=3 closes the window after the third SwapBuffers; a name with
// %02d writes one picture after each, numbered from 1, showing the drawing.
TEST_P(Samples, EndAfterHlxFramesWithAPicturePerFrame) {
    const SampleRun& s = GetParam();
    const std::string pattern = Tag() + "_" + s.program + "_%02d.png";
    const Outcome r = RunAs(BinDir() / s.program, {"HLX_FRAMES=3", "HLX_SCREENSHOT=" + pattern});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(std::string(s.program) + ": 3 frames drawn in a " + std::to_string(s.width) + " x " +
                         std::to_string(s.height) + " window"),
              std::string::npos)
        << r.out;
    auto name = [&](int n) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", n);
        return Tag() + "_" + s.program + "_" + text + ".png";
    };
    EXPECT_FALSE(fs::exists(name(4)));
    EXPECT_FALSE(fs::exists(name(0)));
    const auto last = hlxsim::testing::readPng(name(3));
    for (int n = 1; n <= 4; ++n) std::remove(name(n).c_str());
    ASSERT_TRUE(last.ok);
    auto at = [&](int x, int y) { return &last.rgb[(static_cast<size_t>(y) * last.width + x) * 3]; };
    // A part the drawing leaves holds the clear colour; a good part of the
    // client area holds the drawing.
    EXPECT_TRUE(Near(at(s.left + s.clearX, s.top + s.clearY), s.clear));
    size_t drawn = 0;
    for (int y = s.top; y < s.top + s.height; ++y)
        for (int x = s.left; x < s.left + s.width; ++x) drawn += !Near(at(x, y), s.clear);
    EXPECT_GT(drawn, static_cast<size_t>(s.width * s.height / 20)) << s.program;
}

INSTANTIATE_TEST_SUITE_P(SpinAndQuads, Samples, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<SampleRun>& info) { return std::string(info.param.program); });

// window_gl, the C++ sample: 400 x 300 WS_OVERLAPPEDWINDOW at (60, 40), clear
// (0.1, 0.3, 0.2), its turning square short of the client area's corners.
INSTANTIATE_TEST_SUITE_P(Cpp, Samples, testing::Values(SampleRun{"window_gl", 64, 63, 392, 273, {26, 77, 51}, 1, 1}),
                         [](const testing::TestParamInfo<SampleRun>& info) { return std::string(info.param.program); });

// Without HLX_FRAMES a sample ends by itself after its 120 frames, and a
// picture without %d is written once, when the program ends.
TEST(SamplesOnTheirOwn, SpinGlEndsAfter120FramesAndIsPicturedAtItsEnd) {
    const std::string picture = Tag() + "_end.png";
    const Outcome r = RunAs(BinDir() / "spin_gl", {"HLX_SCREENSHOT=" + picture});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("spin_gl: 120 frames drawn"), std::string::npos) << r.out;
    const auto png = hlxsim::testing::readPng(picture);
    std::remove(picture.c_str());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 1280u);
    EXPECT_EQ(png.height, 1024u);
}

// Bad values end the program before main() with status 2 and a line naming
// the variable (or the configuration file's line), as a bad configuration does.
TEST(ApplicationLibraryRefuses, BadVariablesAndConfigurations) {
    const std::string config = Tag() + "_bad.cfg";
    std::ofstream(config) << "[machine]\nopengl = gpu\n";
    struct Case {
        std::string variable;
        std::string line;
    } cases[] = {
        {"HLX_FRAMES=0", "hlxapp: HLX_FRAMES: '0' is not a number of frames (1 to 1000000000)"},
        {"HLX_FRAMES=ten", "hlxapp: HLX_FRAMES: 'ten' is not a number of frames (1 to 1000000000)"},
        {"HLX_FRAMES=-3", "hlxapp: HLX_FRAMES: '-3' is not a number of frames (1 to 1000000000)"},
        {"HLX_FRAMES=3x", "hlxapp: HLX_FRAMES: '3x' is not a number of frames (1 to 1000000000)"},
        {"HLX_SCREENSHOT=shot-%s.png",
         "hlxapp: HLX_SCREENSHOT: 'shot-%s.png' has a % that is not %d, %0Nd or %% (frame-%03d.png numbers the "
         "pictures)"},
        {"HLX_SCREENSHOT=%d-%d.png", "hlxapp: HLX_SCREENSHOT: '%d-%d.png' has more than one %d"},
        {"HLX_MACHINE_CONFIG=" + config, "hlxapp: HLX_MACHINE_CONFIG: " + config + ":2: unknown opengl 'gpu' (software, chip)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const Outcome r = RunAs(BinDir() / "hello_gl_c", {c.variable});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line + "\n");
        EXPECT_EQ(r.out, "");
    }
    std::remove(config.c_str());
}

}  // namespace
