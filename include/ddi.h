// Records between the graphics engine and a display driver: the device mode,
// the device and graphics capability records the driver fills at PDEV
// creation, the hook table, and the hook indexes and flags. The capability
// records keep the 32-bit layout the engine reads word by word.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Device mode (wide form) handed to DrvEnablePDEV.
struct DEVMODEW {
    char16_t dmDeviceName[32];
    uint16_t dmSpecVersion;
    uint16_t dmDriverVersion;
    uint16_t dmSize;  // 220
    uint16_t dmDriverExtra;
    uint32_t dmFields;
    int32_t dmPositionX;
    int32_t dmPositionY;
    uint32_t dmDisplayOrientation;
    uint32_t dmDisplayFixedOutput;
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char16_t dmFormName[32];
    uint16_t dmLogPixels;
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmDisplayFlags;
    uint32_t dmDisplayFrequency;
    uint32_t dmICMMethod;
    uint32_t dmICMIntent;
    uint32_t dmMediaType;
    uint32_t dmDitherType;
    uint32_t dmReserved1;
    uint32_t dmReserved2;
    uint32_t dmPanningWidth;
    uint32_t dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmPelsWidth) == 172);
static_assert(offsetof(DEVMODEW, dmPelsHeight) == 176);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

// ---------------------------------------------------------------------------
// Device capabilities (GDIINFO, 76 words).
struct CIECHROMA {
    int32_t x, y, Y;
};
struct COLORINFO {
    CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
    int32_t RedGamma, GreenGamma, BlueGamma;
    int32_t MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye;
    int32_t YellowInMagentaDye, CyanInYellowDye, MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

struct GDIINFO {
    uint32_t ulVersion;
    uint32_t ulTechnology;
    uint32_t ulHorzSize;  // millimetres
    uint32_t ulVertSize;
    uint32_t ulHorzRes;
    uint32_t ulVertRes;
    uint32_t cBitsPixel;
    uint32_t cPlanes;
    uint32_t ulNumColors;
    uint32_t flRaster;
    uint32_t ulLogPixelsX;
    uint32_t ulLogPixelsY;
    uint32_t flTextCaps;
    uint32_t ulDACRed;
    uint32_t ulDACGreen;
    uint32_t ulDACBlue;
    uint32_t ulAspectX;
    uint32_t ulAspectY;
    uint32_t ulAspectXY;
    int32_t xStyleStep;
    int32_t yStyleStep;
    int32_t denStyleStep;
    int32_t ptlPhysOffset[2];
    int32_t szlPhysSize[2];
    uint32_t ulNumPalReg;
    COLORINFO ciDevice;
    uint32_t ulDevicePelsDPI;
    uint32_t ulPrimaryOrder;
    uint32_t ulHTPatternSize;
    uint32_t ulHTOutputFormat;
    uint32_t flHTFlags;
    uint32_t ulVRefresh;
    uint32_t ulBltAlignment;
    uint32_t ulPanningHorzRes;
    uint32_t ulPanningVertRes;
    uint32_t xPanningAlignment;
    uint32_t yPanningAlignment;
    uint32_t cxHTPat;
    uint32_t cyHTPat;
    uint32_t pHTPatA;  // 32-bit addresses
    uint32_t pHTPatB;
    uint32_t pHTPatC;
    uint32_t flShadeBlend;
    uint32_t ulPhysicalPixelCharacteristics;
    uint32_t ulPhysicalPixelGamma;
};
static_assert(sizeof(GDIINFO) == 304);
static_assert(offsetof(GDIINFO, ulNumPalReg) == 104);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, ulVRefresh) == 248);
static_assert(offsetof(GDIINFO, ulPanningHorzRes) == 256);
static_assert(offsetof(GDIINFO, ulPhysicalPixelGamma) == 300);

// ---------------------------------------------------------------------------
// Graphics capabilities (DEVINFO, 75 words). The engine of this system reads
// no font count, so the record ends with the second capability word.
struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92);

struct DEVINFO {
    uint32_t flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    uint32_t iDitherFormat;
    uint32_t cxDither;
    uint32_t cyDither;
    uint32_t hpalDefault;  // HPALETTE
    uint32_t flGraphicsCaps2;
};
static_assert(sizeof(DEVINFO) == 300);
static_assert(offsetof(DEVINFO, lfAnsiFixFont) == 188);
static_assert(offsetof(DEVINFO, iDitherFormat) == 280);
static_assert(offsetof(DEVINFO, hpalDefault) == 292);
static_assert(offsetof(DEVINFO, flGraphicsCaps2) == 296);

