/*
 * Builds and tears down the simulated machine in layers: board, miniport, display driver, OpenGL.
 * Both full starts go through StopMachine first, so they begin on a newly initialised machine,
 * while RestartMiniport reloads only the miniport and leaves the board as it is. The start
 * functions return false and fill the caller's message on failure, and leave that message
 * untouched on success.
 */
#include "fuzz/common/machine_rig.h"

#include <cstdio>
#include <cstdlib>

#include "platform/board/command_processor.h"
#include "platform/core/current.h"
#include "platform/core/debuglog.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/miniport_info.h"
#include "platform/videoport/vport.h"

namespace hlxfuzz {

bool StartMiniport(const char* module, std::string* why) {
    StopMachine();
    return RestartMiniport(module, why);
}

bool RestartMiniport(const char* module, std::string* why) {
    platform::vport::Unload();
    platform::vport::ResetSettings();
    uint32_t status = platform::vport::Load(module);
    // A zero status alone is not enough: a load that leaves no instance also counts as failure.
    if (status != 0 || platform::vport::InstanceCount() == 0) {
        *why = std::string(module) + " did not come up" +
               (platform::board::CurrentBoard() ? "" : " (the machine has no board)") + ": DriverEntry " +
               std::to_string(status) + ", " +
               std::to_string(platform::vport::InstanceCount()) + " instances";
        for (const platform::vport::Instance& i : platform::vport::Instances())
            *why += ", find " + std::to_string(i.findStatus) + (i.initResult ? " initialised" : " not initialised");
        for (const platform::vport::LogEntry& e : platform::vport::Record().log)
            *why += ", logged " + std::to_string(e.code) + "/" + std::to_string(e.unique);
        return false;
    }
    return true;
}

bool StartDisplayDriver(bool secondFetcher, std::string* why, uint16_t deviceId, Screen screen) {
    StopMachine(screen);
    // Comes after StopMachine, which resets the engine's door and settings, and before the
    // bring-up below.
    if (deviceId)
        platform::testing::ChangeMiniportInfoAtTheEngine([deviceId](kvl::MiniportInfo& i) { i.deviceId = deviceId; });
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    if (!cp) {
        *why = "the machine has no board";
        return false;
    }
    cp->setSecondFetcher(secondFetcher);
    bool ok = false;
    std::string summary = platform::engine::BringUpSummary(&ok);
    if (!ok || !platform::engine::Display(0)) {
        *why = summary;
        return false;
    }
    return true;
}

// Layers go from the top down, each user before what it runs on, and the machine is initialised
// last.
void StopMachine(Screen screen) {
    platform::OpenGlUnloadDriver();
    platform::engine::UnloadDriver();
    platform::engine::SetIoctlDoor(nullptr);
    platform::engine::ResetSettings();
    platform::vport::Unload();
    platform::vport::ResetSettings();
    platform::MachineConfig machine = platform::DefaultMachineConfig();
    // Both sides must be positive, so 640 x 0 keeps the default size. With left at 0, a width of
    // 640 puts right at 640.
    if (screen.width > 0 && screen.height > 0) {
        RECT& rect = machine.displays.at(0).rect;
        rect.right = rect.left + screen.width;
        rect.bottom = rect.top + screen.height;
        machine.displays[0].work = RECT{0, 0, 0, 0};  // derived again from the new rectangle
    }
    platform::MachineInit(machine);
}

void StartInput() {
    // Read once per process, so changing the variable between inputs has no effect.
    static const bool trace = std::getenv("HLX_FUZZ_TRACE") != nullptr;
    platform::DebugLogEcho(trace);
    platform::DebugLogClear();
    if (trace) std::fprintf(stderr, "input: %zu MB of the arena reserved\n", lowmem::BytesReserved() >> 20);
}

InputProcess::InputProcess(const char* image) : pid_(platform::CreateSimProcess(image)) {}

InputProcess::~InputProcess() { end(); }

void InputProcess::end() {
    if (!alive_) return;
    // Cleared first, so the destructor after an explicit end() does not end the process twice;
    // pid() still answers afterwards.
    alive_ = false;
    platform::EndSimProcess(pid_);
}

}  // namespace hlxfuzz
