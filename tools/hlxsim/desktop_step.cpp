// The desktop: a desktop process paints a background, shapes, a colour-keyed
// sprite, a blended and a stretched image, windows with title bars (one a
// gradient), an image from a memory bitmap and a device bitmap through GDI,
// whose calls reach the display driver's 2D hooks (or the engine's
// rasteriser where the driver leaves them to it); it moves a window by a copy on
// the screen and repaints what the move uncovers. A client process then
// tracks its window with the queue server and fills its client area with
// one command buffer, which runs once per visible rectangle. The driver
// stays up so that the screen step shows the result.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "include/display_services.h"
#include "include/kvl_escape.h"
#include "include/kvl_ioctl.h"
#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/board/command_processor.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_control.h"
#include "platform/kernel/routines.h"
#include "platform/machine/machine.h"
#include "platform/user/display.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"
#include "platform/user/system_events.h"
#include "platform/user/window.h"
#include "tools/hlxsim/desktop_scene.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/private_escape.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace eng = platform::engine;
namespace board = platform::board;
using namespace desktop;

constexpr uint32_t kWaitTimeoutMs = 5000;
// The board's 2D opcodes and the register of the engine's default target.
constexpr uint32_t kOpFill = 0x9A, kOpCopy = 0x9B, kOpGlyph = 0x19;
constexpr uint32_t kDefaultPitchOffsetRegister = 0x16E0 / 4;
// A solid fill of 32-bit pixels with the pattern-copy ROP: the control word
// the driver's own fills carry.
constexpr uint32_t kFillControl32 = 0x52F036D2;
constexpr uint32_t kIndirectHeader = 0x000101CE;
constexpr uint32_t kQueue0 = 0x200, kWaitSleep = 0x10000, kUsesWindow = 0x200000;

COLORREF ref(uint32_t pixel) { return (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF); }

void fill(HDC dc, const Box& b, uint32_t pixel) {
    HBRUSH brush = CreateSolidBrush(ref(pixel));
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, b.left, b.top, b.width(), b.height(), PATCOPY);
    SelectObject(dc, old);
    DeleteObject(brush);
}

// The background bands inside `area` (screen coordinates).
void paintBackground(HDC screen, const Box& area, int screenHeight) {
    for (int band = 0; band < kBands; ++band) {
        const int top = std::max(area.top, band * screenHeight / kBands);
        const int bottom = std::min(area.bottom, (band + 1) * screenHeight / kBands);
        if (top < bottom) fill(screen, {area.left, top, area.right, bottom}, BandColour(band));
    }
}

HWND makeWindow(const WindowSpec& w) {
    return CreateWindowExA(0, "DesktopWindow", w.title, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, w.rect.left,
                           w.rect.top, w.rect.width(), w.rect.height(), 0, 0, 0, nullptr);
}

TRIVERTEX corner(int x, int y, uint32_t pixel) {
    return {x, y, uint16_t((pixel >> 16 & 0xFF) << 8), uint16_t((pixel >> 8 & 0xFF) << 8), uint16_t((pixel & 0xFF) << 8),
            0};
}

// Frame, title bar with its button, client area: through the window's DC,
// which draws only where the window shows. Palette's title bar is a
// gradient.
void paintWindow(HWND window, const WindowSpec& w) {
    HDC dc = GetWindowDC(window);
    const Box all{0, 0, w.rect.width(), w.rect.height()};
    fill(dc, all, kFrameColour);
    if (&w == &kPalette) {
        TRIVERTEX ends[2] = {corner(kFrame, kFrame, kTitleColour),
                             corner(all.right - kFrame, kTitleBottom, kTitleGradientEnd)};
        GRADIENT_RECT bar{0, 1};
        GradientFill(dc, ends, 2, &bar, 1, GRADIENT_FILL_RECT_H);
    } else {
        fill(dc, {kFrame, kFrame, all.right - kFrame, kTitleBottom}, kTitleColour);
    }
    fill(dc, ButtonOf(w.rect), kButtonColour);
    fill(dc, {kFrame, kTitleBottom, all.right - kFrame, all.bottom - kFrame}, w.client);
    ReleaseDC(window, dc);
}

// The window's title in its title bar, as text through the window's DC.
void paintTitle(HWND window, const WindowSpec& w) {
    HDC dc = GetWindowDC(window);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ref(kTitleTextColour));
    TextOutA(dc, kTitleTextX, kTitleTextY, w.title, int(std::strlen(w.title)));
    ReleaseDC(window, dc);
}

