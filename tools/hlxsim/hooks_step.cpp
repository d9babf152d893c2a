// The dual-screen hooks on a desktop that spans two screens: a two-display
// machine of its own (two 1024 x 768 displays side by side), run as a
// separate program so that hlxsim's machine and its display driver stay as
// they are for the picture of the screen. There the display driver joins
// both controllers on display 1 into the 2048 x 768 large desktop, the hook
// loader kvlpapgl installs the hooks, and an application's windows are
// dragged, shown and maximised across the seam. The places before and after
// are printed and drawn as a desktop diagram.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "dualscreen/hooks/shared_hook_data.h"
#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "platform/core/current.h"
#include "platform/core/png_file.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/window_placement.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/private_escape.h"
#include "tools/hlxsim/steps.h"

extern char** environ;

namespace hlxsim {
namespace {

constexpr char kDesktopProgram[] = "hooks_desktop";
constexpr char kPictureName[] = "hooks.png";
// Far above what the program takes under the sanitisers on a loaded host.
constexpr auto kProgramTimeLimit = std::chrono::seconds(120);
constexpr auto kHookWaitLimit = std::chrono::seconds(20);

// The controller record of functions 0x120002 and 0x120003.
constexpr uint32_t kRecordBytes = 76;
constexpr uint32_t kRecordController = 4, kRecordWidth = 8, kRecordHeight = 12, kRecordDisplays = 40, kRecordRefresh = 44,
                   kRecordFirst = 48;

std::string besideThisProgram(const char* name) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return name;
    const std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + name;
}

std::string pictureBeside(const std::string& screenshot) {
    const size_t slash = screenshot.rfind('/');
    return slash == std::string::npos ? kPictureName : screenshot.substr(0, slash + 1) + kPictureName;
}

std::string rectText(const RECT& r) {
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ") - (" << r.right << ", " << r.bottom << ")";
    return s.str();
}

uint32_t word(const uint8_t* p, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

void setWord(uint8_t* p, uint32_t offset, uint32_t v) { std::memcpy(p + offset, &v, sizeof v); }

// ---- The program's side -------------------------------------------------

platform::MachineConfig twoDisplayMachine() {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(2);
    for (auto& d : c.displays) {
        d.bitsPerPixel = 32;
        d.frequency = 60;
    }
    c.displays[0].rect = RECT{0, 0, 1024, 768};
    c.displays[0].primary = true;
    c.displays[1].rect = RECT{1024, 0, 2048, 768};
    for (auto& d : c.displays) d.work = RECT{0, 0, 0, 0};
    // Pop-ups across the seam go to the right half; maximised and normal
    // windows keep to one half.
    c.registryText =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVELCO\\HLXQHOOKS]\n"
        "\"Reports\"=dword:00000002\n\"FullScreen\"=dword:00000001\n\"Windows\"=dword:00000001\n";
    return c;
}

void printMonitors(std::ostream& out) {
    EnumDisplayMonitors(
        0, nullptr,
        [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
            MONITORINFOEXA info{};
            info.cbSize = sizeof info;
            GetMonitorInfoA(monitor, reinterpret_cast<MONITORINFO*>(&info));
            *reinterpret_cast<std::ostream*>(data) << "    monitor " << info.szDevice << ": " << rectText(info.rcMonitor)
                                                   << ", work area " << rectText(info.rcWork) << "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
}

// Display 2 off the desktop, then both controllers on display 1, as the
// multi-screen page asks for the large desktop.
bool joinDisplays(std::ostream& out, std::string* error) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (ChangeDisplaySettingsExA("\\\\.\\DISPLAY2", &mode, 0, CDS_UPDATEREGISTRY, nullptr) != DISP_CHANGE_SUCCESSFUL) {
        *error = "display 2 could not be taken off the desktop";
        return false;
    }
    out << "  display 2 taken off the desktop\n";
    HDC dc = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr);
    if (!dc) {
        *error = "no DC on display 1";
        return false;
    }
    // Each controller's record as it stands, then both on display 1's desktop.
    uint8_t records[2 * kRecordBytes] = {};
    for (uint32_t c = 0; c < 2; ++c) {
        uint8_t in[sizeof(EscapeHeader)] = {};
        const EscapeHeader head{kRecordBytes, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, c, 0};
        std::memcpy(in, &head, sizeof head);
        uint8_t* r = records + c * kRecordBytes;
        const int asked = ExtEscape(dc, kEscPrivate, sizeof in, reinterpret_cast<const char*>(in), kRecordBytes,
                                    reinterpret_cast<char*>(r));
        out << "  controller " << c + 1 << ": " << (asked == 0 ? "" : "not read, ") << "displays 0x" << std::hex
            << word(r, kRecordDisplays) << std::dec << ", " << word(r, kRecordWidth) << " x "
            << word(r, kRecordHeight) << "\n";
        setWord(r, 0, kRecordBytes);
        setWord(r, kRecordWidth, 1024);
        setWord(r, kRecordHeight, 768);
        setWord(r, kRecordRefresh, 60);
        setWord(r, kRecordFirst, c == 0 ? 1 : 0);
        setWord(r, kRecordController, c);
    }
    // Controller 1 drives both monitors as clones; each controller takes one.
    const uint32_t all = word(records, kRecordDisplays) | word(records + kRecordBytes, kRecordDisplays);
    const uint32_t first = all & (~all + 1);
    setWord(records, kRecordDisplays, first);
    setWord(records + kRecordBytes, kRecordDisplays, all & ~first);
    const int32_t taken = PrivateEscape(dc, vslesc::VSLESC_CONTROLLER_SET_CONFIG, records, sizeof records, nullptr, 0);
    DeleteDC(dc);
    out << "  controller 1 gets displays 0x" << std::hex
        << word(records, kRecordDisplays) << ", controller 2 0x" << word(records + kRecordBytes, kRecordDisplays)
        << std::dec << "\n";
    if (taken != 0) {
        *error = "the display driver refused the configuration of both controllers (answer " + std::to_string(taken) + ")";
        return false;
    }
    out << "  the display driver took the configuration of both controllers on display 1 (0x120003)\n";
    return true;
}

using WinMainProc = int (*)(HINSTANCE, HINSTANCE, LPSTR, int);

// kvlpapgl in a simulated process of its own, on a thread that stays in the
// program as the loader does for the whole session.
uint32_t startLoader() {
    const uint32_t pid = platform::CreateSimProcess("C:\\WINDOWS\\system32\\kvlpapgl.exe");
    std::thread([pid] {
        platform::BindThread(pid);
        HMODULE program = LoadLibraryA("kvlpapgl");
        auto winMain = program ? reinterpret_cast<WinMainProc>(GetProcAddress(program, "WinMain")) : nullptr;
        char commandLine[] = "";
        if (winMain) winMain(program, 0, commandLine, 1);
    }).detach();
    return pid;
}

bool hooksInstalled(uint32_t pid) {
    for (const std::string& path : platform::ProcessModulePaths(pid))
        if (path.find("kvlpdlgl") != std::string::npos) return true;
    return false;
}

// Whether the loader's InitAppHooks has set the application hook: its
// handle is in the section every copy of the library shares.
bool appHookSet() {
    const HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, dualscreen::kSharedHookSection);
    if (!section) return false;
    bool set = false;
    if (const auto* data = static_cast<const dualscreen::SharedHookData*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0))) {
        set = data->appHook != 0;
        UnmapViewOfFile(data);
    }
    CloseHandle(section);
    return set;
}

