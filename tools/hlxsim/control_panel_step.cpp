// The Display control panel: a process of the user's opens the panel for
// display 1, as a user does from the desktop. The panel asks every page
// handler the package registered whether it serves the display and shows the
// pages of those that do in one property sheet; each page is shown in turn
// and its picture cut from what the monitor shows. The panel's process puts
// back what the sheet covered when it closes, so the screen keeps the
// desktop's picture.
#include <algorithm>
#include <cstring>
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
#include "platform/user/escape.h"
#include "tools/hlxsim/control_panel.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

constexpr char kPanelImage[] = "C:\\windows\\system32\\rundll32.exe";
constexpr char kFirstDisplay[] = "\\\\.\\DISPLAY1";
// How long the monitor picture waits for the board to finish drawing.
constexpr uint32_t kIdleWaitMs = 5000;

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

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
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
    return (slash == std::string::npos ? std::string() : screen.substr(0, slash + 1)) + "pages-" + library + ".png";
}

// Cuts `rect` (virtual-screen pixels on display 1) out of what the monitor shows.
bool writeCut(StepContext& ctx, platform::board::Board& board, const RECT& rect, const std::string& path) {
    const platform::board::MonitorPicture m = platform::board::ReadMonitorPicture(board, kIdleWaitMs);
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

// The panel on display 1 of the machine in force: every page shown and its
// picture written; the adjustment page's action run on it.
bool runPanel(StepContext& ctx, platform::board::Board& board) {
    bool ok = true;
    EscapeTaps taps;
    PanelEscapes().clear();
    SavedScreen saved;
    saveScreen(&saved);
    HWND sheet = 0;
    platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel(kFirstDisplay, 0, &sheet);
    if (!panel) {
        restoreScreen(&saved);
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
        UpdateWindow(sheet);
        pumpMessages();
        HWND page = HWND(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        RECT rect{};
        GetWindowRect(sheet, &rect);
        const std::string path = picturePath(ctx, pageLibraries[i]);
        if (!writeCut(ctx, board, rect, path)) {
            ok = false;
            break;
        }
        ctx.out << "  page of " << pageLibraries[i] << " shown (" << rect.right - rect.left << " x "
                << rect.bottom - rect.top << " at " << rect.left << ", " << rect.top << "), written to " << path
                << "\n";
        if (pageLibraries[i] == "hlxqadj") {
            PanelEscapes().clear();
            ok = RunAdjustmentPageAction(ctx, sheet, page);
            pumpMessages();
        }
    }
    platform::shell::CloseDisplayPanel(panel);
    pumpMessages();
    restoreScreen(&saved);
    return ok;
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
    return ok;
}

}  // namespace hlxsim