// The glyph packets the text hook sent since the log was cleared.
size_t countGlyphs() {
    board::CommandProcessor* p = board::CurrentCommandProcessor();
    p->waitIdle(kWaitTimeoutMs);
    size_t glyphs = 0;
    for (const board::CpPacket& packet : p->packets())
        glyphs += !packet.indirect && packet.header >> 30 == 3 && (packet.header >> 8 & 0xFF) == kOpGlyph;
    return glyphs;
}

void paintImage(HWND notes) {
    std::vector<uint32_t> pixels(size_t(kImageWidth) * kImageHeight);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) pixels[size_t(y) * kImageWidth + x] = ImagePixel(x, y);
    HBITMAP image = CreateBitmap(kImageWidth, kImageHeight, 1, 32, pixels.data());
    HDC memory = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(memory, image);
    HDC dc = GetDC(notes);
    BitBlt(dc, kImageX, kImageY, kImageWidth, kImageHeight, memory, 0, 0, SRCCOPY);
    ReleaseDC(notes, dc);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(image);
}

// A memory bitmap of `width` x `height` pixels from `pixel(x, y)`, selected
// into a memory DC; the caller passes both to releaseMemoryImage.
template <typename PixelOf>
HDC memoryImage(int width, int height, PixelOf pixel, HBITMAP* bitmap) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = pixel(x, y);
    *bitmap = CreateBitmap(width, height, 1, 32, pixels.data());
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, *bitmap);
    return memory;
}
void releaseMemoryImage(HDC memory, HBITMAP bitmap) {
    DeleteDC(memory);
    DeleteObject(bitmap);
}

// The row of pictures below the shapes: a colour-keyed copy, a blend at a
// constant alpha and a stretch. Returns how many calls the DC took.
int paintPictureRow(HDC screen) {
    int taken = 0;
    HBITMAP bitmap = 0;
    HDC memory = memoryImage(kSpriteWidth, kSpriteHeight, SpritePixel, &bitmap);
    taken += TransparentBlt(screen, kSpriteAt.x, kSpriteAt.y, kSpriteWidth, kSpriteHeight, memory, 0, 0, kSpriteWidth,
                            kSpriteHeight, ref(kSpriteKey)) != FALSE;
    releaseMemoryImage(memory, bitmap);

    memory = memoryImage(kBlendWidth, kBlendHeight, BlendSource, &bitmap);
    const BLENDFUNCTION constant{AC_SRC_OVER, 0, uint8_t(kBlendAlpha), 0};
    taken += AlphaBlend(screen, kBlendAt.x, kBlendAt.y, kBlendWidth, kBlendHeight, memory, 0, 0, kBlendWidth,
                        kBlendHeight, constant) != FALSE;
    releaseMemoryImage(memory, bitmap);

    memory = memoryImage(kStretchSourceWidth, kStretchSourceHeight, StretchSource, &bitmap);
    const int oldMode = SetStretchBltMode(screen, COLORONCOLOR);
    taken += StretchBlt(screen, kStretchAt.x, kStretchAt.y, kStretchWidth, kStretchHeight, memory, 0, 0,
                        kStretchSourceWidth, kStretchSourceHeight, SRCCOPY) != FALSE;
    SetStretchBltMode(screen, oldMode);
    releaseMemoryImage(memory, bitmap);

    return taken;
}

// Returns whether the driver kept the bitmap in video memory.
bool paintDeviceBitmap(HWND pictures) {
    HDC screen = GetDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kBitmapWidth, kBitmapHeight);
    platform::BitmapStorage storage;
    const bool device = bitmap && !platform::GetBitmapStorage(bitmap, &storage);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int q = 0; q < 4; ++q) {
        const int x = (q & 1) * kBitmapWidth / 2, y = (q >> 1) * kBitmapHeight / 2;
        fill(memory, {x, y, x + kBitmapWidth / 2, y + kBitmapHeight / 2}, kQuarterColours[q]);
    }
    HDC dc = GetDC(pictures);
    BitBlt(dc, kBitmapX, kBitmapY, kBitmapWidth, kBitmapHeight, memory, 0, 0, SRCCOPY);
    ReleaseDC(pictures, dc);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(0, screen);
    return device;
}

