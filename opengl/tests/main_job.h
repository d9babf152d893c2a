// The README's main job: an application loads the OpenGL driver through the
// system OpenGL library, opens a window with the first double-buffered RGBA
// pixel format, makes a context current, reads the implementation strings,
// sets state, draws from a vertex array and reads the state back, deletes
// the context and unloads the driver.
#pragma once

#include <string>

namespace hlxtest {

struct MainJobResult {
    bool ok = false;
    std::string vendor, renderer, version;
    int pixelFormat = 0;
    std::string summary;  // printable, one step per line
};

// Runs on the machine in force; the display's escape service (the recording
// fake, or the display driver) must already answer. `serviceName` names it
// in the summary.
MainJobResult RunOpenGlMainJob(const std::string& serviceName);

}  // namespace hlxtest
