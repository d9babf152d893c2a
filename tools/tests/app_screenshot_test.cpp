// An application's HLX_SCREENSHOT picture is hlxsim's picture of the screen
// for the same machine and the same drawing: both read what display 1 scans
// out of the board's memory and write it with the same PNG writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/engine_control.h"
#include "platform/machine/config.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/steps.h"
#include "tools/tests/png_read.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Runs `program` with the test's environment less the application library's
// variables, plus `extra`; its exit status, or -1.
int RunAs(const fs::path& program, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HLX_", 0) != 0) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ApplicationScreenshot, EqualsHlxsimsPictureOfTheSameMachineAndDrawing) {
    const std::string tag = "app_screenshot_test_" + std::to_string(getpid());
    const std::string config = tag + ".cfg", appPicture = tag + "_app.png", hlxsimPicture = tag + "_hlxsim.png";
    std::ofstream(config) << "[machine]\nopengl = software\n";

    // The application, as its own process, pictured when it ends.
    ASSERT_EQ(RunAs(BinDir() / "scene_app", {"HLX_MACHINE_CONFIG=" + config, "HLX_SCREENSHOT=" + appPicture}), 0);

    // hlxsim's software-rendering step draws the same scene on the same
    // machine in this process; its screen step pictures the screen.
    platform::MachineConfig machine;
    std::string error;
    ASSERT_TRUE(platform::LoadMachineConfigFile(config, &machine, &error)) << error;
    {
        platform::testing::TestMachine bound(machine);
        hlxsim::Options options;
        options.screenshotPath = hlxsimPicture;
        hlxsim::RunFacts facts;
        std::ostringstream out;
        hlxsim::StepContext ctx{options, out, facts, {}};
        std::vector<uint8_t> window;
        const bool drawn = hlxsim::RenderSoftwareScene(ctx, &window);
        const bool pictured = drawn && hlxsim::ScreenStep(ctx);
        // As hlxsim ends: the drivers go with the machine.
        platform::engine::UnloadDriver();
        platform::vport::Unload();
        ASSERT_TRUE(drawn && pictured) << ctx.error;
    }

    const auto app = hlxsim::testing::readPng(appPicture);
    const auto sim = hlxsim::testing::readPng(hlxsimPicture);
    for (const std::string& f : {config, appPicture, hlxsimPicture}) std::remove(f.c_str());
    ASSERT_TRUE(app.ok);
    ASSERT_TRUE(sim.ok);
    EXPECT_EQ(app.width, 1280u);
    EXPECT_EQ(app.height, 1024u);
    ASSERT_EQ(app.width, sim.width);
    ASSERT_EQ(app.height, sim.height);
    size_t differing = 0;
    for (size_t i = 0; i < app.rgb.size(); i += 3)
        if (app.rgb[i] != sim.rgb[i] || app.rgb[i + 1] != sim.rgb[i + 1] || app.rgb[i + 2] != sim.rgb[i + 2])
            ++differing;
    EXPECT_EQ(differing, 0u);
    // The scene is in it: the window's clear colour (0.1, 0.1, 0.2) at its
    // top-left corner, (100, 80) on the screen.
    const uint8_t* corner = &app.rgb[(80u * app.width + 100u) * 3];
    EXPECT_NEAR(corner[0], 26, 1);
    EXPECT_NEAR(corner[1], 26, 1);
    EXPECT_NEAR(corner[2], 51, 1);
}

}  // namespace
