// The identification blocks the board's monitors hold and the one the layer
// makes up for a TV, read back by an independent decoder (edid-decode): a
// wrong byte order, bit field or checksum shows as a different vendor, model
// or timing there. Skipped, saying so, where the decoder is not installed.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/vsl_escape.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

bool DecoderInstalled() { return std::system("command -v edid-decode >/dev/null 2>&1") == 0; }

// The decoder's report of `bytes`, or empty when it could not run.
std::string Decode(const std::vector<uint8_t>& bytes) {
    char path[] = "/tmp/hlx-edid-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    std::string text;
    if (written) {
        const std::string command = std::string("edid-decode --skip-sha ") + path + " 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
            pclose(pipe);
        }
    }
    unlink(path);
    return text;
}

std::string Field(const std::string& text, const std::string& name) {
    size_t at = text.find(name + ":");
    if (at == std::string::npos) return {};
    at = text.find_first_not_of(" \t", at + name.size() + 1);
    if (at == std::string::npos) return {};
    const size_t end = text.find_first_of(" \t\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The lines of one section of the report (from its heading to the next heading).
std::string Section(const std::string& text, const std::string& heading) {
    const size_t at = text.find(heading + ":");
    if (at == std::string::npos) return {};
    const size_t from = text.find('\n', at);
    std::string out;
    for (size_t line = from + 1; line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        const std::string s = text.substr(line, end - line);
        // Headings sit one level in, entries deeper.
        if (s.size() > 2 && s[0] == ' ' && s[1] == ' ' && s[2] != ' ') break;
        if (!s.empty() && s[0] != ' ') break;
        out += s + "\n";
        line = end + 1;
    }
    return out;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// "WxH@R" for each timing a section lists ("1024x768    60.004 Hz"; an
// interlaced one carries an "i" after its height), the refresh rounded to
// whole hertz.
std::vector<std::string> Timings(const std::string& section) {
    std::vector<std::string> out;
    const char* text = section.c_str();
    for (size_t i = 0; i < section.size(); ++i) {
        if (!Digit(text[i]) || (i > 0 && Digit(text[i - 1]))) continue;
        char* end = nullptr;
        const unsigned long width = std::strtoul(text + i, &end, 10);
        if (*end != 'x' || !Digit(end[1])) continue;
        const unsigned long height = std::strtoul(end + 1, &end, 10);
        if (*end == 'i') ++end;
        if (*end != ' ') continue;
        const double hz = std::strtod(end, &end);
        if (std::strncmp(end, " Hz", 3) != 0) continue;
        out.push_back(std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(std::lround(hz)));
    }
    return out;
}

struct Porches {
    int hFront, hSync, hBack, vFront, vSync, vBack;
    bool operator==(const Porches&) const = default;
};
Porches FirstDetailedPorches(const std::string& section) {
    Porches p{-1, -1, -1, -1, -1, -1};
    const size_t h = section.find("Hfront"), v = section.find("Vfront");
    if (h != std::string::npos)
        std::sscanf(section.c_str() + h, "Hfront %d Hsync %d Hback %d", &p.hFront, &p.hSync, &p.hBack);
    if (v != std::string::npos)
        std::sscanf(section.c_str() + v, "Vfront %d Vsync %d Vback %d", &p.vFront, &p.vSync, &p.vBack);
    return p;
}
// The first pixel clock, to kHz ("135.000000 MHz" is "135.000").
std::string FirstDetailedClock(const std::string& section) {
    const size_t mhz = section.find(" MHz");
    if (mhz == std::string::npos) return {};
    size_t from = mhz;
    while (from > 0 && (Digit(section[from - 1]) || section[from - 1] == '.')) --from;
    const std::string number = section.substr(from, mhz - from);
    const size_t dot = number.find('.');
    return dot == std::string::npos ? number : number.substr(0, std::min(number.size(), dot + 4));
}

// A block whose stored checksum is wrong reads "Checksum: 0x.. (should be 0x..)".
void ExpectChecksumGood(const std::string& text) {
    EXPECT_NE(text.find("Checksum: 0x"), std::string::npos) << text;
    EXPECT_EQ(text.find("should be"), std::string::npos) << text;
}

// What each fixture was built from: its vendor code and product number, its
// standard timings (width, aspect and refresh given to the builder) and its
// first detailed timing (clock, then front porch, sync and back porch =
// blank - offset - sync, from the 1280 x 1024 timings at 75 and 60 Hz).
struct Fixture {
    const char* name;
    std::vector<uint8_t> (*build)();
    const char* vendor;
    const char* model;  // the product number in decimal
    std::vector<std::string> standard;
    const char* clock;
    Porches porches;
};

TEST(EdidDecode, TheBoardsMonitorsDecodeAsTheyWereBuilt) {
    if (!DecoderInstalled()) GTEST_SKIP() << "edid-decode is not installed (scripts/ensure-deps installs it)";
    const Fixture kFixtures[] = {
        {"analog monitor", &platform::board::AnalogMonitorEdid, "HLX", "8449",
         {"1600x1200@75", "1280x1024@85", "1152x864@75"}, "135.000", {16, 144, 248, 1, 3, 38}},
        {"digital panel", &platform::board::DigitalPanelEdid, "HLX", "6401", {}, "108.000", {48, 112, 248, 1, 3, 38}},
    };
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string text = Decode(f.build());
        ASSERT_FALSE(text.empty());
        ExpectChecksumGood(text);
        EXPECT_EQ(Field(text, "Manufacturer"), f.vendor);
        EXPECT_EQ(Field(text, "Model"), f.model);
        EXPECT_EQ(Timings(Section(text, "Standard Timings")), f.standard);
        const std::string detailed = Section(text, "Detailed Timing Descriptors");
        EXPECT_EQ(FirstDetailedClock(detailed), f.clock);
        EXPECT_EQ(FirstDetailedPorches(detailed), f.porches);
        EXPECT_EQ(Timings(detailed).at(0).substr(0, 9), "1280x1024");
    }
}

// The TV block the layer makes up before the first mode set follows the
// TV's largest accepted mode: the fixed identity (vendor "PNP", product
// 0x09FE) with 640 x 480 and 800 x 600 at 60 Hz, and 1024 x 768 at 60 Hz
// since the encoder core of this board shows 1024 x 768.
class TvSubstituteEdidTest : public VslTest {};

TEST_F(TvSubstituteEdidTest, TheMadeUpTvBlockListsTheTvsModes) {
    if (!DecoderInstalled()) GTEST_SKIP() << "edid-decode is not installed (scripts/ensure-deps installs it)";
    constexpr uint32_t kTv = 1;
    SetDword("VSLRULE_GetTVFakeEDID", 1);
    ASSERT_EQ(Load(BoardWithOutputs(0x0D, 0x0D)), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(H().displays[kTv].object->DisplayType & dtype::kAll, dtype::kTv);
    H().selectedMask |= 1u << kTv;

    const uint32_t head[4] = {16, vslesc::VSLESC_DISPLAY_GET_EDID, kTv, 0};
    std::vector<uint8_t> out(280, 0);
    uint32_t returned = 0;
    ASSERT_EQ(hooks_->escape(&H(), head, 16, out.data(), 280, &returned), vslesc::kVslOk);
    uint32_t length = 0;
    std::memcpy(&length, out.data() + 4, 4);
    ASSERT_EQ(length, 128u);
    const std::string text = Decode(std::vector<uint8_t>(out.begin() + 8, out.begin() + 136));
    ASSERT_FALSE(text.empty());
    ExpectChecksumGood(text);
    EXPECT_EQ(Field(text, "Manufacturer"), "PNP");
    EXPECT_EQ(Field(text, "Model"), "2558");
    EXPECT_EQ(Timings(Section(text, "Established Timings I & II")),
              (std::vector<std::string>{"640x480@60", "800x600@60", "1024x768@60"}));
    EXPECT_TRUE(Timings(Section(text, "Standard Timings")).empty());
    EXPECT_TRUE(Timings(Section(text, "Detailed Timing Descriptors")).empty());
}

}  // namespace
}  // namespace hlxqm::testing
