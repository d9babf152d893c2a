// The control panel step's adjustment action, end to end: hlxsim's panel
// process works the adjustment page on the real display driver and miniport;
// the ramp VSL received, the registry values and the controller's table as
// VSL reads it back are what the page asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string hlxsimBeside() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "hlxsim";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "hlxsim";
}

// Entry i of a channel at gamma g, as the page's formula gives it.
int RampEntry(int i, double g) {
    return static_cast<int>(std::fmin(std::fmax(std::pow(i / 255.0, 1.0 / g) * 255.0 + 0.5, 0.0), 255.0));
}

TEST(ControlPanelAdjustment, RampRegistryAndReadBack) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("hlxsim-adjust-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cmd = "'" + hlxsimBeside() + "' --step 'control panel' --screenshot '" +
                            (dir / "screen.png").string() + "' --software-picture '" +
                            (dir / "software.png").string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
        EXPECT_EQ(pclose(p), 0) << out;
    }
    fs::remove_all(dir);

    // Red at 2.00, green and blue at 1.00, entries 0, 1, 64, 128 and 255.
    std::string ramp = "0x120007 to controller 0 (1032 bytes, result 0): R G B of entry";
    for (int i : {0, 1, 64, 128, 255}) {
        ramp += "  " + std::to_string(i) + ": " + std::to_string(RampEntry(i, 2.0)) + " " + std::to_string(i) + " " +
                std::to_string(i);
    }
    // The controller's table holds each 8-bit entry in both bytes of a word.
    std::string readBack = "0x12000b read-back of controller 0 (result 0): R G B of entry";
    for (int i : {0, 1, 64, 128, 255}) {
        char text[64];
        std::snprintf(text, sizeof text, "  %d: 0x%x 0x%x 0x%x", i, RampEntry(i, 2.0) * 0x101, i * 0x101, i * 0x101);
        readBack += text;
    }
    for (const std::string& line :
         {std::string("    the red gamma slider moved to 2.00, Apply pressed\n"), ramp + "\n",
          std::string("      DisplayGammaValueR = 0x40000000 (2.00)\n"),
          std::string("      DisplayGammaValueG = 0x3f800000 (1.00)\n"), readBack + "\n",
          std::string("    the red gamma stays at 2.00: the monitor shows red through the ramp from here on\n")}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    // The user keeps the gamma: no second ramp puts red back.
    EXPECT_EQ(out.find("moved back"), std::string::npos) << out;
}

}  // namespace
