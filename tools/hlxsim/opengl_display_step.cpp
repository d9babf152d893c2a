#include "tools/hlxsim/steps.h"

#ifdef HLXSIM_WITH_OPENGL
#include "opengl/tests/main_job.h"
#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "tools/hlxsim/queue_server_view.h"
#endif

namespace hlxsim {

#ifdef HLXSIM_WITH_OPENGL
namespace eng = platform::engine;
#endif

// The same OpenGL workload in an application process, this time on the display
// driver brought up again on the board: every escape of the OpenGL driver is
// answered by the display driver and its queue server.
bool OpenGlOnDisplayStep(StepContext& ctx) {
#ifdef HLXSIM_WITH_OPENGL
    bool up = false;
    std::string summary = eng::BringUpSummary(&up);
    if (!up) {
        ctx.out << summary << "  display driver not up\n";
        eng::UnloadDriver();
        ctx.error = "the display driver did not come up for the OpenGL driver";
        return false;
    }
    uint32_t pid = platform::CreateSimProcess("C:\\apps\\modeler.exe");
    hlxtest::MainJobResult r;
    {
        platform::ScopedProcess bound(pid);
        r = hlxtest::RunOpenGlMainJob("display driver hlxq");
    }
    ctx.out << r.summary;
    platform::EndSimProcess(pid);
    const eng::DisplayState* d = eng::Display(0);
    ctx.out << "after the application's end: "
            << ClientContexts(static_cast<const hlxq::PDEV*>(d ? d->pdev : nullptr), pid)
            << " queue-server context(s) of it left\n";
    eng::UnloadDriver();
    if (!r.ok) ctx.error = "the OpenGL workload did not complete on the display driver";
    return r.ok;
#else
    ctx.out << "OpenGL driver not built\n";
    return true;
#endif
}

}  // namespace hlxsim