// Moves the clock by copying its pixels on the screen, then repaints the
// desktop where the move uncovered it. Returns the rectangles repainted.
size_t moveClock(HWND clock, int screenHeight) {
    std::vector<RECT> uncovered;
    const HWND desktopWindow = GetDesktopWindow();
    const int hook = platform::AddWindowExposeHook([&](HWND w, const std::vector<RECT>& rects) {
        if (w == desktopWindow) uncovered.insert(uncovered.end(), rects.begin(), rects.end());
    });
    HDC screen = GetDC(0);
    const Box& from = kClock.rect;
    BitBlt(screen, kClockMoved.left, kClockMoved.top, from.width(), from.height(), screen, from.left, from.top,
           SRCCOPY);
    MoveWindow(clock, kClockMoved.left, kClockMoved.top, kClockMoved.width(), kClockMoved.height(), FALSE);
    platform::RemoveWindowExposeHook(hook);
    for (const RECT& r : uncovered) paintBackground(screen, {r.left, r.top, r.right, r.bottom}, screenHeight);
    ReleaseDC(0, screen);
    return uncovered.size();
}

// ---- shapes, patterned bands, a second mode and the palette ----

// The ring of one fill rule: the outer square clockwise, a diagonal to the
// inner square's corner, the inner square clockwise; the figure closes
// back along the diagonal.
std::vector<POINT> ringAt(Point at) {
    const int o = kRingSize, i = kRingInset;
    const Point p[] = {{0, 0}, {o, 0}, {o, o}, {0, o}, {0, 0}, {i, i}, {o - i, i}, {o - i, o - i}, {i, o - i}, {i, i}};
    std::vector<POINT> out;
    for (const Point& q : p) out.push_back(POINT{at.x + q.x, at.y + q.y});
    return out;
}

void paintShapes(HDC screen) {
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, ref(kHatchColour));
    HGDIOBJ oldBrush = SelectObject(screen, hatch);
    PatBlt(screen, kHatchBand.left, kHatchBand.top, kHatchBand.width(), kHatchBand.height(), PATCOPY);
    uint32_t tile[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tile[y * 8 + x] = PatternPixel(x, y);
    HBITMAP tileBitmap = CreateBitmap(8, 8, 1, 32, tile);
    HBRUSH pattern = CreatePatternBrush(tileBitmap);
    SelectObject(screen, pattern);
    PatBlt(screen, kPatternBand.left, kPatternBand.top, kPatternBand.width(), kPatternBand.height(), PATCOPY);

    HPEN linePen = CreatePen(PS_SOLID, 1, ref(kLineColour));
    HGDIOBJ oldPen = SelectObject(screen, linePen);
    std::vector<POINT> zigzag;
    for (const Point& p : kZigzag) zigzag.push_back(POINT{p.x, p.y});
    Polyline(screen, zigzag.data(), int(zigzag.size()));
    for (const auto& line : kAxisLines) {
        MoveToEx(screen, line[0].x, line[0].y, nullptr);
        LineTo(screen, line[1].x, line[1].y);
    }

    HBRUSH ringBrush = CreateSolidBrush(ref(kRingColour));
    SelectObject(screen, ringBrush);
    SelectObject(screen, GetStockObject(NULL_PEN));
    for (const auto& [at, mode] : {std::pair{kRingAlternate, ALTERNATE}, std::pair{kRingWinding, WINDING}}) {
        SetPolyFillMode(screen, mode);
        const std::vector<POINT> ring = ringAt(at);
        Polygon(screen, ring.data(), int(ring.size()));
    }

    HPEN circlePen = CreatePen(PS_SOLID, 1, ref(kCircleColour));
    SelectObject(screen, circlePen);
    SelectObject(screen, GetStockObject(NULL_BRUSH));
    for (int d = 1; d <= kCircles; ++d) {
        const int x = kCircleAt.x + (d - 1) * kCircleStep;
        Ellipse(screen, x, kCircleAt.y, x + d, kCircleAt.y + d);
    }
    SelectObject(screen, oldPen);
    SelectObject(screen, oldBrush);
    for (HGDIOBJ o : {HGDIOBJ(hatch), HGDIOBJ(pattern), HGDIOBJ(tileBitmap), HGDIOBJ(linePen), HGDIOBJ(ringBrush),
                      HGDIOBJ(circlePen)})
        DeleteObject(o);
}

