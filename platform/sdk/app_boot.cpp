#include "platform/sdk/app_boot.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/core/current.h"
#include "platform/core/debuglog.h"
#include "platform/core/png_file.h"
#include "platform/engine/engine_control.h"
#include "platform/kernel/module.h"
#include "platform/machine/config.h"
#include "platform/machine/machine.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/message.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "platform/videoport/vport.h"

namespace {

constexpr char kConfigVariable[] = "HLX_MACHINE_CONFIG";
// Set to 1, the machine's debugger output (what the drivers say when a wait
// on the board gives up, a packet stops the command processor, a call
// fails) goes to standard error as it is written, as a debugger attached to
// the program would show it. A working program writes none.
constexpr char kDebugEchoVariable[] = "HLX_DEBUG_ECHO";

bool g_started = false;

void Say(const std::string& line) { std::fprintf(stderr, "hlxapp: %s\n", line.c_str()); }

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The deliverables are built beside this library, wherever the program itself
// lives, so a program outside the build folder still finds them.
void FindDeliverablesBesideThisLibrary() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&HlxApplicationStart), &self) || !self.dli_fname) return;
    std::string path = self.dli_fname;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) platform::AddModuleDirectory(path.substr(0, slash));
}

// The default machine with OpenGL drawing on the host: the board runs no 3D
// packets, so a program's drawing shows only there. A file is read over it.
platform::MachineConfig ConfiguredMachine() {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.openGl = platform::OpenGlRoad::Software;
    const char* path = std::getenv(kConfigVariable);
    if (!path || !*path) return config;
    std::string error;
    const platform::MachineConfig base = config;
    if (!platform::LoadMachineConfigFile(path, &config, &error, &base)) {
        Say(std::string(kConfigVariable) + ": " + error);
        // Before main(): nothing is up yet that an orderly exit would have to stop.
        _exit(2);
    }
    return config;
}

// As the system starts its drivers before anyone logs on: the miniport on
// the board, then the display driver on every display, in the system process.
// A machine without a working display driver still runs the program; its
// OpenGL calls then say why they find no driver.
void BringUpDrivers() {
    platform::ScopedProcess system(platform::kSystemPid);
    const uint32_t entry = platform::vport::Load("hlxqm");
    if (entry != 0) {
        Say("the miniport hlxqm did not load: DriverEntry answered " + Hex(entry));
        return;
    }
    if (platform::vport::InstanceCount() == 0) {
        const auto& tried = platform::vport::Instances();
        Say("the miniport hlxqm started no adapter on the board \"" + platform::Machine().board + "\"" +
            (tried.empty() ? std::string(" (no display function on the bus)")
                           : " (HwFindAdapter answered " + Hex(tried[0].findStatus) + ")"));
        return;
    }
    if (!platform::engine::LoadDriver("hlxq")) {
        Say("the display driver hlxq did not load (DrvEnableDriver refused or missing)");
        return;
    }
    const size_t displays = platform::Machine().displays.empty() ? 1 : platform::Machine().displays.size();
    for (uint32_t i = 0; i < displays; ++i)
        if (!platform::engine::EnableDisplay(i))
            Say("the display driver did not come up on \\\\.\\DISPLAY" + std::to_string(i + 1));
}

// ---- HLX_FRAMES and HLX_SCREENSHOT ----

constexpr char kFramesVariable[] = "HLX_FRAMES";
constexpr char kScreenshotVariable[] = "HLX_SCREENSHOT";
// Far more than any program's run; keeps the count within an int.
constexpr long kMostFrames = 1000000000;
constexpr int kWidestNumber = 20;

// A picture file name: fixed text, or text around one number ("%d", "%03d").
struct PictureName {
    std::string before, after;
    bool numbered = false;
    int width = 0;
    bool zeroPadded = false;

    std::string For(uint64_t frame) const {
        if (!numbered) return before;
        std::string digits = std::to_string(frame);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<size_t>(width) - digits.size(), zeroPadded ? '0' : ' ');
        return before + digits + after;
    }
};

// Several threads of a program may swap: the count and the close are shared.
struct Frames {
    uint64_t limit = 0;  // 0: no HLX_FRAMES
    std::atomic<uint64_t> swaps{0};
    std::atomic<bool> closed{false};
    bool picture = false;  // HLX_SCREENSHOT given
    PictureName name;
};
Frames g_frames;

[[noreturn]] void Refuse(const char* variable, const std::string& why) {
    Say(std::string(variable) + ": " + why);
    _exit(2);
}

