// A machine, the recording escape service on its displays, and the driver's
// process attach: what most shell tests start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "opengl/shell/attach.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/options.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/process_state.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace hlxtest {

// The default machine with a second display to the right of the first.
inline platform::MachineConfig TwoMonitorMachine() {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(2);
    return c;
}

class ShellTest : public ::testing::Test {
protected:
    explicit ShellTest(const platform::MachineConfig& config = platform::DefaultMachineConfig())
        : machine_(config), fake_(std::make_unique<FakeEscapeService>()) {
        icdResetOptionTable();
        icdClassifyOs();
        icdUnbindMonitorFunctions();
        ResetDisplayConfigChanged();
    }
    ~ShellTest() override {
        if (attached_) icdDllMain(1, kDllProcessDetach, nullptr);
        fake_.reset();
    }

    bool attach() {
        attached_ = icdDllMain(1, kDllProcessAttach, nullptr) == TRUE;
        return attached_;
    }
    bool detach() {
        bool ok = icdDllMain(1, kDllProcessDetach, nullptr) == TRUE;
        if (ok) attached_ = false;
        return ok;
    }

    FakeEscapeService& fake() { return *fake_; }
    platform::testing::TestMachine& machine() { return machine_; }

private:
    platform::testing::TestMachine machine_;
    std::unique_ptr<FakeEscapeService> fake_;
    bool attached_ = false;
};

}  // namespace hlxtest