// Packets of the shapes by the hook that sent them.
struct ShapeCounts {
    size_t polylines = 0, circles = 0, spans = 0, fills = 0;
};
ShapeCounts countShapes() {
    ShapeCounts c;
    board::CommandProcessor* p = board::CurrentCommandProcessor();
    p->waitIdle(kWaitTimeoutMs);
    for (const board::CpPacket& packet : p->packets()) {
        if (packet.indirect || packet.header >> 30 != 3) continue;
        const uint32_t op = packet.header >> 8 & 0xFF;
        c.polylines += op == 0x95;
        c.circles += op == 0x94;
        c.spans += op == 0x1D;
        c.fills += op == kOpFill;
    }
    return c;
}

// The display at 8 bits per pixel and back through ChangeDisplaySettingsExA;
// while it is there a grey ramp is realized and one entry changed, each
// reaching the colour registers. False with a reason on a refusal.
bool secondMode(StepContext& ctx) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL;
    mode.dmBitsPerPel = 8;
    const size_t before = eng::IoctlCount(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
    if (const LONG a = ChangeDisplaySettingsExA(nullptr, &mode, 0, 0, nullptr); a != DISP_CHANGE_SUCCESSFUL) {
        ctx.error = "ChangeDisplaySettingsExA to 8 bits per pixel answered " + std::to_string(a);
        return false;
    }
    HDC screen = GetDC(0);
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    std::vector<uint8_t> record(4 + 256 * 4);
    auto* lp = reinterpret_cast<LOGPALETTE*>(record.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    HPALETTE palette = CreatePalette(lp);
    SelectPalette(screen, palette, FALSE);
    const UINT realized = RealizePalette(screen);
    const PALETTEENTRY amber{0xFF, 0xBF, 0x00, 0};
    const UINT changed = SetPaletteEntries(palette, 255, 1, &amber);
    ReleaseDC(0, screen);
    DeleteObject(palette);
    const size_t registers = eng::IoctlCount(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS) - before;
    if (const LONG a = ChangeDisplaySettingsExA(nullptr, nullptr, 0, 0, nullptr); a != DISP_CHANGE_SUCCESSFUL) {
        ctx.error = "ChangeDisplaySettingsExA back to the first mode answered " + std::to_string(a);
        return false;
    }
    ctx.out << "  second mode: ChangeDisplaySettingsExA put display 1 at " << bits
            << " bits per pixel (DrvAssertMode FALSE, new PDEV and surface, DrvResetPDEV) and back; a grey ramp of "
            << realized << " entries realized and " << changed << " entry changed by SetPaletteEntries: "
            << registers << " colour-register requests through DrvSetPalette and the mode's own palette\n";
    return true;
}

uint32_t answer(int32_t escape) { return static_cast<uint32_t>(escape) ^ kQsResultXor; }

struct Counts {
    size_t fills = 0, copies = 0, ringDwords = 0, passes = 0, fallbacks = 0;
};
Counts count() {
    Counts c;
    board::CommandProcessor* p = board::CurrentCommandProcessor();
    p->waitIdle(kWaitTimeoutMs);
    for (const board::CpPacket& packet : p->packets()) {
        // Only the packets that draw count on the ring: the 2D engine's
        // commands and the calls into a client's buffer. The rest (fillers
        // padding a reservation, timestamps, the interrupt request a wait
        // adds or not) follows the engine's pace, not the drawing.
        const bool launch = packet.header == kIndirectHeader;
        if (!packet.indirect && (packet.header >> 30 == 3 || launch)) c.ringDwords += packet.length;
        if (!packet.indirect && launch) ++c.passes;
        if (packet.header >> 30 != 3) continue;
        const uint32_t op = packet.header >> 8 & 0xFF;
        c.fills += op == kOpFill;
        c.copies += op == kOpCopy;
    }
    c.fallbacks = eng::BltLog().size();
    return c;
}

// The client: tracks its window, attaches it to a context and fills the
// client area with one buffer; `submitted` counts what the submission put
// on the ring (the wait that follows may add a request for the timestamp
// interrupt or not, as the engine's pace decides). False with a reason on a
// refusal.
bool fillTrackedWindow(HWND viewer, Counts* submitted, std::string& error) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    uint32_t context = 0, zero = 0;
    bool ok = false;
    do {
        if (answer(PrivateEscape(dc, kQsCreateContext, &zero, 4, &context, 4)) != kQsOk) {
            error = "the queue server refused the client a context";
            break;
        }
        if (ExtEscape(dc, kEscTrackWindow, sizeof viewer, reinterpret_cast<LPCSTR>(&viewer), 0, nullptr) == 0) {
            error = "escape 0x1102 did not track the client's window";
            break;
        }
        QsWindowRecord attach{sizeof(QsWindowRecord), kQsAttachAlways, context, viewer, {}, 0, 0};
        if (const uint32_t a = answer(PrivateEscape(dc, kQsAttachWindow, &attach, sizeof attach, &attach, sizeof attach));
            a != kQsOk) {
            error = "attaching the tracked window answered " + QueueStatusName(a);
            break;
        }
        QsRequest buffer{};
        buffer.size = sizeof buffer;
        buffer.context = context;
        buffer.bytes = 4096;
        if (answer(PrivateEscape(dc, kQsAllocBuffer, &buffer, sizeof buffer, &buffer, sizeof buffer)) != kQsOk ||
            !buffer.address) {
            error = "the queue server gave the client no command buffer";
            break;
        }
        // A client that draws in 2D names the desktop's surface by the
        // engine's default target, which the display driver set up.
        const uint32_t target = board::CurrentBoard()->peekRegister(kDefaultPitchOffsetRegister);
        const Box client = ClientOf(kViewer.rect);
        const uint32_t words[] = {0xC0049A00,
                                  kFillControl32,
                                  target,
                                  kViewerFill,
                                  uint32_t(client.left) << 16 | uint32_t(client.top),
                                  uint32_t(client.width()) << 16 | uint32_t(client.height())};
        std::memcpy(Ulong32ToPtr<uint32_t>(buffer.address), words, sizeof words);
        QsRequest submit{};
        submit.size = sizeof submit;
        submit.flags = kUsesWindow;
        submit.context = context;
        submit.buffer = buffer.newBuffer;
        submit.bytes = sizeof words;
        if (const uint32_t a = answer(PrivateEscape(dc, kQsSubmitBuffer, &submit, sizeof submit, &submit, sizeof submit));
            a != kQsOk) {
            error = "the submission through the tracked window answered " + QueueStatusName(a);
            break;
        }
        *submitted = count();
        const uint32_t wait[4] = {context, kQueue0 | kWaitSleep, submit.stampLow, submit.stampHigh};
        ok = answer(PrivateEscape(dc, kQsWaitTimestamp2, wait, sizeof wait, nullptr, 0)) == kQsOk;
        if (!ok) error = "the wait for the client's buffer failed";
    } while (false);
    DeleteDC(dc);
    return ok;
}