// A number of frames: decimal digits, 1 or more.
uint64_t FramesFromEnvironment() {
    const char* text = std::getenv(kFramesVariable);
    if (!text || !*text) return 0;
    const std::string value = text;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(value[0])) || *end != '\0' || errno || n < 1 || n > kMostFrames)
        Refuse(kFramesVariable, "'" + value + "' is not a number of frames (1 to " + std::to_string(kMostFrames) + ")");
    return static_cast<uint64_t>(n);
}

// The file name, with at most one %d (optionally "%0Nd" or "%Nd") for the
// frame's number and %% for a percent sign; any other % is refused.
bool ParsePictureName(const std::string& text, PictureName* name, std::string* why) {
    std::string* part = &name->before;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zero = j < text.size() && text[j] == '0';
        if (zero) ++j;
        int width = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && width <= kWidestNumber)
            width = width * 10 + (text[j++] - '0');
        if (j >= text.size() || text[j] != 'd' || width > kWidestNumber) {
            *why = "'" + text + "' has a % that is not %d, %0Nd or %% (frame-%03d.png numbers the pictures)";
            return false;
        }
        if (name->numbered) {
            *why = "'" + text + "' has more than one %d";
            return false;
        }
        name->numbered = true;
        name->width = width;
        name->zeroPadded = zero;
        part = &name->after;
        i = j;
    }
    if (name->before.empty() && name->after.empty() && !name->numbered) {
        *why = "no file name";
        return false;
    }
    return true;
}

// What display 1 shows, read by the platform from the board's memory (the
// drivers may be gone), written as a PNG file.
void WritePicture(const std::string& path) {
    platform::board::Board* board = platform::board::CurrentBoard();
    if (!board) {
        Say(std::string(kScreenshotVariable) + ": no picture: the machine has no board");
        return;
    }
    const platform::board::MonitorPicture m = platform::board::ReadMonitorPicture(*board);
    std::string error;
    if (!platform::WritePng(path, m.width, m.height, m.rgb, &error)) Say(std::string(kScreenshotVariable) + ": " + error);
}

BOOL CloseIfOurs(HWND window, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == platform::CurrentPid()) PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// After every SwapBuffers of the program: a numbered picture, and the
// program's windows told to close after the last frame HLX_FRAMES allows.
void AfterSwap(HDC, BOOL) {
    const uint64_t frame = ++g_frames.swaps;
    if (g_frames.picture && g_frames.name.numbered) WritePicture(g_frames.name.For(frame));
    if (g_frames.limit && frame >= g_frames.limit && !g_frames.closed.exchange(true)) EnumWindows(&CloseIfOurs, 0);
}

void PictureAtExit() { WritePicture(g_frames.name.For(0)); }

// Read before the machine comes up, so a bad value ends the program as a
// bad configuration does.
void ReadFrameVariables() {
    g_frames.limit = FramesFromEnvironment();
    const char* picture = std::getenv(kScreenshotVariable);
    if (picture && *picture) {
        std::string why;
        if (!ParsePictureName(picture, &g_frames.name, &why)) Refuse(kScreenshotVariable, why);
        g_frames.picture = true;
    }
}

// Exit handlers registered now run after the program's own and after the
// drivers' statics are gone; the picture is read from the board, which
// outlives them.
void WatchFrames() {
    if (g_frames.limit || (g_frames.picture && g_frames.name.numbered)) platform::SetSwapBuffersObserver(&AfterSwap);
    if (g_frames.picture && !g_frames.name.numbered) std::atexit(&PictureAtExit);
}

}  // namespace

// The application header spells these records as the platform lays them out
// (its hlxwin32_ records, and WM_CREATE's in app_procedures.cpp), with the
// same sizes and offsets asserted there; the platform's must not drift from
// them.
static_assert(sizeof(::WNDCLASSA) == 56 && offsetof(::WNDCLASSA, lpszClassName) == 48);
static_assert(sizeof(::WNDCLASSEXA) == 64 && offsetof(::WNDCLASSEXA, lpszClassName) == 48);
static_assert(sizeof(::MSG) == 40 && offsetof(::MSG, wParam) == 8 && offsetof(::MSG, pt) == 28);
static_assert(sizeof(::CREATESTRUCTA) == 64 && offsetof(::CREATESTRUCTA, lpszName) == 40);
static_assert(sizeof(::PAINTSTRUCT) == 64 && offsetof(::PAINTSTRUCT, rcPaint) == 8);

extern "C" void HlxApplicationStart(void) {
    if (g_started) return;
    g_started = true;
    const char* echo = std::getenv(kDebugEchoVariable);
    if (echo && std::string(echo) == "1") platform::DebugLogEcho(true);
    ReadFrameVariables();
    FindDeliverablesBesideThisLibrary();
    platform::MachineInit(ConfiguredMachine());
    BringUpDrivers();
    WatchFrames();
}
