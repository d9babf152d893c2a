/*
 * Keeps the catalogue of steps as one constant table and hands it to callers as a pointer with a
 * length. Each row ties a short name and a prose description to the function that carries the step
 * out, so a caller can list the steps or run one without naming its function. Nothing here runs a
 * step or holds state that changes: a step's work and its results lie in its own function, as with
 * SoftwareRenderingStep, which takes a StepContext, writes its report to the context's output and
 * returns false when it could not finish. The table itself stays private to this source file, and
 * Steps is the way to it.
 */
#include "tools/hlxsim/steps.h"

#include <iterator>

namespace hlxsim {

namespace {

// A row is name, description, function, in that order, and the rows keep this order when read
// through Steps: "machine" is at index 0 and "screen" at index 17 of 18. The long descriptions are
// adjacent string literals that the compiler joins with nothing between them, so each piece but
// the last ends in its own space; a comma between two pieces would instead start the next field of
// the row. The descriptions are written by hand and are not derived from the steps. A change to
// scene::Draw, for example, has to be carried into the "software rendering" text here, as well as
// into the list DrawScene prints and, where a shape moves, into kProbes.
constexpr Step kSteps[] = {
    {"machine", "The simulated workstation the configuration describes.", PrintMachineStep},
    {"registry", "What the system wrote into the registry at boot, and each adapter's device key.",
     PrintRegistryStep},
    {"miniport", "The miniport hlxqm, loaded by the video-port stand-in, brings up the board and reports what it found.",
     MiniportStep},
    {"multimedia",
     "A stand-in capture driver reaches the miniport's multimedia library through the interfaces the video port "
     "hands out: it lists the multimedia children, reads the decoder over I2C, opens the capture stream and "
     "moves each captured field from video memory into its own pages by DMA, with a mode set in the middle.",
     MultimediaStep},
    {"display",
     "The display driver hlxq comes up on each display through the graphics-engine stand-in; then a client "
     "process talks to its queue server through escapes: it submits no-op command buffers, waits for them, and "
     "ends.",
     DisplayStep},
    {"opengl on the display driver",
     "The sample application hello_gl_c runs as its own process on the same machine configuration: through the "
     "system OpenGL library it loads the OpenGL driver hlxqgl, makes a context current on the display driver, "
     "sets state, clears, draws a triangle from a vertex array, swaps and prints what it reads back. On the "
     "built-in machine the driver draws it on the host (the configuration's opengl key), so the triangle shows.",
     OpenGlOnDisplayStep},
    {"desktop",
     "A desktop process draws through GDI: a background, overlapping windows with title bars, an image from a "
     "memory bitmap, a device bitmap, and a window moved by a copy on the screen; fills and copies run on the "
     "board's 2D engine, as do a hatched and a patterned band, lines, two filled rings and small circles. Before "
     "that the display visits a second mode and its palette through ChangeDisplaySettingsExA, and a kernel "
     "client registered for display events records what the standby and the mode change tell it. A client process "
     "then fills its window with one command buffer, which the queue server "
     "replays once per visible rectangle of the window.",
     DesktopStep},
    {"clear and swap",
     "An application makes a context current on a 640 x 480 window in the first double-buffered pixel format, "
     "then clears it three times in three colours, each clear followed by SwapBuffers; the step shows which "
     "buffers video memory granted, the window's fast-swap state and the colour the display scans out at the "
     "window's centre.",
     ClearAndSwapStep},
    {"software rendering",
     "With the OpenGL driver's fast paths off (an option in the display device's OpenGL\\Private key), an "
     "application's window shows a scene the driver draws on the host: two overlapping smooth-shaded triangles "
     "at different depths, a lit quad, a textured, mipmapped and fogged quad, a smooth wide line strip, a "
     "stippled line, three points, a back face drawn as its edges, a lit bicubic patch, an antialiased "
     "triangle and a lit triangle under PN triangles; the window is read back from the primary surface in video "
     "memory.",
     SoftwareRenderingStep},
    {"textures",
     "An application makes a 64 x 64 texture from a GL_BGRA image and reads back its width, internal format and "
     "component sizes, draws a textured quad and asks whether the texture is resident in video memory; then it "
     "uploads a DXT1 image and reads it back with glGetCompressedTexImageARB.",
     TextureStep},
    {"pixels",
     "With the OpenGL driver's fast paths off, an application draws a 64 x 64 RGB image at zoom 2 with "
     "glDrawPixels, a line of bitmap text with glBitmap, a copy of that line with glCopyPixels, a quad blended "
     "over the image, a quad textured from a DXT1-compressed texture and two lines of text through display "
     "lists (one list per glyph over a list base, called by glCallLists, and a list that calls those lists), "
     "then reads its window back with glReadPixels.",
     PixelsStep},
    {"object buffers",
     "With the OpenGL driver's fast paths off, an application keeps a triangle strip in a 100-byte object buffer, "
     "draws it through glArrayObjectKVL, sends a timestamp after the draw and waits on it, then asks the "
     "buffer's size, which the driver rounds up to whole 4096-byte blocks.",
     ObjectBufferStep},
    {"pbuffers",
     "With the OpenGL driver's fast paths off, an application makes a 256 x 256 pbuffer in its window's pixel "
     "format, clears it through a context of its own, reads its query words and the pixel at its centre, then "
     "binds it as the 2D texture of its window's context and releases it.",
     PbufferStep},
    {"control panel",
     "A process of the user's opens the Display control panel for display 1: the panel loads each page library "
     "the package registered, shows the pages of those that serve the display in one property sheet on the "
     "desktop, and each page's picture is cut from what the monitor shows.",
     ControlPanelStep},
    {"setup",
     "The system's device installation runs the adapter's co-installer, which keeps or sets a usable mode, "
     "schedules the plug-in installer, creates and starts the utility service and moves the page handlers; then "
     "the plug-in installer runs as at the first log-on against a 3D Studio MAX 5 folder.",
     SetupStep},
    {"3D host",
     "The 3D host stand-in runs as its own process with the OpenGL driver's fast paths off; its 3dsmax.ini "
     "names the plug-in kvlom5gl.drv, which checks the renderer, then gives each of the host's four viewports a "
     "window of its own on a thread of its own and a context sharing the first one's lists. The host draws one "
     "frame in each (a clear colour, a lit smooth-shaded sphere through DrawMeshArrays, a batch of a red, a "
     "green and a blue triangle, markers and a label), presents it twice, captures it and hit-tests a triangle; "
     "its window is read back from the primary surface.",
     Host3dStep},
    {"dual-screen hooks",
     "On a machine of two 1024 x 768 displays joined into one 2048 x 768 desktop, the hook loader kvlpapgl "
     "installs the window-placement hooks, and an application's windows dragged, shown and maximised across "
     "the seam keep to one screen; drawn as a desktop diagram.",
     HooksStep},
    {"screen", "The picture the board's first display controller scans out of video memory, written as a PNG file.",
     ScreenStep},
};

}  // namespace

// Gives the first row as the result and the number of rows through count, which is written
// unconditionally and so must not be null. Valid indexes run from 0 to *count - 1. The number
// comes from the array's own type, so adding or removing a row needs no second edit here.
const Step* Steps(size_t* count) {
    *count = std::size(kSteps);
    // The array decays to a pointer to its first row, which no longer carries the length; that is
    // why count is filled in as well. The table has static storage, so the pointer stays good for
    // the whole run even though the name kSteps is visible only in this source file. The caller
    // must not free it, and the rows are const, so they can be read but not altered.
    return kSteps;
}

}  // namespace hlxsim