struct Placed {
    const char* what;
    RECT before, after;
};

LRESULT frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND makeWindow(const char* className, DWORD style, RECT r) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateWindowExA(0, className, className, style, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0,
                           0, nullptr);
}

RECT rectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The application: a window dragged across the seam, a dialog shown across
// it, a window maximised with the pointer over the right screen.
std::vector<Placed> runApplication() {
    namespace pu = platform::user;
    std::vector<Placed> placed;
    const RECT frameAt{300, 200, 800, 550};
    HWND frame = makeWindow("Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, frameAt);
    pu::MoveWindowLoop(frame, POINT{760, 150}, 8);
    placed.push_back({"window dragged across the seam to (760, 150)", RECT{760, 150, 1260, 500}, rectOf(frame)});

    const RECT dialogAt{824, 284, 1224, 484};
    HWND dialog = makeWindow("Options", WS_POPUP | WS_CAPTION | WS_SYSMENU, dialogAt);
    ShowWindow(dialog, SW_SHOW);
    placed.push_back({"dialog shown across the seam", dialogAt, rectOf(dialog)});

    const RECT editorAt{1300, 100, 1800, 450};
    HWND editor = makeWindow("Editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, editorAt);
    pu::UserSystemCommand(editor, SC_MAXIMIZE, POINT{1500, 110});
    placed.push_back({"window maximised from its title bar, pointer on screen 2", editorAt, rectOf(editor)});
    return placed;
}

// The desktop at half size: both screens, the task bar, and each window's
// place before (outline) and after (filled).
std::vector<uint8_t> drawDesktop(const RECT& desktop, const RECT& work, const std::vector<Placed>& placed,
                                 uint32_t* width, uint32_t* height) {
    constexpr int kScale = 2;
    const int w = (desktop.right - desktop.left) / kScale, h = (desktop.bottom - desktop.top) / kScale;
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
    auto fill = [&](RECT r, uint8_t red, uint8_t green, uint8_t blue, bool outline) {
        const int l = std::max(0, int(r.left / kScale)), t = std::max(0, int(r.top / kScale));
        const int ri = std::min(w, int(r.right / kScale)), b = std::min(h, int(r.bottom / kScale));
        for (int y = t; y < b; ++y)
            for (int x = l; x < ri; ++x) {
                if (outline && x > l + 1 && x < ri - 2 && y > t + 1 && y < b - 2) continue;
                uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                p[0] = red;
                p[1] = green;
                p[2] = blue;
            }
    };
    fill(RECT{0, 0, 1024, 768}, 0x20, 0x50, 0x80, false);
    fill(RECT{1024, 0, 2048, 768}, 0x20, 0x68, 0x70, false);
    fill(RECT{work.left, work.bottom, work.right, desktop.bottom}, 0x50, 0x50, 0x50, false);
    fill(RECT{1022, 0, 1026, 768}, 0xF0, 0xF0, 0xF0, false);
    const uint8_t colours[][3] = {{0xE0, 0x90, 0x30}, {0x60, 0xC0, 0x60}, {0xC0, 0x60, 0xC0}};
    // The largest window first, so that none hides a smaller one; the places
    // before go on top of all.
    std::vector<size_t> order(placed.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto area = [&](size_t i) {
        const RECT& r = placed[i].after;
        return int64_t{r.right - r.left} * (r.bottom - r.top);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area(a) > area(b); });
    for (size_t i : order) {
        const uint8_t* c = colours[i % 3];
        fill(placed[i].after, uint8_t(c[0] / 2), uint8_t(c[1] / 2), uint8_t(c[2] / 2), false);
        fill(placed[i].after, c[0], c[1], c[2], true);
    }
    for (const Placed& p : placed) fill(p.before, 0xFF, 0xFF, 0xFF, true);
    *width = uint32_t(w);
    *height = uint32_t(h);
    return rgb;
}

// ---- hlxsim's side ------------------------------------------------------

struct ChildOutput {
    bool ran = false;
    int status = -1;
    std::string out, failure;
};

std::string readAll(FILE* f) {
    std::string text;
    std::rewind(f);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    return text;
}

// Runs the desktop program with its output in a file that goes when closed;
// a program still running at the time limit is stopped.
ChildOutput runDesktopProgram(const std::string& picture) {
    ChildOutput r;
    FILE* out = std::tmpfile();
    if (!out) {
        r.failure = "no temporary file for its output";
        return r;
    }
    std::string program = besideThisProgram(kDesktopProgram), arg = picture;
    char* argv[] = {program.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&files, fileno(out), 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        r.failure = program + " did not start (" + std::strerror(spawned) + ")";
    } else {
        const auto deadline = std::chrono::steady_clock::now() + kProgramTimeLimit;
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) break;
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                r.failure = program + " did not end within " + std::to_string(kProgramTimeLimit.count()) + " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (r.failure.empty() && WIFSIGNALED(status))
            r.failure = program + " was ended by signal " + std::to_string(WTERMSIG(status));
        else if (r.failure.empty())
            r.status = WEXITSTATUS(status), r.ran = true;
    }
    r.out = readAll(out);
    std::fclose(out);
    return r;
}

}  // namespace

