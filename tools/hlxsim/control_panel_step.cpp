// The Display control panel: a process of the user's opens the panel for
// display 1, as a user does from the desktop. The panel asks every page
// handler the package registered whether it serves the display and shows the
// pages of those that do in one property sheet; each page is shown in turn
// and its picture cut from what the monitor shows. The panel's process puts
// back what the sheet covered when it closes, so the screen keeps the
// desktop's picture.
//
// The multi-screen page serves only a board with a display connected on each
// of its two connectors, so the step then runs again in hlxsim of its own on
// a two-display machine whose board has two connectors with a monitor on
// each; there the page's large desktop is switched on.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/core/current.h"
#include "platform/core/png_file.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry_proxy.h"
#include "platform/shell/control_panel.h"
#include "platform/shell/propsheet.h"
#include "platform/user/display_changes.h"
#include "platform/user/escape.h"
#include "platform/user/large_desktop.h"
#include "tools/hlxsim/child_program.h"
#include "tools/hlxsim/control_panel.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

extern char** environ;

namespace hlxsim {

namespace {

constexpr char kPanelImage[] = "C:\\windows\\system32\\rundll32.exe";
constexpr char kFirstDisplay[] = "\\\\.\\DISPLAY1";
// How long the monitor picture waits for the board to finish drawing.
constexpr uint32_t kIdleWaitMs = 5000;
constexpr char kStepName[] = "control panel";
// The second run's machine: a board of two connectors (fitted CRT, CRT2,
// DFP, DFPx: displays 0-3) with a monitor on each connector's analog output,
// the CRT and the CRT2 (connected displays 0x3), and two 1024 x 768 displays
// side by side.
constexpr char kTwoDisplays[] =
    "[machine]\noutputs = crt crt2 dfp dfpx\ncrt2 = yes\ndfp = no\n"
    "[display 1]\nrect = 0 0 1024 768\n[display 2]\nrect = 1024 0 2048 768\n";
// The multi-screen page's large-desktop check box and monitor pictures.
constexpr int kLargeDesktopCheck = 1064;
constexpr int kPictureTab = 1029;
constexpr WORD kFirstMonitorPicture = 165;
constexpr int kMonitorPictures = 3;
constexpr int kPictureWidth = 166, kPictureHeight = 153;
constexpr uint32_t kPictureKey = 0xFFFF00;  // 0xRRGGBB of the transparent pixels
constexpr uint32_t kSetConfig = 0x120003;
constexpr uint32_t kDisplaySelection = 0x110002;
constexpr uint32_t kAdjustmentCaps = 0x130001, kAdjustments = 0x130002;

// Word 1 of the last display selection the driver answered a page: the
// connected display mask.
uint32_t gConnectedDisplays = 0;

bool twoDisplays() { return platform::Machine().displays.size() >= 2; }

// Passes every escape on to the display's own service and keeps the private
// ones the pages send.
struct EscapeTap : platform::EscapeService {
    uint32_t display = 0;
    platform::EscapeService* next = nullptr;
    int escape(uint32_t displayIndex, HDC dc, int code, int inputSize, const void* input, int outputSize,
               void* output) override {
        const int result = next ? next->escape(displayIndex, dc, code, inputSize, input, outputSize, output) : 0;
        if (code == kEscPrivate && input && inputSize >= int(sizeof(EscapeHeader))) {
            EscapeHeader header;
            std::memcpy(&header, input, sizeof header);
            const auto* bytes = static_cast<const uint8_t*>(input);
            PanelEscapes().push_back(
                {display, header.function, header.index,
                 std::vector<uint8_t>(bytes + sizeof header, bytes + inputSize), result});
            if (header.function == kDisplaySelection && result == 0 && output && outputSize >= 8)
                std::memcpy(&gConnectedDisplays, static_cast<const uint8_t*>(output) + 4, 4);
        }
        return result;
    }
};

// Taps every display's escapes while it lives.
struct EscapeTaps {
    std::vector<EscapeTap> taps;
    EscapeTaps() {
        taps.resize(platform::Machine().displays.empty() ? 1 : platform::Machine().displays.size());
        for (uint32_t i = 0; i < taps.size(); ++i) {
            taps[i].display = i;
            taps[i].next = platform::GetEscapeService(i);
            if (taps[i].next) platform::SetEscapeService(i, &taps[i]);
        }
    }
    ~EscapeTaps() {
        for (uint32_t i = 0; i < taps.size(); ++i)
            if (taps[i].next) platform::SetEscapeService(i, taps[i].next);
    }
};

// Runs what is queued on the panel's thread, then paints the sheet's
// windows. The step's thread also owns the earlier steps' desktop windows,
// which do not paint themselves: their paint is left pending (the screen's
// pixels under the sheet are put back at the end), so only the sheet's own
// windows are painted, each through UpdateWindow. The loop is bounded.
constexpr int kMostMessages = 10000;
HWND gSheet = 0;

BOOL paintChild(HWND window, LPARAM) {
    UpdateWindow(window);
    return TRUE;
}

void pumpMessages() {
    MSG msg;
    for (int n = 0; n < kMostMessages; ++n) {
        if (!PeekMessageA(&msg, 0, 0, WM_PAINT - 1, PM_REMOVE) &&
            !PeekMessageA(&msg, 0, WM_PAINT + 1, 0xFFFFFFFFu, PM_REMOVE))
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (gSheet && IsWindow(gSheet)) {
        UpdateWindow(gSheet);
        EnumChildWindows(gSheet, paintChild, 0);
    }
}

// The library's name from its module path: "hlxqinf.dll" -> "hlxqinf".
std::string libraryName(const std::string& module) {
    std::string name = module.substr(module.find_last_of("\\/") + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The page pictures go beside the screen's picture.
std::string picturePath(const StepContext& ctx, const std::string& library) {
    const std::string& screen = ctx.options.screenshotPath;
    const size_t slash = screen.find_last_of('/');
    return (slash == std::string::npos ? std::string() : screen.substr(0, slash + 1)) + "pages-" + library +
           (twoDisplays() ? "-two-displays.png" : ".png");
}

// Cuts `rect` (virtual-screen pixels on display 1) out of `m`.
bool writeCut(StepContext& ctx, const platform::board::MonitorPicture& m, const RECT& rect, const std::string& path) {
    const int left = std::max<int>(rect.left, 0), top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, int(m.width)), bottom = std::min<int>(rect.bottom, int(m.height));
    if (right <= left || bottom <= top) {
        ctx.error = "the sheet lies outside display 1";
        return false;
    }
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(right - left) * size_t(bottom - top) * 3);
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = &m.rgb[(size_t(y) * m.width + size_t(left)) * 3];
        rgb.insert(rgb.end(), row, row + size_t(right - left) * 3);
    }
    return platform::WritePng(path, uint32_t(right - left), uint32_t(bottom - top), rgb, &ctx.error);
}

// The screen's pixels under the sheet, kept by the panel's process and put
// back when the sheet has closed.
struct SavedScreen {
    HDC screen = 0, memory = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;
    int width = 0, height = 0;
};

void saveScreen(SavedScreen* s) {
    const RECT& r = platform::Machine().displays.empty() ? RECT{0, 0, 1280, 1024} : platform::Machine().displays[0].rect;
    s->width = r.right - r.left;
    s->height = r.bottom - r.top;
    s->screen = GetDC(0);
    s->memory = CreateCompatibleDC(s->screen);
    s->bitmap = CreateCompatibleBitmap(s->screen, s->width, s->height);
    s->old = SelectObject(s->memory, s->bitmap);
    BitBlt(s->memory, 0, 0, s->width, s->height, s->screen, 0, 0, SRCCOPY);
}

void restoreScreen(SavedScreen* s) {
    BitBlt(s->screen, 0, 0, s->width, s->height, s->memory, 0, 0, SRCCOPY);
    SelectObject(s->memory, s->old);
    DeleteObject(s->bitmap);
    DeleteDC(s->memory);
    ReleaseDC(0, s->screen);
}


// The screen's pixel at (x, y) of display 1 as 0xRRGGBB, or ~0u outside it.
uint32_t screenPixel(const platform::board::MonitorPicture& m, int x, int y) {
    if (x < 0 || y < 0 || x >= int(m.width) || y >= int(m.height)) return ~0u;
    const uint8_t* p = &m.rgb[(size_t(y) * m.width + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t bitmapPixel(const platform::BitmapStorage& b, int x, int y) {
    const auto* row = static_cast<const uint8_t*>(b.bits) + size_t(y) * size_t(b.stride);
    if (b.bitsPerPixel == 32) return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    const uint8_t* p = row + size_t(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Which of the page library's monitor pictures the screen shows at (x, y):
// the one whose every opaque pixel is there; 0 when none is.
// A colour of the page as the monitor shows it: through the first
// controller's gamma table once one is loaded (the adjustment page may have
// left a ramp there), each channel reading the top 8 bits of its component.
uint32_t throughGamma(const platform::board::Board& board, uint32_t rgb) {
    if (!board.lutLoaded(0)) return rgb;
    const uint32_t r = (board.lutEntry(0, rgb >> 16 & 0xFF) >> 22) & 0xFF;
    const uint32_t g = (board.lutEntry(0, rgb >> 8 & 0xFF) >> 12) & 0xFF;
    const uint32_t b = (board.lutEntry(0, rgb & 0xFF) >> 2) & 0xFF;
    return r << 16 | g << 8 | b;
}

WORD pictureAt(const platform::board::Board& board, const platform::board::MonitorPicture& m, HMODULE library, int x,
               int y) {
    for (int i = 0; i < kMonitorPictures; ++i) {
        const WORD id = WORD(kFirstMonitorPicture + i);
        HBITMAP picture = LoadBitmapA(library, MAKEINTRESOURCEA(id));
        platform::BitmapStorage b;
        bool same = picture && platform::GetBitmapStorage(picture, &b) && b.width == kPictureWidth &&
                    b.height == kPictureHeight && (b.bitsPerPixel == 24 || b.bitsPerPixel == 32);
        for (int py = 0; same && py < kPictureHeight; ++py)
            for (int px = 0; same && px < kPictureWidth; ++px) {
                const uint32_t want = bitmapPixel(b, px, py);
                same = want == kPictureKey || screenPixel(m, x + px, y + py) == throughGamma(board, want);
            }
        if (picture) DeleteObject(picture);
        if (same) return id;
    }
    return 0;
}

// Where the multi-screen page puts its pictures, in screen pixels: side by
// side in the tab control's client area with equal gaps, 20 pixels below
// the check box.
void picturePlaces(HWND page, POINT* left, POINT* right) {
    HWND tab = GetDlgItem(page, kPictureTab);
    RECT client{};
    GetClientRect(tab, &client);
    POINT origin{0, 0};
    ClientToScreen(tab, &origin);
    RECT check{};
    GetWindowRect(GetDlgItem(page, kLargeDesktopCheck), &check);
    const int gap = (client.right - client.left - 2 * kPictureWidth) / 3;
    *left = POINT{origin.x + gap, check.bottom + 20};
    *right = POINT{origin.x + 2 * gap + kPictureWidth, check.bottom + 20};
}

std::string pictureName(WORD id) { return id ? "picture " + std::to_string(id) : "no known picture"; }

std::string deviceText(const std::string& device) { return device.empty() ? "NULL" : device; }

void printSettingsCall(std::ostream& out, const platform::user::DisplaySettingsCall& c) {
    out << "      ChangeDisplaySettingsExA(" << deviceText(c.device) << ", ";
    if (c.hasMode) {
        const DEVMODEA& m = c.mode;
        out << "{fields " << Hex(m.dmFields);
        if (m.dmFields & DM_POSITION) out << ", at (" << m.dmPosition.x << ", " << m.dmPosition.y << ")";
        if (m.dmFields & (DM_PELSWIDTH | DM_PELSHEIGHT)) out << ", " << m.dmPelsWidth << " x " << m.dmPelsHeight;
        if (m.dmFields & DM_BITSPERPEL) out << ", " << m.dmBitsPerPel << " bits";
        if (m.dmFields & DM_DISPLAYFREQUENCY) out << ", " << m.dmDisplayFrequency << " Hz";
        out << "}";
    } else {
        out << "NULL";
    }
    out << ", " << Hex(c.flags) << ") -> " << c.result << "\n";
}

void printSetConfig(std::ostream& out, const PanelEscape& e) {
    out << "      function 0x120003, index " << e.index << ", " << e.payload.size() << " bytes, answer " << e.result
        << ":\n";
    for (size_t i = 0; i + 4 <= e.payload.size(); i += 4) {
        uint32_t word;
        std::memcpy(&word, &e.payload[i], 4);
        if (i % 40 == 0) out << (i ? "\n" : "") << "        ";
        else out << " ";
        char text[12];
        std::snprintf(text, sizeof text, "%08X", word);
        out << text;
    }
    out << "\n";
}

// What the adjustment page asked when it was shown: the connected displays
// and the display whose picture adjustments it reads.
void printAdjustmentQueries(std::ostream& out) {
    out << "    the display selection answered connected displays " << Hex(gConnectedDisplays)
        << " (a display mask, one bit per display number)\n";
    for (const PanelEscape& e : PanelEscapes()) {
        if (e.function != kAdjustmentCaps && e.function != kAdjustments) continue;
        out << "    " << Hex(e.function) << (e.function == kAdjustmentCaps ? " (adjustment ranges)" : " (adjustments)")
            << " for display " << e.index << ": answer " << e.result << "\n";
    }
}

// What the desktop became: each display's rectangle (joined with the next
// one's while it spans both) or that it is off the desktop.
void printDesktop(std::ostream& out) {
    out << "    the desktop now:";
    const size_t count = platform::Machine().displays.size();
    for (uint32_t i = 0; i < count; ++i) {
        RECT r;
        out << (i ? ";" : "") << " display " << i + 1;
        if (!platform::user::DesktopRectOf(i, &r, nullptr)) {
            out << " detached";
            continue;
        }
        out << " is " << r.right - r.left << " x " << r.bottom - r.top << " at (" << r.left << ", " << r.top << ")";
    }
    out << "\n";
}

// The multi-screen page: which pictures it shows, then the large desktop
// checked and applied, with what reached Windows' display settings and the
// display driver.
bool largeDesktopAction(StepContext& ctx, platform::board::Board& board,
                        const platform::board::MonitorPicture& shown, HWND sheet, HWND page) {
    HMODULE library = GetModuleHandleA("hlxqmul");
    POINT left, right;
    picturePlaces(page, &left, &right);
    ctx.out << "    the page shows " << pictureName(pictureAt(board, shown, library, left.x, left.y))
            << " on the left and " << pictureName(pictureAt(board, shown, library, right.x, right.y))
            << " on the right\n";
    SendMessageA(GetDlgItem(page, kLargeDesktopCheck), BM_CLICK, 0, 0);
    pumpMessages();
    const platform::board::MonitorPicture checked = platform::board::ReadMonitorPicture(board, kIdleWaitMs);
    ctx.out << "    large desktop checked: the right picture is now "
            << pictureName(pictureAt(board, checked, library, right.x, right.y)) << "; Apply pressed\n";
    platform::user::ClearDisplaySettingsCalls();
    PanelEscapes().clear();
    SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
    pumpMessages();
    const std::vector<platform::user::DisplaySettingsCall> calls = platform::user::DisplaySettingsCalls();
    ctx.out << "    ChangeDisplaySettingsExA calls (" << calls.size() << "):\n";
    for (const auto& c : calls) printSettingsCall(ctx.out, c);
    size_t layouts = 0;
    for (const PanelEscape& e : PanelEscapes()) {
        if (e.function != kSetConfig) continue;
        if (!layouts++) ctx.out << "    the controllers' layout sent to the display driver:\n";
        printSetConfig(ctx.out, e);
    }
    if (!layouts) {
        ctx.error = "Apply on the multi-screen page sent no layout to the display driver";
        return false;
    }
    printDesktop(ctx.out);
    return true;
}

// The panel on display 1 of the machine in force: every page shown and its
// picture written; the adjustment page's action run on it.
bool runPanel(StepContext& ctx, platform::board::Board& board) {
    bool ok = true;
    EscapeTaps taps;
    PanelEscapes().clear();
    // On the second machine the layout changes under the sheet: nothing is put back there.
    const bool keepScreen = !twoDisplays();
    SavedScreen saved;
    if (keepScreen) saveScreen(&saved);
    HWND sheet = 0;
    platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel(kFirstDisplay, 0, &sheet);
    gSheet = sheet;
    if (!panel) {
        if (keepScreen) restoreScreen(&saved);
        ctx.error = "the Display control panel made no property sheet";
        return false;
    }
    ctx.out << "  the Display control panel for " << kFirstDisplay << ":\n";
    std::vector<std::string> pageLibraries;
    for (const platform::shell::HandlerReport& h : platform::shell::DisplayPanelHandlers(panel)) {
        const std::string library = libraryName(h.module);
        if (h.stage == platform::shell::HandlerStage::Added) {
            ctx.out << "    " << library << ": " << h.pagesAdded << (h.pagesAdded == 1 ? " page\n" : " pages\n");
            for (int i = 0; i < h.pagesAdded; ++i) pageLibraries.push_back(library);
        } else if (h.stage == platform::shell::HandlerStage::Declined) {
            ctx.out << "    " << library << ": not offered for this display\n";
        } else {
            ctx.out << "    " << (library.empty() ? h.clsid : library) << ": did not load\n";
        }
    }
    for (size_t i = 0; ok && i < pageLibraries.size() && platform::shell::DisplayPanelOpen(panel); ++i) {
        SendMessageA(sheet, PSM_SETCURSEL, WPARAM(i), 0);
        pumpMessages();
        HWND page = HWND(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        RECT rect{};
        GetWindowRect(sheet, &rect);
        const std::string path = picturePath(ctx, pageLibraries[i]);
        const platform::board::MonitorPicture shown = platform::board::ReadMonitorPicture(board, kIdleWaitMs);
        if (!writeCut(ctx, shown, rect, path)) {
            ok = false;
            break;
        }
        ctx.out << "  page of " << pageLibraries[i] << " shown (" << rect.right - rect.left << " x "
                << rect.bottom - rect.top << " at " << rect.left << ", " << rect.top << "), written to " << path
                << "\n";
        if (pageLibraries[i] == "hlxqadj") {
            printAdjustmentQueries(ctx.out);
            PanelEscapes().clear();
            ok = RunAdjustmentPageAction(ctx, sheet, page);
            pumpMessages();
        } else if (pageLibraries[i] == "hlxqmul") {
            ok = largeDesktopAction(ctx, board, shown, sheet, page);
        }
    }
    platform::shell::CloseDisplayPanel(panel);
    gSheet = 0;
    pumpMessages();
    if (keepScreen) restoreScreen(&saved);
    return ok;
}

// hlxsim runs this step alone on the two-display machine; its lines are
// shown here.
bool runOnTwoDisplays(StepContext& ctx) {
    char path[] = "/tmp/hlxsim-two-displays-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ctx.error = "no temporary file for the two-display machine's configuration";
        return false;
    }
    // The built-in machine with two displays, whatever hlxsim's own machine
    // is: its board, outputs and displays are ones the second run can show.
    const std::string config = kTwoDisplays;
    const bool written = write(fd, config.data(), config.size()) == ssize_t(config.size());
    close(fd);
    ChildRun r;
    if (written) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        r = RunProgram(BesideThisProgram("hlxsim"), env,
                       {"--config", path, "--step", kStepName, "--screenshot", ctx.options.screenshotPath});
    }
    unlink(path);
    if (!written) {
        ctx.error = "the two-display machine's configuration could not be written";
        return false;
    }
    ctx.out << "  again on a machine with two displays, 1024 x 768 side by side:\n";
    std::istringstream lines(r.out);
    bool inStep = false, shows = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("== ", 0) == 0) {
            inStep = line == std::string("== ") + kStepName;
            shows = inStep;
            continue;
        }
        if (!inStep) continue;
        if (shows) {  // the step's sentence, printed once already
            shows = false;
            continue;
        }
        ctx.out << "  " << line << "\n";
    }
    if (r.failure.empty() && r.status == 0) return true;
    const std::string why = r.err.substr(0, r.err.find('\n'));
    ctx.error = "on the two-display machine: " + (r.failure.empty() ? "exit status " + std::to_string(r.status) : r.failure) +
                (why.empty() ? std::string() : "; " + why);
    return false;
}

}  // namespace

std::vector<PanelEscape>& PanelEscapes() {
    static std::vector<PanelEscape> seen;
    return seen;
}

bool ControlPanelStep(StepContext& ctx) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    if (!platform::engine::DriverLoaded() && !BringUpDisplayDriver(ctx, true)) return false;
    // A user who may not write HKEY_LOCAL_MACHINE has the pages write through
    // the registry service.
    if (!platform::Machine().userIsAdmin && !platform::RegistryProxyStart()) {
        ctx.error = "the registry service did not start";
        return false;
    }
    const uint32_t pid = platform::CreateSimProcess(kPanelImage);
    bool ok = false;
    {
        platform::ScopedProcess bound(pid);
        ok = runPanel(ctx, *board);
    }
    if (ok && !twoDisplays()) ok = runOnTwoDisplays(ctx);
    return ok;
}

}  // namespace hlxsim