constexpr uint32_t GCAPS2_SYNCTIMER = 0x80;
constexpr uint32_t GCAPS2_CHANGEGAMMARAMP = 0x10;

// ---------------------------------------------------------------------------
// The hook table: DrvEnableDriver hands the engine {index, routine} rows.
// Routines are native code pointers; the engine casts each to its hook's type.
using PFN = void (*)();
struct DRVFN {
    uint32_t iFunc;
    PFN pfn;
};

// The size word the engine passes counts the record's 32-bit layout:
// version (bytes 0-3), row count (4-7), table address (8-11).
struct DRVENABLEDATA {
    uint32_t iDriverVersion;
    uint32_t c;
    DRVFN* pdrvfn;
};
constexpr uint32_t kEnableDataVersionBytes = 4;
constexpr uint32_t kEnableDataCountBytes = 8;
constexpr uint32_t kEnableDataTableBytes = 12;

constexpr uint32_t DDI_DRIVER_VERSION_NT5 = 0x30000;
constexpr uint32_t DDI_DRIVER_VERSION_NT5_01 = 0x30100;

// Hook indexes.
constexpr uint32_t INDEX_DrvEnablePDEV = 0;
constexpr uint32_t INDEX_DrvCompletePDEV = 1;
constexpr uint32_t INDEX_DrvDisablePDEV = 2;
constexpr uint32_t INDEX_DrvEnableSurface = 3;
constexpr uint32_t INDEX_DrvDisableSurface = 4;
constexpr uint32_t INDEX_DrvAssertMode = 5;
constexpr uint32_t INDEX_DrvResetPDEV = 7;
constexpr uint32_t INDEX_DrvCreateDeviceBitmap = 10;
constexpr uint32_t INDEX_DrvDeleteDeviceBitmap = 11;
constexpr uint32_t INDEX_DrvRealizeBrush = 12;
constexpr uint32_t INDEX_DrvDitherColor = 13;
constexpr uint32_t INDEX_DrvStrokePath = 14;
constexpr uint32_t INDEX_DrvFillPath = 15;
constexpr uint32_t INDEX_DrvPaint = 17;
constexpr uint32_t INDEX_DrvBitBlt = 18;
constexpr uint32_t INDEX_DrvCopyBits = 19;
constexpr uint32_t INDEX_DrvStretchBlt = 20;
constexpr uint32_t INDEX_DrvSetPalette = 22;
constexpr uint32_t INDEX_DrvTextOut = 23;
constexpr uint32_t INDEX_DrvEscape = 24;
constexpr uint32_t INDEX_DrvSetPointerShape = 29;
constexpr uint32_t INDEX_DrvMovePointer = 30;
constexpr uint32_t INDEX_DrvLineTo = 31;
constexpr uint32_t INDEX_DrvGetModes = 41;
constexpr uint32_t INDEX_DrvDestroyFont = 43;
constexpr uint32_t INDEX_DrvGetDirectDrawInfo = 59;
constexpr uint32_t INDEX_DrvEnableDirectDraw = 60;
constexpr uint32_t INDEX_DrvDisableDirectDraw = 61;
constexpr uint32_t INDEX_DrvIcmSetDeviceGammaRamp = 67;
constexpr uint32_t INDEX_DrvGradientFill = 68;
constexpr uint32_t INDEX_DrvAlphaBlend = 71;
constexpr uint32_t INDEX_DrvTransparentBlt = 74;
constexpr uint32_t INDEX_DrvDeriveSurface = 85;
constexpr uint32_t INDEX_DrvSynchronizeSurface = 88;

// Surface hook flags (EngAssociateSurface).
constexpr uint32_t HOOK_BITBLT = 0x00000001;
constexpr uint32_t HOOK_STRETCHBLT = 0x00000002;
constexpr uint32_t HOOK_TEXTOUT = 0x00000008;
constexpr uint32_t HOOK_PAINT = 0x00000010;
constexpr uint32_t HOOK_STROKEPATH = 0x00000020;
constexpr uint32_t HOOK_FILLPATH = 0x00000040;
constexpr uint32_t HOOK_COPYBITS = 0x00000400;
constexpr uint32_t HOOK_SYNCHRONIZE = 0x00001000;
constexpr uint32_t HOOK_TRANSPARENTBLT = 0x00008000;
constexpr uint32_t HOOK_ALPHABLEND = 0x00010000;
constexpr uint32_t HOOK_GRADIENTFILL = 0x00020000;
constexpr uint32_t HOOK_LINETO = 0x00000100;