int HooksDesktopProgram(const std::string& picture, std::ostream& out) {
    platform::MachineInit(twoDisplayMachine());
    Options options;
    RunFacts facts;
    StepContext ctx{options, out, facts, {}};
    auto fail = [&](const std::string& why) {
        out << "  failed: " << why << "\n";
        return 1;
    };
    // The display driver on display 1 only: display 2 is taken off the
    // desktop below, and its controller goes to display 1.
    if (!platform::vport::Loaded() && platform::vport::Load("hlxqm") != 0) return fail("the miniport did not load");
    if (!platform::engine::LoadDriver("hlxq") || !platform::engine::EnableDisplay(0))
        return fail("the display driver did not come up on display 1");
    out << "  two displays of 1024 x 768 side by side, the display driver on display 1:\n";
    printMonitors(out);
    std::string error;
    if (!joinDisplays(out, &error)) return fail(error);
    RECT desktop{}, work{};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return fail("no monitor");
    desktop = info.rcMonitor;
    work = info.rcWork;
    out << "  the large desktop:\n";
    printMonitors(out);
    if (desktop.right - desktop.left != 2048 || desktop.bottom - desktop.top != 768)
        return fail("display 1 is not the 2048 x 768 large desktop");

    const uint32_t loader = startLoader();
    const auto until = std::chrono::steady_clock::now() + kHookWaitLimit;
    while (!hooksInstalled(loader) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!hooksInstalled(loader)) return fail("kvlpapgl did not load the hooks library");
    // The hook is set once the loader's InitAppHooks has returned.
    while (!appHookSet() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!appHookSet()) return fail("kvlpapgl did not set the application hook");
    out << "  kvlpapgl started and loaded KVLPDLGL.DLL from the system directory\n";

    const uint32_t app = platform::CreateSimProcess("C:\\Program Files\\Viewer\\viewer.exe");
    std::vector<Placed> placed;
    {
        platform::ScopedProcess as(app);
        placed = runApplication();
    }
    const bool hookedThere = hooksInstalled(app);
    out << "  the application's windows (before -> after):\n";
    for (const Placed& p : placed)
        out << "    " << p.what << ": " << rectText(p.before) << " -> " << rectText(p.after) << "\n";
    out << "  the hooks ran in the application's process (its own copy of KVLPDLGL.DLL): "
        << (hookedThere ? "yes" : "no") << "\n";
    platform::EndSimProcess(app);
    platform::EndSimProcess(loader);

    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = drawDesktop(desktop, work, placed, &w, &h);
    if (!platform::WritePng(picture, w, h, rgb, &error)) return fail(error);
    out << "  desktop diagram (half size, before outlined in white) written to " << picture << "\n";
    platform::engine::UnloadDriver();
    if (!hookedThere) return fail("the hooks did not run in the application's process");
    return 0;
}

bool HooksStep(StepContext& ctx) {
    const std::string picture = pictureBeside(ctx.options.screenshotPath);
    const ChildOutput r = runDesktopProgram(picture);
    ctx.out << r.out;
    if (!r.ran) {
        ctx.error = r.failure;
        return false;
    }
    if (r.status != 0) {
        ctx.error = std::string(kDesktopProgram) + " ended with status " + std::to_string(r.status);
        return false;
    }
    ctx.facts.ran.push_back("the dual-screen hooks on the 2048 x 768 large desktop (" + picture + ")");
    return true;
}

}  // namespace hlxsim
