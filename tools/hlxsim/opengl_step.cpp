#include "tools/hlxsim/steps.h"

#ifdef HLXSIM_WITH_OPENGL
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/main_job.h"
#endif

namespace hlxsim {

// Runs the OpenGL workload through the system OpenGL library: load the
// driver, set the first double-buffered RGBA format, create a context, make
// it current, read the implementation strings, delete it and unload, on the
// recording fake (the next step runs it on the display driver itself).
bool OpenGlStep(StepContext& ctx) {
#ifdef HLXSIM_WITH_OPENGL
    hlxtest::FakeEscapeService service;
    hlxtest::MainJobResult r = hlxtest::RunOpenGlMainJob("recording fake");
    ctx.out << r.summary;
    if (!r.ok) ctx.error = "the OpenGL workload did not complete";
    return r.ok;
#else
    ctx.out << "OpenGL driver not built\n";
    return true;
#endif
}

}  // namespace hlxsim
