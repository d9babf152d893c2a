// The main job is a list of steps run in order on the machine built from the
// configuration. Each step says in words what it shows, then prints it; the
// first failing step ends the run. A step that is not built yet has no row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/types.h"

struct PixelFormatDescriptor;

namespace platform::board {
class Board;
}

namespace hlxsim {

struct Options {
    std::string configPath;                 // empty: the built-in machine
    std::string screenshotPath = "screen.png";
    std::string softwarePicturePath = "software.png";  // the software-rendering step's window
    std::string pixelsPicturePath = "pixels.png";      // the pixels step's window, as glReadPixels reads it
    std::string onlyStep;                   // empty: every step
    std::string pluginPicturePath = "plugin.png";      // the 3D host step's window
    bool verbose = false;
};

// What the closing summary reports, gathered while the steps run.
struct RunFacts {
    std::string board;
    std::vector<std::string> displays;      // "display 1: 1280 x 1024, 32 bits per pixel, 75 Hz"
    // Each deliverable: "not reached", "came up" or "did not come up".
    std::string miniport = "not reached";
    std::string displayDriver = "not reached";
    std::string openGl = "not reached";
    std::vector<std::string> ran;           // one line for each thing that ran
    std::string picture;                    // what the picture file holds
};

struct StepContext {
    const Options& options;
    std::ostream& out;
    RunFacts& facts;
    std::string error;  // set by a failing step: why, in words
};

struct Step {
    const char* name;
    const char* shows;  // one sentence, printed before the step's figures
    bool (*run)(StepContext& ctx);
};

// The machine in force: OS, memory, processors, board, displays.
bool PrintMachineStep(StepContext& ctx);
// The registry's size and the adapters' device keys.
bool PrintRegistryStep(StepContext& ctx);
// The miniport on the simulated board: what it found.
bool MiniportStep(StepContext& ctx);
// A stand-in capture driver on the miniport's multimedia library: the
// children, the decoder over I2C, a capture stream moved by DMA across a
// mode set, and the counts.
bool MultimediaStep(StepContext& ctx);
// The display driver on each display, then one client process on its queue
// server: submissions, waits, and a client that dies holding the hardware lock.
bool DisplayStep(StepContext& ctx);
// The mode count and the clock limits the miniport's controller object gives.
void PrintModesAndClocks(std::ostream& out);
// A display's mode set on `controller` (0 or 1): the CRTC timing, the pixel
// clock read back (first controller) and the bandwidth the mode takes.
void PrintModeSet(std::ostream& out, platform::board::Board& board, uint32_t controller);
// Each display the miniport's display objects offer: its kind, whether
// something is attached, and how it was found (its identification block
// over DDC, or the object's own sense).
void PrintDisplays(std::ostream& out);
// For a controller whose display types (`displayTypes`) hold the TV: the
// standard, its frame rate and the connector, with the controller's totals
// (in dots and lines) locked to that frame; false, printing nothing, for any other controller.
bool PrintTvModeSet(std::ostream& out, uint32_t displayTypes, uint32_t hTotal, uint32_t vTotal);
// The machine's board, or null with the reason in ctx.error.
platform::board::Board* MachineBoard(StepContext& ctx);
// Loads the display driver (and the miniport when it is not loaded) and
// enables every display; `quiet` prints nothing. False with the reason, the
// refusing engine call and the refused miniport requests by name.
bool BringUpDisplayDriver(StepContext& ctx, bool quiet);
// The sample OpenGL application, built beside hlxsim, run as its own process
// on hlxsim's configuration; fails with its exit status and first error line.
bool OpenGlOnDisplayStep(StepContext& ctx);
// The desktop drawn through the display driver's 2D hooks, and a client's
// buffer filling its tracked window; the driver stays up for the picture.
bool DesktopStep(StepContext& ctx);
// An OpenGL window cleared three times, each followed by SwapBuffers: the
// buffers video memory granted, the fast-swap state, the scanned-out centre.
bool ClearAndSwapStep(StepContext& ctx);
// An application's scene drawn by the OpenGL driver with its fast paths off,
// read back from the primary surface and written as a PNG file.
bool SoftwareRenderingStep(StepContext& ctx);
// An application's plain top-level window at (x, y) of the given size and
// its DC, with the OpenGL driver loaded for the DC's display; 0 (nothing
// left open but the window) with the reason in ctx.error.
HDC OpenGlWindow(StepContext& ctx, const char* className, const char* title, int x, int y, int width, int height,
                 HWND* window);
// Sets `format` on the window's DC and makes a new context current on it:
// false with the reason in ctx.error when none could be; `*context` is the
// context made (0 when none), for the caller to delete.
bool MakeCurrentInFormat(StepContext& ctx, HDC dc, int format, PixelFormatDescriptor* pfd, HGLRC* context);
// An application's textures: a 64 x 64 BGRA texture's sizes, format and
// residency, and a DXT1 image uploaded and read back.
bool TextureStep(StepContext& ctx);
// An application's pixel rectangles, bitmap text, blended and compressed-
// texture quads drawn with the fast paths off, read back with glReadPixels
// and written as a PNG file.
bool PixelsStep(StepContext& ctx);
// That step's drawing: the window's pixels as glReadPixels returns them,
// 8-bit RGB, top row first; false with the reason.
bool RenderPixelsScene(StepContext& ctx, std::vector<uint8_t>* rgb);
// Runs `application` as a process of its own (image name `image`) with the
// OpenGL driver's fast-paths-off option set, restoring the option after;
// false with the reason when the display driver cannot be had or the
// application fails.
bool RunWithFastPathsOff(StepContext& ctx, const char* image, const std::function<bool()>& application);
// "(r, g, b)" of the pixel at GL window (x, y) of a picture of 8-bit RGB
// pixels, `width` x `height`, top row first.
std::string PixelText(const std::vector<uint8_t>& rgb, int width, int height, int glX, int glY);
// The software-rendering step's drawing: the scene drawn by the application and read back
// from the primary, 8-bit RGB, top row first; false with the reason. With
// `drawn`, the back buffer as glReadPixels reads it before the swap, in the
// same form.
bool RenderSoftwareScene(StepContext& ctx, std::vector<uint8_t>* rgb, std::vector<uint8_t>* drawn = nullptr);
// An application on the host path draws a strip from an object buffer,
// waits on a timestamp sent after it and reads back the buffer's size.
bool ObjectBufferStep(StepContext& ctx);
// An application's 256 x 256 pbuffer: cleared through its own context, its
// query words and centre pixel, bound as a texture and released.
bool PbufferStep(StepContext& ctx);
// The Display control panel of a user's process for display 1: each page
// shown in a property sheet and its picture written beside the screen's.
bool ControlPanelStep(StepContext& ctx);
// The picture the first display controller scans out, written as a PNG file.
bool ScreenStep(StepContext& ctx);
// The setup tools: the co-installer's post-processing after a device
// installation, then the plug-in installer at the first log-on.
bool SetupStep(StepContext& ctx);
// The 3D host's four viewports through the plug-in on the software road: the
// driver's answers, the host window written as a PNG file, each mesh's
// centre pixel; or the hand-over to the host's stock driver.
bool Host3dStep(StepContext& ctx);
// The dual-screen hooks on a two-display machine joined into the large
// desktop, run as the program hooks_desktop beside hlxsim; the desktop
// diagram goes beside the screenshot as hooks.png.
bool HooksStep(StepContext& ctx);
// That program's work, printed to `out`; 0 when the hooks placed the windows.
int HooksDesktopProgram(const std::string& picture, std::ostream& out);

// The steps in the order they run.
const Step* Steps(size_t* count);

}  // namespace hlxsim
