/*
 * Loads the graphics driver named in the ini, asks its GetGFXWindow export for four child windows,
 * runs the scene script on them and gathers the answers in a HostReport, which PrintReport turns
 * into text. RunHost goes through load, main window, viewports, script and teardown in that order,
 * since each stage uses what an earlier one made. A null first window counts as a hand-over and
 * skips the script without being an error. Teardown closes the viewports and waits on their
 * threads before the driver is unloaded.
 */
#include "tools/host3d/host.h"

#include <cstring>

#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"

namespace host3d {

namespace {

using GetGfxWindowProc = HostGraphicsWindow* (*)(HWND parent, HostWindowSetup* setup);

constexpr const char* kMainClass = "Host3DMainWindow";
// Indexed like the tiles of ViewportSetup. The scene's DrawLabel holds its own list in the same
// order, so a change here needs one there.
constexpr const char* kViewportNames[kViewports] = {"Top", "Front", "Left", "Perspective"};

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string IniDevice() {
    char device[128] = {};
    GetPrivateProfileStringA("WindowState", "GFXDevice", "", device, sizeof device, kHostIni);
    return device;
}

// The four viewports tile the main window's client area, top left first.
HostWindowSetup ViewportSetup(const HostOptions& o, int i) {
    HostWindowSetup s{};
    std::snprintf(s.name, sizeof s.name, "%s", kViewportNames[i]);
    s.style = WS_CHILD | WS_VISIBLE;
    s.width = o.width / 2;
    s.height = o.height / 2;
    // The column is i % 2 and the row i / 2: at the default 640 x 480, viewport 3 lands at (320,
    // 240). An odd size leaves its last pixel column or row untiled.
    s.x = (i % 2) * s.width;
    s.y = (i / 2) * s.height;
    s.childId = 0xE900 + i;
    return s;
}

}  // namespace

// The teardown appends to error and nothing here clears it first, so the caller passes it in
// empty. True can also mean a hand-over, with no viewports in the report.
bool RunHost(const HostOptions& options, HostReport* report, std::string* error) {
    *report = {};
    report->device = IniDevice();
    if (report->device.empty()) {
        *error = std::string(kHostIni) + " names no graphics driver under [WindowState] GFXDevice";
        return false;
    }
    const HMODULE driver = LoadLibraryA(report->device.c_str());
    const auto entry = driver ? reinterpret_cast<GetGfxWindowProc>(GetProcAddress(driver, "GetGFXWindow")) : nullptr;
    if (!entry) {
        *error = "the graphics driver " + report->device + (driver ? " exports no GetGFXWindow" : " did not load");
        if (driver) FreeLibrary(driver);
        return false;
    }
    report->loaded = true;

    WNDCLASSA wc{};
    wc.lpfnWndProc = &MainWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kMainClass;
    // The result is not checked: registration fails if an earlier run in this process made the
    // class, and CreateWindowExA then uses that one.
    RegisterClassA(&wc);
    // A popup without border or caption has a client area of the full width and height, which the
    // tiling relies on.
    const HWND main = CreateWindowExA(0, kMainClass, "3D host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, options.x,
                                      options.y, options.width, options.height, 0, 0, wc.hInstance, nullptr);
    if (!main) {
        *error = "the host's main window could not be made";
        FreeLibrary(driver);
        return false;
    }

    if (options.beforeViewports) options.beforeViewports(main);
    HostWindowSetup setups[kViewports];
    HostGraphicsWindow* windows[kViewports] = {};
    bool ok = true;
    for (int i = 0; i < kViewports; ++i) {
        setups[i] = ViewportSetup(options, i);
        windows[i] = entry(main, &setups[i]);
        if (!windows[i]) {
            // The first refusal is the plug-in handing the host over to its
            // stock driver; a later one is a failure.
            if (i == 0) report->handedOver = true;
            else {
                *error = std::string("viewport ") + kViewportNames[i] + " was refused after the first was made";
                // Skips the script but not the teardown, which still closes the windows already
                // made.
                ok = false;
            }
            break;
        }
    }
    report->iniDeviceAfter = IniDevice();

    if (!report->handedOver && ok) {
        windows[0]->FinishCreation(0, 0);
        report->driverString = windows[0]->GetDriverString();
        report->interfaceVersion = windows[0]->GetInterfaceVersion();
        for (int code = 0; code < 26; ++code) report->capabilities.push_back(windows[0]->QueryCapability(code));
        size_t rows = 0;
        const SceneRow* script = SceneRows(&rows);
        for (int i = 0; i < kViewports; ++i) {
            ViewportReport v{};
            v.name = kViewportNames[i];
            v.rect = {setups[i].x, setups[i].y, setups[i].x + setups[i].width, setups[i].y + setups[i].height};
            // The rows share v and run in order: DrawMesh stores the centre that Capture later
            // reads.
            for (size_t r = 0; r < rows; ++r) script[r].run(windows[i], i, &v);
            // Capture needs the centre in the viewport's own pixels, so it moves to main window
            // coordinates only after the script: in a 320 x 240 viewport 3, (200, 96) becomes
            // (520, 336).
            v.meshCentre.x += v.rect.left;
            v.meshCentre.y += v.rect.top;
            report->viewports.push_back(v);
        }
        if (options.whileShown) options.whileShown(main, *report);
    }

    // The host's thread leaves no context of the plug-in's current; each
    // window's own thread ends with its window.
    bool threadsEnded = true;
    for (int i = 0; i < kViewports; ++i)
        if (HostGraphicsWindow* w = windows[i]) {
            const HWND h = w->GetWindowHandle();
            // Opened before Close, because the thread id is looked up from a live window. The open
            // handle can still be waited on after the thread has ended.
            const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(h, nullptr));
            w->Close();
            if (thread) {
                // The limit applies to each viewport in turn, so four threads that never end take
                // 40 seconds at the default.
                if (WaitForSingleObject(thread, options.threadWaitMs) != WAIT_OBJECT_0) {
                    if (!error->empty()) *error += "; ";
                    *error += std::string("viewport ") + kViewportNames[i] + "'s window thread did not end";
                    threadsEnded = false;
                }
                CloseHandle(thread);
            }
        }
    DestroyWindow(main);
    // A thread still running the driver's code keeps the driver loaded.
    if (!threadsEnded) return false;
    FreeLibrary(driver);
    return ok;
}