// Bitmap formats.
constexpr uint32_t BMF_1BPP = 1;
constexpr uint32_t BMF_4BPP = 2;
constexpr uint32_t BMF_8BPP = 3;
constexpr uint32_t BMF_16BPP = 4;
constexpr uint32_t BMF_24BPP = 5;
constexpr uint32_t BMF_32BPP = 6;

constexpr uint32_t BMF_TOPDOWN = 0x1;
constexpr uint32_t BMF_NOZEROINIT = 0x2;

// Palette modes (EngCreatePalette).
constexpr uint32_t PAL_INDEXED = 0x1;
constexpr uint32_t PAL_BITFIELDS = 0x2;
constexpr uint32_t PAL_RGB = 0x4;
constexpr uint32_t PAL_BGR = 0x8;

// Surface types (SURFOBJ::iType).
constexpr uint32_t STYPE_BITMAP = 0;
constexpr uint32_t STYPE_DEVICE = 1;
constexpr uint32_t STYPE_DEVBITMAP = 3;

// The engine's view of a surface, handed to every hook. Handles are 32-bit;
// dhsurf and dhpdev are the driver's own records.
struct SURFOBJ {
    void* dhsurf;
    uint32_t hsurf;
    void* dhpdev;
    uint32_t hdev;
    int32_t sizlBitmap[2];
    uint32_t cjBits;
    void* pvBits;
    void* pvScan0;
    int32_t lDelta;
    uint32_t iUniq;
    uint32_t iBitmapFormat;
    uint16_t iType;
    uint16_t fjBitmap;
};

// The engine's rectangle and point (right and bottom exclusive).
struct RECTL {
    int32_t left, top, right, bottom;
};
struct POINTL {
    int32_t x, y;
};
struct SIZEL {
    int32_t cx, cy;
};
static_assert(sizeof(RECTL) == 16);

// The public DirectDraw pixel format (32 bytes).
struct DDPIXELFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;   // 0x4 FOURCC, 0x20 palette-indexed 8, 0x40 RGB, 0x400 depth buffer, 0x40000 luminance, 0x80000 bump DuDv
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;  // also the depth or bump bit count
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(offsetof(DDPIXELFORMAT, dwRGBBitCount) == 12);
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_ZBUFFER = 0x400;
constexpr uint32_t DDPF_BUMPLUMINANCE = 0x40000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;

// Hook types the engine calls.
using PFN_DrvEnablePDEV = void* (*)(DEVMODEW* pdm, char16_t* logAddress, uint32_t cPat, uint32_t* phsurfPatterns,
                                    uint32_t cjCaps, GDIINFO* pdevcaps, uint32_t cjDevInfo, DEVINFO* pdi,
                                    uint32_t hdev, char16_t* deviceName, uint32_t hDriver);
using PFN_DrvCompletePDEV = void (*)(void* dhpdev, uint32_t hdev);
using PFN_DrvDisablePDEV = void (*)(void* dhpdev);
using PFN_DrvEnableSurface = uint32_t (*)(void* dhpdev);
using PFN_DrvDisableSurface = void (*)(void* dhpdev);
using PFN_DrvResetPDEV = int32_t (*)(void* oldPdev, void* newPdev);
using PFN_DrvAssertMode = int32_t (*)(void* dhpdev, int32_t enable);
using PFN_DrvGetModes = uint32_t (*)(uint32_t hDriver, uint32_t cjSize, DEVMODEW* pdm);
using PFN_DrvSynchronizeSurface = void (*)(SURFOBJ* pso, RECTL* prcl, uint32_t fl);
using PFN_DrvEscape = uint32_t (*)(SURFOBJ* pso, uint32_t code, uint32_t cjIn, void* pvIn, uint32_t cjOut,
                                   void* pvOut);
using PFN_DrvEnableDriver = int32_t (*)(uint32_t engineVersion, uint32_t cj, DRVENABLEDATA* pded);

// ---------------------------------------------------------------------------
// Drawing objects the engine hands the block-transfer hooks.

