// The skinned look of the configuration page on another product line's
// displays: bitmaps ("elements") tinted to the wanted colours and drawn
// whole, stretched or sliced; dialog controls subclassed into bitmap buttons
// with one of four behaviours; and statics drawn as framed group titles.
#pragma once

#include <vector>

#include "platform/core/win32.h"
#include "platform/user/dib.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"
#include "platform/user/region.h"
#include "platform/user/window_region.h"

namespace pages::skin {

// Messages and flags of the keyboard-cue state.
constexpr UINT WM_CHANGEUISTATE = 0x0127;
constexpr UINT WM_UPDATEUISTATE = 0x0128;
constexpr UINT WM_QUERYUISTATE = 0x0129;
constexpr LRESULT UISF_HIDEFOCUS = 0x1;
constexpr LRESULT UISF_HIDEACCEL = 0x2;
constexpr LONG WS_EX_LAYOUTRTL = 0x00400000;

constexpr int kElementCount = 84;
// Palette ranges of an element: the shading ramp of the face colour and the
// background pixels that lie outside the control's shape.
constexpr int kShadeFirst = 50, kShadeLast = 150, kShadeCentre = 100;
constexpr int kBackgroundFirst = 200, kBackgroundLast = 224, kBackgroundCentre = 217;

// The bitmap resource of an element, 0 for an element without one.
int ElementBitmap(int element);
// Whether an element's background range follows the button face at load.
bool ElementTinted(int element);

// One loaded element: an 8-bit DIB, kept writable because its colour table
// is tinted in place.
struct SkinElement {
    bool tried;         // a load was attempted
    BITMAPINFO* info;   // header + 256 colours, then `bits`; null without a bitmap
    BYTE* bits;
    int width, height;  // height > 0: stored bottom-up
    int stride;
};

struct SkinRenderer {
    HMODULE module;  // where the element bitmaps come from
    SkinElement elements[kElementCount];
};

void SkinRendererInit(SkinRenderer* r);
void SkinRendererFree(SkinRenderer* r);
// Loads on first use; null for an element number without a bitmap.
const SkinElement* LoadElement(SkinRenderer* r, int element);

// Entry 217 = face, 217 -/+ k = face -/+ 8k, clamped.
void TintBackgroundRange(RGBQUAD colours[256], COLORREF face);
// Entry 50 + i = colour + 5i - 250 in each channel, clamped (100 = colour).
void TintElement(SkinRenderer* r, int element, COLORREF colour);
// Draws at (x, y); right or bottom of -1 takes the element's own size.
void DrawElement(SkinRenderer* r, HDC dc, int x, int y, int right, int bottom, int element);
// Text to put on a sliced element: drawn off-screen with the parts.
struct SliceText {
    HWND window;
    int weight;
    RECT rect;  // relative to the element's origin
    const char* text;
    const COLORREF* colour;
    UINT format;
};
// Three- or nine-slice drawing; false when the element is not sliced or the
// size is below its minimum (nothing is drawn then).
bool DrawSliced(SkinRenderer* r, HDC dc, int x, int y, int element, int width, int height, const SliceText* text);
// ORs the element's shape, each row's runs of non-background pixels, into
// `region`; the runs end `extra` further for the sliced elements.
bool ElementRegion(SkinRenderer* r, int element, int width, int height, HRGN region);
// A new region: `region` with l/r pixels cut from each row run's ends and
// t/b from each column run's ends.
HRGN ErodeRegion(HRGN region, int left, int right, int top, int bottom);
// Single-line text in the window's font at `weight` (-1 the font's own).
void DrawSkinText(HWND window, HDC dc, int weight, const RECT* rect, const char* text, const COLORREF* colour,
                  UINT format);

// ---- the control kinds ----

enum class Painting : uint8_t { Stretched, ThreeSlice, Plain };
enum class ShapeUse : uint8_t { Kept, Applied, Neither };
enum class FocusFrame : uint8_t { None, ClientInset2, Client, ErodedRegion };

struct SkinKind {
    int width, height;  // after attach; 0: kept
    bool widthAtLeast;  // width is a minimum
    int shapeElement;
    ShapeUse shape;
    int upElement, downElement;
    Painting painting;
    int weight;  // -1: the font's
    FocusFrame focus;
    COLORREF focusColour;
    bool tinted;
    bool textFromPlainRect;  // the text rectangle spans the control, not the shape
};
constexpr int kKindCount = 23;
extern const SkinKind kSkinKinds[kKindCount];

struct SkinStyle {
    RECT text;
    int kind;
    RECT control;
    bool hasColour[3];  // normal, pressed, disabled
    COLORREF colour[3];
};

// State bits of a control.
constexpr UINT kStateDown = 0x4;
constexpr UINT kStateFocus = 0x8;

struct SkinControlRecord {
    WNDPROC previous;
    HWND window;
    UINT state;
    int behaviour;  // 0 push, 1 auto-repeat, 2 toggle, 3 sticky
    int style;
    HRGN kept;      // the shape of kinds that stay rectangular
    bool keyHeld;
    bool tracking;
    bool look;      // the down state shown while tracking
    bool outside;
};

struct SkinControlManager {
    bool initialised;
    HWND dialog;
    SkinRenderer* renderer;
    std::vector<SkinControlRecord*> controls;
    std::vector<SkinStyle> styles;
};

// The auto-repeat delays.
constexpr UINT kRepeatFirstMs = 1000;
constexpr UINT kRepeatNextMs = 500;

int SkinManagerInit(SkinControlManager* m, HWND dialog, SkinRenderer* renderer);
int SkinAttach(SkinControlManager* m, int id, int behaviour, int kind, const COLORREF* normal,
               const COLORREF* pressed, const COLORREF* disabled);
void SkinDetachAll(SkinControlManager* m);
// The record of an attached control window, or null.
SkinControlRecord* SkinRecordOf(SkinControlManager* m, HWND window);

// A static drawn as a frame with a bold title.
struct SkinFrameStatic {
    int element;
    WNDPROC previous;
    SkinRenderer* renderer;
    HWND window;
};
bool SkinFrameAttach(SkinFrameStatic* frame, HWND window, SkinRenderer* renderer, int element);
void SkinFrameDetach(SkinFrameStatic* frame);

}  // namespace pages::skin
