// Control side of the graphics-engine stand-in: settings, the call log, the
// miniport door behind EngDeviceIoControl, and the bring-up of the display
// driver on each display (load, DrvEnableDriver, then per display the PDEV,
// its completion and the primary surface; shut-down in reverse). Tests and
// the main job use it; the display driver only sees engine.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "include/ddi.h"
#include "platform/engine/engine.h"

namespace platform::engine {

struct EngineSettings {
    uint32_t ddiVersion = DDI_DRIVER_VERSION_NT5_01;  // handed to DrvEnableDriver
    uint32_t capsBytes = sizeof(GDIINFO);             // cjCaps of DrvEnablePDEV
    uint32_t devInfoBytes = sizeof(DEVINFO);          // cjDevInfo
    uint32_t enableDataBytes = kEnableDataTableBytes;
    uint32_t floatSaveBytes = 512;
    // EngQuerySystemAttribute(EngProcessorFeature): bit 8 MMX, 13 SSE, 14 3DNow.
    uint32_t processorFeatures = (1u << 8) | (1u << 13);
    bool processorFeatureFails = false;
    ControlRegisters controlRegisters{0x80050033, 0, 0x00039000, 0x000006F9};  // EM clear, OSFXSR set
    uint64_t performanceFrequency = 3579545;
    uint32_t logPixels = 96;
    // EngCreateWnd: a test makes it refuse, answering null or -1.
    enum class CreateWnd : uint8_t { Normal, AnswerNull, AnswerMinusOne } createWnd = CreateWnd::Normal;
    // EngAllocMem: a test makes requests with this tag fail (0: none do).
    uint32_t allocMemFailTag = 0;
    // The external Direct3D/DirectDraw image: the names it answers to (bit 0
    // kvl3d1ag, 1 kvl3d2ag, 2 kvl3d3ag, 3 kvl3duag) and how it behaves.
    struct Image {
        uint32_t names = 0xF;
        bool oldStyleOnly = false;  // offers vD3dHslSetDriverCalls, not the Ex form
        bool refusesTable = false;  // bD3dHslSetDriverCallsEx answers FALSE
        bool noInitDD = false;      // bDD4DISPInitDD does not resolve
        bool refusesInit = false;   // bDD4DISPInitDD answers FALSE
        bool refusesEnable = false; // bDD4DISPEnableDD answers FALSE
        uint32_t primarySurfaceCount = 0;  // g_ulPrimarySurfaceCount
    } image;
    // PsGetCurrentProcessLoaderData: the caller's loader list as a damaged
    // process may hold it. Its first module's link or path points at memory
    // nothing maps (a walk that follows it faults), or its last module
    // links back to the first.
    enum class LoaderList : uint8_t { Intact, LinkUnmapped, PathUnmapped, Endless } loaderList = LoaderList::Intact;
};
EngineSettings& Settings();
// Back to the defaults, the clock to 0, the logs cleared.
void ResetSettings();

// The performance counter runs only when a test moves it.
void SetPerformanceCounter(int64_t count);
void AdvancePerformanceCounter(int64_t ticks);

// ---- the external image's record ----
struct ImageRecord {
    std::vector<std::u16string> loadsTried;  // every EngLoadImage name
    std::u16string loaded;                   // the name loaded now (empty: none)
    uint32_t references = 0;
    uint32_t tableVersion = 0;               // 0: no table received
    bool tableWithoutSize = false;           // received through vD3dHslSetDriverCalls
    std::vector<uintptr_t> table;            // the slots received (from offset 0, or 4)
    std::vector<std::string> calls;          // the image's entries, by name, in call order
    uint32_t queueAnswer = 0xFFFFFFFF;       // what its queue interface B request answered
    uint32_t queueFlagsAnswer = 0;           // and the flags word the driver wrote back
};
ImageRecord Image();
void ClearImageRecord();
// The image's call log holds `name` this many times.
size_t ImageCalls(const std::string& name);

// ---- the call log ----
std::vector<std::string> CallLog();
void ClearCallLog();
bool CallLogHas(const std::string& text);

struct IoctlRecord {
    uint32_t device;  // the display index behind the handle
    uint32_t code;
    uint32_t inputSize;
    uint32_t outputSize;
    uint32_t status;
    uint32_t returned;
    std::vector<uint8_t> input;
};
std::vector<IoctlRecord> IoctlLog();
size_t IoctlCount(uint32_t code);

// ---- the miniport door ----
// A test's stand-in for some IOCTLs: it answers by returning true and filling
// `status`/`returned` and the system buffer (which holds the input and is
// max(input, output) bytes long). Returning false sends the request on to the
// loaded miniport.
using IoctlDoor = std::function<bool(uint32_t display, uint32_t code, uint8_t* buffer, uint32_t inputSize,
                                     uint32_t outputSize, uint32_t* status, uint32_t* returned)>;
void SetIoctlDoor(IoctlDoor door);

// ---- engine objects, for inspection ----
struct SurfaceInfo {
    uint32_t type = 0;  // STYPE_*
    uint32_t format = 0;
    int32_t cx = 0, cy = 0;
    void* dhsurf = nullptr;
    HDEV hdev = 0;
    uint32_t hooks = 0;
    bool associated = false;
    uint32_t locks = 0;
};
bool QuerySurface(HSURF surface, SurfaceInfo* info);
struct PaletteInfo {
    uint32_t mode = 0;
    std::vector<uint32_t> colors;
    uint32_t masks[3] = {};
};
bool QueryPalette(HENGPALETTE palette, PaletteInfo* info);
size_t LiveSurfaces();
size_t LivePalettes();
size_t LiveDriverObjects();

// ---- drawing objects made for a call (the engine's side of GDI) ----
// The part two rectangles share (empty when they do not meet), and whether
// a rectangle holds no pixel.
inline RECTL IntersectRects(const RECTL& a, const RECTL& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
inline bool EmptyRect(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
// A clip region: no clipping, or the given rectangles (one: DC_RECT with
// that rectangle as bounds; none: DC_RECT with empty bounds; more:
// DC_COMPLEX). The rectangles must not overlap.
void SetClipTrivial(CLIPOBJ* pco);
void SetClipRects(CLIPOBJ* pco, const std::vector<RECTL>& rects);
std::vector<RECTL> ClipRects(const CLIPOBJ* pco);
// `base` less `holes`, as a banded region: rows of rectangles with equal top
// and bottom, left to right, bands top to bottom, equal neighbour bands merged.
std::vector<RECTL> SubtractRects(const RECTL& base, const std::vector<RECTL>& holes);

// Colour translations: trivial, by table (index -> target colour), or
// between two bit-field layouts (red, green, blue masks).
XLATEOBJ* CreateTrivialXlate();
XLATEOBJ* CreateTableXlate(const std::vector<uint32_t>& table);
XLATEOBJ* CreateBitfieldXlate(const uint32_t source[3], const uint32_t target[3]);
// Colour to 1 bit: the source pixel equal to `background` becomes 1 (white),
// every other 0, as GDI makes masks.
XLATEOBJ* CreateToMonoXlate(uint32_t background);
void DeleteXlate(XLATEOBJ* pxlo);

// Brushes: a solid colour (target format), or a pattern of `width` x `height`
// pixels already in the target's format, whose realization the driver of
// `target` makes on demand.
BRUSHOBJ* CreateSolidBrush(uint32_t colour);
BRUSHOBJ* CreatePatternBrush(int32_t width, int32_t height, const std::vector<uint32_t>& pixels, SURFOBJ* target);
// A mono 8 x 8 brush (rows bit 7 leftmost, set bits the foreground), a
// hatch of the six styles (0 horizontal .. 5 diagonal cross) drawn opaque,
// and a colour dithered through the driver's DrvDitherColor (the pattern's
// pixels are the palette indices it answers; the driver realizes it from the
// colour).
BRUSHOBJ* CreateMonoBrush(const uint8_t rows[8], uint32_t foreground, uint32_t background, SURFOBJ* target);
BRUSHOBJ* CreateHatchBrush(uint32_t style, uint32_t foreground, uint32_t background, SURFOBJ* target);
BRUSHOBJ* CreateDitherBrush(uint32_t rgb, SURFOBJ* target);
void DeleteBrush(BRUSHOBJ* pbo);
// The brush's last BRUSHOBJ_pvAllocRbrush allocation (null: none).
const void* BrushRealization(const BRUSHOBJ* pbo);

// A path of closed figures of lines (28.4 points), or with `flags` (PO_*)
// set the engine's curve flags on it; each figure is one record.
PATHOBJ* CreatePath(const std::vector<std::vector<POINTFIX>>& figures, uint32_t flags = 0);
// An open path: one record of points that does not close its figure.
PATHOBJ* CreateOpenPath(const std::vector<POINTFIX>& points, uint32_t flags = 0);
void DeletePath(PATHOBJ* ppo);
// The ROP3 of an R2 mix by its low four bits (0 and 16 white).
uint8_t Rop3OfMix(uint32_t r2);

// Fonts: DejaVu (the file in the system's DejaVu folder; null: DejaVu Sans)
// at `pixelHeight` pixels per em, glyph images from FreeType's monochrome
// rendering; cxMax is the widest image among the Latin-1 glyphs. Null when
// the font cannot be loaded. As GDI does, the engine realises the font
// separately for each PDEV it is drawn on (a font object of its own, with its
// own pvConsumer): TextOutSurface hands the driver that PDEV's realisation,
// and a PDEV's realisations hear DrvDestroyFont before DrvDisablePDEV.
// DeleteFont lets the loaded driver forget the font (DrvDestroyFont on each
// realisation left, then on the font object itself) first.
FONTOBJ* CreateFont(int32_t pixelHeight, const char* file = nullptr);
void DeleteFont(FONTOBJ* pfo);
// The font as realised for `pdev`; null when it was not drawn there (or the
// PDEV went).
const FONTOBJ* RealisedFont(const FONTOBJ* pfo, const void* pdev);
// Pixels above and below the baseline.
bool FontMetrics(const FONTOBJ* pfo, int32_t* ascent, int32_t* descent);
// A string of Latin-1 characters, its first glyph's origin at `baseline`;
// each glyph advances by its own width, or by `charInc` for all. With
// `batch` set the string has no position array and STROBJ_bEnum hands out
// that many positions at a time. The background box runs from the baseline
// less the ascent to the baseline plus the descent. Null for an empty text.
struct StringOptions {
    uint32_t charInc = 0;
    uint32_t batch = 0;
};
STROBJ* CreateString(FONTOBJ* pfo, const std::string& text, POINTL baseline, const StringOptions& options = {});
void DeleteString(STROBJ* pstro);
// Text as GDI asks for it: a surface of the driver's that hooks text goes to
// DrvTextOut under its display's lock, with the font realised for its PDEV;
// any other to EngTextOut.
BOOL TextOutSurface(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                    BRUSHOBJ* pboOpaque, MIX mix);

// One line per EngBitBlt the rasteriser ran (EngCopyBits included).
struct BltRecord {
    uint32_t target = 0, source = 0;  // engine surface handles (0: none)
    void* targetScan0 = nullptr;
    int32_t targetDelta = 0;
    void* sourceScan0 = nullptr;
    RECTL rect{};
    uint32_t rop4 = 0;
    bool drawn = false;
};
std::vector<BltRecord> BltLog();
void ClearBltLog();

// ---- drawing as GDI asks for it ----
// A block transfer: a surface of the driver's that hooks block transfers
// (the target, or else the source) goes to the driver under its display's
// lock: DrvCopyBits for a source copy when hooked, else DrvBitBlt. Any other
// goes to the rasteriser.
BOOL BitBltSurfaces(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect,
                    POINTL* srcAt, POINTL* maskAt, BRUSHOBJ* brush, POINTL* brushAt, ROP4 rop4);
// Lines, fills and paints as GDI asks for them: on a surface of a driver
// that hooks the call, the hook under its display's lock; on any other
// surface, or when the driver declines on a surface the engine can draw
// on itself, the engine's software form. Strokes are cosmetic and solid.
BOOL StrokePathSurface(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix);
BOOL LineToSurface(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   RECTL* bounds, MIX mix);
BOOL FillPathSurface(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* brushAt, MIX mix,
                     uint32_t options);
BOOL PaintSurface(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* brushAt, MIX mix);
// Blends, gradients, stretches and colour-keyed copies the same way; the
// two-surface calls go to the driver of the target, else of the source.
BOOL AlphaBlendSurfaces(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* trgRect, RECTL* srcRect,
                        BLENDOBJ* blend);
BOOL GradientFillSurface(SURFOBJ* pso, CLIPOBJ* pco, TRIVERTEX* vertices, uint32_t count, void* mesh,
                         uint32_t meshCount, RECTL* extents, uint32_t mode);
BOOL StretchBltSurfaces(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* trgRect, RECTL* srcRect,
                        uint32_t mode);
BOOL TransparentBltSurfaces(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* trgRect, RECTL* srcRect,
                            uint32_t key);
// A device bitmap of display `index`'s driver (DrvCreateDeviceBitmap); 0
// when the display is down or the driver lets the engine keep the bitmap.
HSURF CreateDriverBitmap(uint32_t index, int32_t cx, int32_t cy, uint32_t format);
// DrvDeleteDeviceBitmap, then the engine's surface goes.
void DeleteDriverBitmap(HSURF surface);
// The BMF_ format of a pixel size (1, 4, 8, 16, 24, 32 bits); 0 for others.
uint32_t FormatOfBits(uint32_t bitsPerPixel);

// ---- window objects ----
// Brings every window object up to date with its window's visible client
// region: a changed region reaches the change procedure as
// WOC_RGN_CLIENT_DELTA then WOC_RGN_CLIENT, under the object's display lock
// (so never while a hook runs) and the engine's window lock. The USER
// stand-in calls it after each move, resize, z-order or visibility change.
void RefreshWindowObjects();
// A window went away: its objects hear WOC_DELETE and are freed.
void WindowObjectsGone(HWND window);
// A sprite (a test's pointer) starts or stops overlapping the window:
// WOC_SPRITE_OVERLAP or WOC_SPRITE_NO_OVERLAP to objects that asked for it.
void SetSpriteOverlap(HWND window, bool overlaps);
size_t LiveWindowObjects();
// The change reasons each object's procedure heard, oldest first.
std::vector<uint32_t> WindowChangeLog(HWND window);

// The miniport handle of display `index` (as DrvEnablePDEV receives it).
HANDLE MiniportHandle(uint32_t index);

// ---- the display driver ----
// Loads the display driver module and calls DrvEnableDriver. False when the
// module or its entry point is missing or the driver refuses the version.
bool LoadDriver(const char* module = "hlxq");
// DrvDisableSurface/DrvDisablePDEV on every display, then unloads the driver.
void UnloadDriver();
bool DriverLoaded();
// The DRVENABLEDATA the driver returned, and a hook by index (null: absent).
const DRVENABLEDATA& EnableData();
PFN Hook(uint32_t index);

struct DisplayState {
    uint32_t index = 0;
    HDEV hdev = 0;
    HANDLE hDriver = 0;
    void* pdev = nullptr;
    HSURF surface = 0;
    DEVMODEW devmode{};
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
};
// Brings up one display: the miniport handle, DrvEnablePDEV with the mode of
// the machine's display entry, DrvCompletePDEV, DrvEnableSurface, and the
// escape service. False (and the display left down) at the first failure.
bool EnableDisplay(uint32_t index);
void DisableDisplay(uint32_t index);
// A mode change on a display that is up: the new mode's PDEV and surface as
// above, DrvResetPDEV from the old PDEV to the new one, then the old surface
// and PDEV go. False, with the old PDEV still in place, when the new one
// fails or the driver refuses the hand-over. With `assertOff` (the desktop's
// ChangeDisplaySettingsExA) the old PDEV is first asserted off
// (DrvAssertMode FALSE), and asserted again (TRUE) when the change fails.
bool ChangeMode(uint32_t index, const DEVMODEW& mode, bool assertOff = false);
// A system power change of display `index` to `state` (2 standby .. 5
// hibernate) and back: DrvAssertMode FALSE, the video port's power requests
// to the display's children then its adapter, the adapter and the children
// back on, DrvAssertMode TRUE. Nothing is powered down when the driver
// refuses to give up the hardware.
struct PowerCycleResult {
    bool suspended = false, resumed = false;   // the two DrvAssertMode answers
    uint32_t downStatus = 0, upStatus = 0;     // the adapter's answers
    uint32_t childrenDown = 0, childrenUp = 0;  // children that answered 0
};
PowerCycleResult PowerCycle(uint32_t index, uint32_t state);
// ---- the pointer and the palette ----
// A pointer shape as the desktop hands it over: AND and XOR planes of
// height rows (1 bit a pixel, most significant bit first, rows padded to
// 32 bits), or a 32-bit colour image (0x00RRGGBB) with the AND plane.
struct PointerShape {
    int32_t width = 0, height = 0;
    int32_t xHot = 0, yHot = 0;
    std::vector<uint8_t> andPlane, xorPlane;
    std::vector<uint32_t> colour;  // empty: monochrome
};
// Gives display `index` the shape (null: no pointer) at (x, y) through
// DrvSetPointerShape; the driver's answer (SPS_*), 0 when the display is
// down. The shape's surfaces are the engine's for as long as it is the
// display's pointer, so setting it again is the same shape. A declined
// shape the engine draws itself over the screen.
uint32_t SetPointerShape(uint32_t index, const PointerShape* shape, int32_t x, int32_t y);
// DrvMovePointer, or the engine's own pointer moved; x = -1 hides it.
void MovePointer(uint32_t index, int32_t x, int32_t y);
// Whether the engine draws display `index`'s pointer (the driver declined it).
bool EngineDrawsPointer(uint32_t index);
// Colours [start, start + count) of display `index`'s palette through
// DrvSetPalette: the hook's answer.
bool SetPaletteColours(uint32_t index, uint32_t start, const std::vector<uint32_t>& colours);

// The display's state while it is up; null when it is down.
const DisplayState* Display(uint32_t index);
// The DEVMODE the engine builds for a display entry of the machine.
DEVMODEW DevModeFor(uint32_t index);
// The modes the loaded driver offers on display `index` (DrvGetModes asked
// for the size, then for the list); empty when no driver offers any.
std::vector<DEVMODEW> DriverModes(uint32_t index);

// Brings up the miniport (when not loaded) and the display driver on every
// display and returns a printable summary; *ok says whether all came up.
std::string BringUpSummary(bool* ok);

}  // namespace platform::engine