// A clip region. The engine's own record continues past these fields.
struct CLIPOBJ {
    uint32_t iUniq;
    RECTL rclBounds;      // covers every rectangle of the region
    uint8_t iDComplexity; // DC_TRIVIAL, DC_RECT or DC_COMPLEX
    uint8_t iFComplexity;
    uint8_t iMode;
    uint8_t fjOptions;
};
static_assert(offsetof(CLIPOBJ, rclBounds) == 4);
static_assert(offsetof(CLIPOBJ, iDComplexity) == 20);

constexpr uint8_t DC_TRIVIAL = 0;  // nothing to clip against
constexpr uint8_t DC_RECT = 1;     // rclBounds alone
constexpr uint8_t DC_COMPLEX = 3;  // enumerate the rectangles
constexpr uint32_t CT_RECTANGLES = 0;
// Enumeration orders; CD_ANY comes in bands, top to bottom.
constexpr uint32_t CD_RIGHTDOWN = 0;
constexpr uint32_t CD_LEFTDOWN = 1;
constexpr uint32_t CD_RIGHTUP = 2;
constexpr uint32_t CD_LEFTUP = 3;
constexpr uint32_t CD_ANY = 4;

// What CLIPOBJ_bEnum fills: a count, then that many rectangles.
struct ENUMRECTS {
    uint32_t c;
    RECTL arcl[1];
};
static_assert(offsetof(ENUMRECTS, arcl) == 4);

// A colour translation from the source's pixels to the target's.
struct XLATEOBJ {
    uint32_t iUniq;
    uint32_t flXlate;
    uint16_t iSrcType;
    uint16_t iDstType;
    uint32_t cEntries;   // entries of pulXlate with XO_TABLE
    uint32_t* pulXlate;
};
static_assert(offsetof(XLATEOBJ, iSrcType) == 8);
static_assert(offsetof(XLATEOBJ, cEntries) == 12);
constexpr uint32_t XO_TRIVIAL = 0x1;
constexpr uint32_t XO_TABLE = 0x2;
constexpr uint32_t XO_TO_MONO = 0x4;

// A brush: a solid colour in the target's format, or 0xFFFFFFFF and a
// pattern the driver realizes on demand.
struct BRUSHOBJ {
    uint32_t iSolidColor;
    void* pvRbrush;       // the driver's realization, null until made
    uint32_t flColorType;
};
static_assert(offsetof(BRUSHOBJ, iSolidColor) == 0);
constexpr uint32_t kBrushNotSolid = 0xFFFFFFFF;

// A palette the engine hands DrvSetPalette; PALOBJ_cGetColors reads it.
struct PALOBJ {
    uint32_t ulReserved;
};

// DrvSetPointerShape: its answers, and the flag of a shape with per-pixel alpha.
constexpr uint32_t SPS_DECLINE = 1;
constexpr uint32_t SPS_ACCEPT_NOEXCLUDE = 2;
constexpr uint32_t SPS_ALPHA = 0x10;

using ROP4 = uint32_t;

// A window the driver tracks: the engine keeps coClient as the window's
// visible client region (screen coordinates of the owner surface) and calls
// the driver's change procedure whenever it changes.
struct WNDOBJ {
    CLIPOBJ coClient;
    void* pvConsumer;     // the driver's record, set by WNDOBJ_vSetConsumer
    RECTL rclClient;      // the client rectangle, unclipped
    SURFOBJ* psoOwner;
};
static_assert(offsetof(WNDOBJ, coClient) == 0);
using WNDOBJCHANGEPROC = void (*)(WNDOBJ* pwo, uint32_t fl);

// EngCreateWnd flags.
constexpr uint32_t WO_RGN_CLIENT_DELTA = 0x1;
constexpr uint32_t WO_RGN_CLIENT = 0x2;
constexpr uint32_t WO_RGN_SURFACE_DELTA = 0x4;
constexpr uint32_t WO_RGN_SURFACE = 0x8;
constexpr uint32_t WO_SPRITE_NOTIFY = 0x80;
// Change procedure reasons.
constexpr uint32_t WOC_RGN_CLIENT_DELTA = 0x1;
constexpr uint32_t WOC_RGN_CLIENT = 0x2;
constexpr uint32_t WOC_RGN_SURFACE_DELTA = 0x4;
constexpr uint32_t WOC_RGN_SURFACE = 0x8;
constexpr uint32_t WOC_CHANGED = 0x10;
constexpr uint32_t WOC_DELETE = 0x20;
constexpr uint32_t WOC_SPRITE_OVERLAP = 0x80;
constexpr uint32_t WOC_SPRITE_NO_OVERLAP = 0x100;
// EngControlSprites.
constexpr uint32_t ECS_TEARDOWN = 0x1;
constexpr uint32_t ECS_REDRAW = 0x2;

