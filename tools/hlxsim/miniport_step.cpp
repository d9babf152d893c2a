#include "platform/videoport/vport.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

// Loads hlxqm through the video-port stand-in on the machine's board and
// prints what the miniport found: board, chip, memory, bus, both instances,
// the start-up steps and the event log.
bool MiniportStep(StepContext& ctx) {
    bool ok = false;
    ctx.out << platform::vport::BringUpSummary(&ok);
    if (!ok) ctx.error = "the miniport did not come up";
    return ok;
}

}  // namespace hlxsim