LRESULT CALLBACK plainProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A 32 x 32 arrow: white inside a black outline, the rest transparent
// (AND 1, XOR 0). Rows are 16-bit padded, as CreateCursor takes them.
HCURSOR makeArrow() {
    constexpr int kSize = 32, kRowBytes = 4, kTall = 20;
    std::vector<uint8_t> andPlane(kRowBytes * kSize, 0xFF), xorPlane(kRowBytes * kSize, 0);
    for (int y = 0; y < kTall; ++y) {
        const int width = std::min(y + 1, 13);
        for (int x = 0; x < width; ++x) {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            andPlane[y * kRowBytes + x / 8] &= static_cast<uint8_t>(~bit);
            const bool edge = x == 0 || x == width - 1 || y == kTall - 1;
            if (!edge) xorPlane[y * kRowBytes + x / 8] |= bit;
        }
    }
    return CreateCursor(0, 0, 0, kSize, kSize, andPlane.data(), xorPlane.data());
}

// A system standby and back on display 1: the driver gives the display up,
// the video port powers its monitors and then the adapter down and up again,
// and the driver takes the display back.
bool standbyAndBack(StepContext& ctx) {
    constexpr uint32_t kStandby = 2;
    const eng::PowerCycleResult r = eng::PowerCycle(0, kStandby);
    ctx.out << "  power: standby and back through the engine: DrvAssertMode(FALSE) "
            << (r.suspended ? "accepted" : "refused") << "; the video port powered " << r.childrenDown << " monitor"
            << (r.childrenDown == 1 ? "" : "s") << " and the adapter down (status " << r.downStatus
            << "), the adapter (status " << r.upStatus << ") and " << r.childrenUp << " monitor"
            << (r.childrenUp == 1 ? "" : "s") << " up; DrvAssertMode(TRUE) " << (r.resumed ? "accepted" : "refused")
            << "\n";
    if (!r.suspended || !r.resumed || r.downStatus != 0 || r.upStatus != 0) {
        ctx.error = "the display did not come back from standby";
        return false;
    }
    return true;
}