// A path in 28.4 fixed point, handed out in records by PATHOBJ_bEnum.
using FIX = int32_t;
struct POINTFIX {
    FIX x, y;
};
static_assert(sizeof(POINTFIX) == 8);
struct PATHOBJ {
    uint32_t fl;       // PO_ flags
    uint32_t cCurves;  // lines and curves of every figure
};
static_assert(sizeof(PATHOBJ) == 8);
struct PATHDATA {
    uint32_t flags;  // PD_ flags of this record
    uint32_t count;  // points
    POINTFIX* pptfx;
};
static_assert(offsetof(PATHDATA, pptfx) == 8);
constexpr uint32_t PO_BEZIERS = 0x1;
constexpr uint32_t PO_ELLIPSE = 0x2;
constexpr uint32_t PD_BEGINSUBPATH = 0x1;
constexpr uint32_t PD_ENDSUBPATH = 0x2;
constexpr uint32_t PD_RESETSTYLE = 0x4;
constexpr uint32_t PD_CLOSEFIGURE = 0x8;
constexpr uint32_t PD_BEZIERS = 0x10;
// How a line is drawn: a cosmetic solid line has neither LA_GEOMETRIC nor a
// style array.
struct LINEATTRS {
    uint32_t fl;
    uint32_t iJoin;
    uint32_t iEndCap;
    uint32_t elWidth;
    uint32_t eMiterLimit;
    uint32_t cstyle;  // entries of pstyle; 0: solid
    uint32_t* pstyle;
    uint32_t elStyleState;
};
static_assert(offsetof(LINEATTRS, pstyle) == 24);
constexpr uint32_t LA_GEOMETRIC = 0x2;
// The world-to-device transform of a geometric stroke (not read by
// cosmetic lines).
struct XFORMOBJ {
    uint32_t ulReserved;
};
// Fill rules.
constexpr uint32_t FP_ALTERNATEMODE = 0x1;
constexpr uint32_t FP_WINDINGMODE = 0x2;
// A mix: the foreground R2 (1-16) in bits 0-7, the background R2 in bits 8-15.
using MIX = uint32_t;
constexpr uint32_t R2_BLACK = 1;
constexpr uint32_t R2_NOT = 6;
constexpr uint32_t R2_XORPEN = 7;
constexpr uint32_t R2_COPYPEN = 13;
constexpr uint32_t R2_WHITE = 16;

// ---------------------------------------------------------------------------
// Text: a string of glyphs in one font.

// A glyph's 1-bpp image: rows of (cx + 7) / 8 bytes, bit 7 of each byte the
// leftmost pixel; the image's top-left lies at the glyph's position plus
// ptlOrigin.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    uint8_t aj[4];  // the rows follow (at least one dword)
};
static_assert(offsetof(GLYPHBITS, sizlBitmap) == 8);
static_assert(offsetof(GLYPHBITS, aj) == 16);
struct GLYPHDEF {
    GLYPHBITS* pgb;
};
using HGLYPH = uint32_t;
// One glyph of a string: its handle, image and position (the glyph origin on
// the baseline, in the target's coordinates).
struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
};
static_assert(offsetof(GLYPHPOS, pgdf) == 8);
static_assert(offsetof(GLYPHPOS, ptl) == 16);
// The string: glyph count, a fixed advance (0: each glyph has its own
// position), the background box, and the positions when the engine has them
// all at once (else null: STROBJ_bEnum hands them out in batches).
struct STROBJ {
    uint32_t cGlyphs;
    uint32_t flAccel;
    uint32_t ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;
    char16_t* pwszOrg;
};
static_assert(offsetof(STROBJ, rclBkGround) == 12);
static_assert(offsetof(STROBJ, pgp) == 32);
// A realized font: cxMax is its widest glyph image in pixels; pvConsumer is
// the driver's own word, kept until DrvDestroyFont.
struct FONTOBJ {
    uint32_t iUniq;
    uint32_t iFace;
    uint32_t cxMax;
    uint32_t flFontType;
    uintptr_t iTTUniq;
    uintptr_t iFile;
    SIZEL sizLogResPpi;
    uint32_t ulStyleSize;
    void* pvConsumer;
    void* pvProducer;
};
static_assert(offsetof(FONTOBJ, cxMax) == 8);
static_assert(offsetof(FONTOBJ, pvConsumer) == 48);

