// The 3D host as its graphics-window plug-in meets it: a program whose
// executable lies in "C:\3dsmax5", which loads the graphics driver its
// "3dsmax.ini" names under [WindowState] "GFXDevice", asks it for four
// viewports inside its main window on its own (message-pumping) thread,
// finishes their creation, and drives each through the slots of a scene
// script: viewport, camera and projection, a light, render flags, a
// material, a clear, a lit mesh, a coloured triangle batch, markers, text,
// two presentations, a capture and two hit tests.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/types.h"
#include "platform/host3d/graphics_window.h"

namespace host3d {

constexpr const char* kHostImage = "C:\\3dsmax5\\3dsmax.exe";
constexpr const char* kHostIni = "C:\\3dsmax5\\3dsmax.ini";

constexpr int kViewports = 4;

// What one viewport showed.
struct ViewportReport {
    std::string name;
    RECT rect;                  // in the main window's client area
    POINT meshCentre;           // the mesh's centre, main window client coordinates
    float clearColor[3];
    int updateScreen[2];        // the two presentations' answers
    int32_t meshesDone;         // the mesh's done calls
    int32_t captureBytes;       // what CaptureScreen answered as the size
    int captured;               // CaptureScreen's answer with a buffer of that size
    int32_t capturedWidth, capturedHeight;
    uint8_t capturedCentre[3];  // red, green, blue at the mesh's centre in the capture
    int hitOnTriangle, hitOffTriangle;
};

struct HostReport {
    std::string device;         // the module the ini named
    bool loaded = false;        // it loaded and exports GetGFXWindow
    bool handedOver = false;    // the plug-in made no window (its stock driver's turn)
    std::string iniDeviceAfter; // "GFXDevice" once the plug-in has answered
    std::string driverString;
    int interfaceVersion = 0;
    std::vector<int> capabilities;  // QueryCapability 0..25 on the first viewport
    std::vector<ViewportReport> viewports;
};

struct HostOptions {
    int x = 40, y = 40;             // the main window on the screen
    int width = 640, height = 480;  // its client area: four viewports of half its size
    // Called once the main window exists, before any viewport is asked for.
    std::function<void(HWND mainWindow)> beforeViewports;
    // Called while the viewports still show, after both presentations.
    std::function<void(HWND mainWindow, const HostReport& report)> whileShown;
    // How long the host waits for each viewport's window thread to end once
    // it has closed the viewport.
    DWORD threadWaitMs = 10000;
};

// Runs the host in the calling simulated process (whose image should be
// kHostImage), on the calling thread, and closes everything again. False
// with the reason when the ini names no loadable driver, a viewport could
// not be made after another was, or a viewport's window thread did not end
// (the driver then stays loaded: its code still runs on that thread).
bool RunHost(const HostOptions& options, HostReport* report, std::string* error);

// Prints what the host saw, two spaces in: the driver and the hand-over,
// or the driver string, interface version, capability answers and each
// viewport's presentations, capture and hits.
void PrintReport(std::ostream& out, const HostReport& report);

// One row of the scene script: what it asks and the slots that ask it.
struct SceneRow {
    const char* what;
    void (*run)(HostGraphicsWindow* w, int index, ViewportReport* report);
};
const SceneRow* SceneRows(size_t* count);

// The mesh and triangle batch of the scene, in normalised device coordinates.
constexpr float kMeshCentre[2] = {0.25f, 0.2f};
constexpr float kMeshRadius = 0.55f;

}  // namespace host3d