// ---- a kernel client of the display events ----

// Stands for a kernel-mode client of the display driver (as the external
// image is): it names its call-back through the private escape from kernel
// code, and records the event word of every record it receives.
std::vector<uint32_t>& heardEvents() {
    static std::vector<uint32_t> events;
    return events;
}
uint32_t recordEvent(void* record) {
    heardEvents().push_back(static_cast<const uint32_t*>(record)[2]);
    return 0;
}

// The descriptions and mode-switch events: the controller description
// group (it takes a 96-byte buffer), the switch away and back.
constexpr uint32_t kClientEvents = 0x100CF | 0x10 | 0x20;

bool registerKernelClient(StepContext& ctx, uint32_t* buffer) {
    buffer[0] = 96;
    uint32_t in[4 + 16] = {sizeof in, kDsAddNotifySlot, 0, 0};
    uint32_t* slot = in + 4;
    slot[0] = 64;
    slot[1] = 2;  // add
    slot[3] = kern::KeRoutineAddress(&recordEvent);
    slot[5] = PtrToUlong32(buffer);
    slot[6] = kClientEvents;
    auto drvEscape = reinterpret_cast<PFN_DrvEscape>(eng::Hook(INDEX_DrvEscape));
    SURFOBJ so{};
    so.dhpdev = eng::Display(0) ? eng::Display(0)->pdev : nullptr;
    const uint32_t r = drvEscape && so.dhpdev ? drvEscape(&so, kEscPrivate, sizeof in, in, 0, nullptr) : dsvc::kRefused;
    if (r != dsvc::kDone) {
        ctx.error = "the driver refused the kernel client's notification slot (answer " + std::to_string(r) + ")";
        return false;
    }
    return true;
}

std::string eventList(const std::vector<uint32_t>& events) {
    std::ostringstream o;
    for (size_t i = 0; i < events.size(); ++i) o << (i ? ", " : "") << Hex(events[i]);
    return events.empty() ? std::string("none") : o.str();
}

// The primary from its default macro tiling to linear and back while it is
// on screen, through the full-screen client mode's escape: entering it with
// linear scan-out untiles the primary, and leaving keeps the layout it
// entered with, so a second visit with macro-tiled scan-out retiles it. The
// picture controller 1 sends must not change at any point on the way.
bool tilingRoundTrip(StepContext& ctx) {
    board::Board* b = board::CurrentBoard();
    const board::ScanoutPicture before = board::ReadScanout(*b);
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    constexpr uint32_t kEnterMacro = 0x80000001u, kEnterLinear = 1;
    auto clientMode = [&](uint32_t flags) {
        const dsvc::ClientModeRequest request{sizeof request, flags};
        return PrivateEscape(dc, kDsScanoutTiling, &request, sizeof request, nullptr, 0);
    };
    // Each visit answers 0; the first leaves the primary linear, the second
    // macro-tiled again. The picture is read inside each visit and after it.
    int32_t answers[4] = {clientMode(kEnterLinear), 0, 0, 0};
    const board::ScanoutPicture enteredLinear = board::ReadScanout(*b);
    answers[1] = clientMode(0);
    const board::ScanoutPicture linear = board::ReadScanout(*b);
    answers[2] = clientMode(kEnterMacro);
    const board::ScanoutPicture enteredMacro = board::ReadScanout(*b);
    answers[3] = clientMode(0);
    DeleteDC(dc);
    const board::ScanoutPicture after = board::ReadScanout(*b);
    const char* const kLayouts[] = {"linear", "macro-tiled", "micro-tiled", "macro- and micro-tiled"};
    const bool same = enteredLinear.rgb == before.rgb && linear.rgb == before.rgb &&
                      enteredMacro.rgb == before.rgb && after.rgb == before.rgb;
    ctx.out << "  tiling: the primary, " << kLayouts[int(before.layout)] << ", went " << kLayouts[int(linear.layout)]
            << " and back to " << kLayouts[int(after.layout)]
            << " through the full-screen client mode (escape 0x400111, answers " << answers[0] << ", " << answers[1]
            << ", " << answers[2] << ", " << answers[3] << "); controller 1 sent "
            << (same ? "the same picture" : "a different picture") << " throughout\n";
    if (std::any_of(std::begin(answers), std::end(answers), [](int32_t a) { return a != 0; }) || !same ||
        before.layout != board::TileLayout::Macro || enteredLinear.layout != board::TileLayout::Linear ||
        linear.layout != board::TileLayout::Linear || enteredMacro.layout != board::TileLayout::Macro ||
        after.layout != board::TileLayout::Macro) {
        ctx.error = "the primary's round trip between macro tiling and linear did not keep the picture";
        return false;
    }
    return true;
}

}  // namespace