using PFN_DrvBitBlt = int32_t (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                  RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                                  POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = int32_t (*)(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                    POINTL* pptlSrc);
using PFN_DrvRealizeBrush = int32_t (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                        XLATEOBJ* pxlo, uint32_t iHatch);
using PFN_DrvSetPointerShape = uint32_t (*)(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo,
                                           int32_t xHot, int32_t yHot, int32_t x, int32_t y, RECTL* prcl,
                                           uint32_t fl);
using PFN_DrvMovePointer = void (*)(SURFOBJ* pso, int32_t x, int32_t y, RECTL* prcl);
using PFN_DrvSetPalette = int32_t (*)(void* dhpdev, PALOBJ* ppalo, uint32_t fl, uint32_t iStart, uint32_t cColors);
using PFN_DrvFillPath = int32_t (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                    MIX mix, uint32_t flOptions);
using PFN_DrvPaint = int32_t (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
using PFN_DrvStrokePath = int32_t (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                      POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
using PFN_DrvLineTo = int32_t (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2, RECTL* prclBounds, MIX mix);
using PFN_DrvCreateDeviceBitmap = uint32_t (*)(void* dhpdev, SIZEL size, uint32_t format);
using PFN_DrvDeleteDeviceBitmap = void (*)(void* dhsurf);
using PFN_DrvTextOut = int32_t (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                   RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                   MIX mix);
using PFN_DrvDestroyFont = void (*)(FONTOBJ* pfo);

// ---------------------------------------------------------------------------
// Blends, gradients, stretches and colour-keyed copies.

// The blend a BLENDOBJ carries: an operation, flags, the constant alpha
// applied to every source pixel and AC_SRC_ALPHA when the source's own alpha
// counts too.
struct BLENDFUNCTION {
    uint8_t BlendOp;
    uint8_t BlendFlags;
    uint8_t SourceConstantAlpha;
    uint8_t AlphaFormat;
};
static_assert(sizeof(BLENDFUNCTION) == 4);
static_assert(offsetof(BLENDFUNCTION, SourceConstantAlpha) == 2);
constexpr uint8_t AC_SRC_OVER = 0;
constexpr uint8_t AC_SRC_ALPHA = 1;
struct BLENDOBJ {
    BLENDFUNCTION BlendFunction;
};

// A gradient's corner: its position and 16-bit colour channels.
struct TRIVERTEX {
    int32_t x, y;
    uint16_t Red, Green, Blue, Alpha;
};
static_assert(sizeof(TRIVERTEX) == 16);
static_assert(offsetof(TRIVERTEX, Red) == 8);
struct GRADIENT_RECT {
    uint32_t UpperLeft, LowerRight;
};
struct GRADIENT_TRIANGLE {
    uint32_t Vertex1, Vertex2, Vertex3;
};
constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
constexpr uint32_t GRADIENT_FILL_RECT_V = 1;
constexpr uint32_t GRADIENT_FILL_TRIANGLE = 2;

// Stretch modes.
constexpr uint32_t BLACKONWHITE = 1;
constexpr uint32_t WHITEONBLACK = 2;
constexpr uint32_t COLORONCOLOR = 3;
constexpr uint32_t HALFTONE = 4;
// The colour adjustment a stretch carries (unused by the stand-in's forms).
struct COLORADJUSTMENT {
    uint16_t caSize, caFlags, caIlluminantIndex, caRedGamma, caGreenGamma, caBlueGamma, caReferenceBlack,
        caReferenceWhite;
    int16_t caContrast, caBrightness, caColorfulness, caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);

using PFN_DrvAlphaBlend = int32_t (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                      RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
using PFN_DrvGradientFill = int32_t (*)(SURFOBJ* psoTrg, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                        uint32_t nVertex, void* pMesh, uint32_t nMesh, RECTL* prclExtents,
                                        POINTL* pptlDitherOrg, uint32_t ulMode);
using PFN_DrvStretchBlt = int32_t (*)(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst,
                                      RECTL* prclSrc, POINTL* pptlMask, uint32_t iMode);
using PFN_DrvTransparentBlt = int32_t (*)(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                          RECTL* prclDst, RECTL* prclSrc, uint32_t iTransColor,
                                          uint32_t ulReserved);