// After a failed run, fields that were never reached print their initial values, such as interface
// version 0.
void PrintReport(std::ostream& out, const HostReport& r) {
    out << "  the host's 3dsmax.ini names the graphics driver " << r.device << "\n";
    if (r.handedOver) {
        out << "  the driver made no viewport: it handed the host over to its stock driver\n"
            << "  3dsmax.ini's GFXDevice is now " << (r.iniDeviceAfter.empty() ? "(none)" : r.iniDeviceAfter) << "\n";
        return;
    }
    out << "  GetDriverString: \"" << r.driverString << "\"\n"
        << "  GetInterfaceVersion: " << r.interfaceVersion << "\n"
        << "  QueryCapability 0-25:";
    for (int answer : r.capabilities) out << " " << answer;
    out << "\n";
    for (const ViewportReport& v : r.viewports)
        out << "  " << v.name << " (" << v.rect.right - v.rect.left << " x " << v.rect.bottom - v.rect.top << " at ("
            << v.rect.left << ", " << v.rect.top << ")): mesh done " << v.meshesDone << " time(s); UpdateScreen "
            << v.updateScreen[0] << ", " << v.updateScreen[1] << "; CaptureScreen " << v.captured << " ("
            << v.capturedWidth << " x " << v.capturedHeight << ", " << v.captureBytes << " bytes); hit on the triangle "
            << v.hitOnTriangle << ", off it " << v.hitOffTriangle << "\n";
}

}  // namespace host3d