bool DesktopStep(StepContext& ctx) {
    if (!BringUpDisplayDriver(ctx, true)) return false;
    board::CommandProcessor* p = board::CurrentCommandProcessor();
    if (!p) {
        ctx.error = "the board has no command processor";
        return false;
    }
    // A kernel client hears the standby and the switch of mode below.
    auto* notifyBuffer = static_cast<uint32_t*>(lowmem::Alloc(96, "hlxsim:notify", 0));
    heardEvents().clear();
    if (!notifyBuffer || !registerKernelClient(ctx, notifyBuffer)) return false;
    // The resume clears the screen: the desktop is drawn after it.
    if (!standbyAndBack(ctx)) return false;
    const std::vector<uint32_t> standbyEvents = heardEvents();
    p->waitIdle(kWaitTimeoutMs);
    p->clearLog();
    eng::ClearBltLog();
    const RECT& screenRect = platform::Machine().displays.at(0).rect;
    const int width = screenRect.right - screenRect.left, height = screenRect.bottom - screenRect.top;

    const uint32_t desktopPid = platform::CreateSimProcess("C:\\windows\\explorer.exe");
    const uint32_t viewerPid = platform::CreateSimProcess("C:\\apps\\viewer.exe");
    auto asDesktop = [&](auto fn) {
        platform::ScopedProcess bound(desktopPid);
        fn();
    };
    HWND notes = 0, pictures = 0, viewer = 0, palette = 0, clock = 0;
    bool deviceBitmap = false;
    size_t uncovered = 0;
    bool modeOk = false;
    asDesktop([&] { modeOk = secondMode(ctx); });
    if (!modeOk) return false;
    const std::vector<uint32_t> modeEvents(heardEvents().begin() + std::ptrdiff_t(standbyEvents.size()),
                                           heardEvents().end());
    ctx.out << "  kernel client: registered for events " << Hex(kClientEvents)
            << " (controller descriptions, switch away and back) through function 0x400405 from kernel code\n"
            << "    heard during the standby: " << eventList(standbyEvents) << "\n"
            << "    heard during the change of mode (whose new PDEV holds no slot): " << eventList(modeEvents) << "\n";
    lowmem::Free(notifyBuffer);
    p->waitIdle(kWaitTimeoutMs);
    p->clearLog();
    eng::ClearBltLog();
    ShapeCounts shapes;
    size_t shapeFallbacks = 0;
    int picturesTaken = 0;
    asDesktop([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "DesktopWindow";
        RegisterClassA(&wc);
        HDC screen = GetDC(0);
        paintBackground(screen, {0, 0, width, height}, height);
        const ShapeCounts before = countShapes();
        const size_t fallbacksBefore = eng::BltLog().size();
        paintShapes(screen);
        const ShapeCounts after = countShapes();
        shapes = {after.polylines - before.polylines, after.circles - before.circles, after.spans - before.spans,
                  after.fills - before.fills};
        shapeFallbacks = eng::BltLog().size() - fallbacksBefore;
        picturesTaken = paintPictureRow(screen);
        ReleaseDC(0, screen);
        notes = makeWindow(kNotes);
        pictures = makeWindow(kPictures);
    });
    {
        platform::ScopedProcess bound(viewerPid);
        viewer = CreateWindowExA(0, "Viewer", kViewer.title, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                 kViewer.rect.left, kViewer.rect.top, kViewer.rect.width(), kViewer.rect.height(), 0,
                                 0, 0, nullptr);
    }
    asDesktop([&] {
        palette = makeWindow(kPalette);
        clock = makeWindow(kClock);
        paintWindow(notes, kNotes);
        paintWindow(pictures, kPictures);
        paintWindow(viewer, kViewer);
        paintWindow(palette, kPalette);
        paintWindow(clock, kClock);
        for (auto [window, scene] : {std::pair{notes, &kNotes}, {pictures, &kPictures}, {viewer, &kViewer},
                                     {palette, &kPalette}, {clock, &kClock}})
            paintTitle(window, *scene);
        HDC dc = GetDC(clock);
        for (const Box& hand : kClockHands) fill(dc, hand, kHandColour);
        ReleaseDC(clock, dc);
        paintImage(notes);
        deviceBitmap = paintDeviceBitmap(pictures);
        uncovered = moveClock(clock, height);
    });
    const Counts desk = count();
    const size_t glyphs = countGlyphs();
    ctx.out << "  desktop process explorer.exe: background of " << kBands << " bands; windows Notes and Pictures "
            << "overlapping, Viewer (the client's), Palette over Viewer's corner and Clock, each with a title bar\n"
            << "    an image from a " << kImageWidth << " x " << kImageHeight << " memory bitmap copied into Notes\n"
            << "    a " << kBitmapWidth << " x " << kBitmapHeight << " bitmap "
            << (deviceBitmap ? "the driver keeps in video memory" : "GDI keeps")
            << ", filled and copied into Pictures\n"
            << "    Clock moved from (" << kClock.rect.left << ", " << kClock.rect.top << ") to (" << kClockMoved.left
            << ", " << kClockMoved.top << ") by a screen-to-screen copy; the desktop repainted " << uncovered
            << " uncovered rectangle" << (uncovered == 1 ? "" : "s") << "\n"
            << "    2D engine: " << desk.fills << " fills and " << desk.copies << " copies accelerated; "
            << desk.fallbacks << " drawn by the engine's rasteriser instead (host-memory sources)\n"
            << "    shapes below the windows: a cross-hatched band and an 8 x 8 pattern band (" << shapes.fills
            << " pattern fills), a zigzag and two axis lines (" << shapes.polylines
            << " polyline packets), two rings by the alternate and winding rules (" << shapes.spans
            << " span packets), circles of 1 to " << kCircles << " pixels (" << shapes.circles
            << " small-circle packets); " << shapeFallbacks << " drawn by the engine instead\n"
            << "    window titles in text through the text hook: " << glyphs << " glyph packets; Palette's title bar "
            << "a horizontal gradient\n"
            << "    below the shapes, from memory bitmaps: a " << kSpriteWidth << " x " << kSpriteHeight
            << " sprite copied without its key colour, a " << kBlendWidth << " x " << kBlendHeight
            << " image blended at constant alpha " << Hex(kBlendAlpha) << ", a " << kStretchSourceWidth << " x "
            << kStretchSourceHeight << " image stretched to " << kStretchWidth << " x " << kStretchHeight
            << " in COLORONCOLOR mode (" << picturesTaken << " of 3 drawn)\n";

    p->clearLog();
    eng::ClearBltLog();
    bool ok;
    Counts client;
    {
        platform::ScopedProcess bound(viewerPid);
        ok = fillTrackedWindow(viewer, &client, ctx.error);
    }
    if (!ok) return false;
    RECT clientRect{};
    std::vector<RECT> visible;
    platform::WindowClientRegion(viewer, &clientRect, &visible);
    ctx.out << "  client viewer.exe: tracks its window (escape 0x1102), attaches it to a context and submits one "
               "buffer that fills the client area\n"
            << "    its visible region is " << visible.size() << " clip rectangles (Palette covers a corner); the "
            << "buffer ran in " << client.passes << " passes, one per rectangle, each behind its scissor\n"
            << "  totals: " << desk.fills + client.fills << " accelerated fills, " << desk.copies + client.copies
            << " accelerated copies, " << desk.fallbacks + client.fallbacks << " fallbacks; "
            << desk.ringDwords + client.ringDwords << " ring dwords in drawing packets; " << visible.size()
            << " clip rectangles\n";
    ctx.facts.ran.push_back(
        "the desktop was drawn through the driver's 2D hooks, and a client filled its tracked window once per "
        "visible rectangle");

    bool tilingOk = false;
    asDesktop([&] { tilingOk = tilingRoundTrip(ctx); });
    if (!tilingOk) return false;

    // The pointer: the desktop's arrow through the pointer hooks.
    const POINT pointerAt{width * 3 / 5, height * 2 / 5};
    asDesktop([&] {
        SetCursorPos(pointerAt.x, pointerAt.y);
        SetCursor(makeArrow());
    });
    ctx.out << "  pointer: a 32 x 32 arrow at (" << pointerAt.x << ", " << pointerAt.y << ") "
            << (eng::EngineDrawsPointer(0) ? "declined by the driver and drawn by the engine"
                                           : "shown by the hardware cursor of controller 1")
            << "\n";
    return true;
}

}  // namespace hlxsim
