// What the adjustment library knows of the adapter behind its display: which
// displays are connected (a display mask, one bit per display number), what
// each controller drives, and which controller the gamma and which display
// the picture adjustments go to. Every request
// travels as the private escape on a DC made for it and deleted after.
#pragma once

#include <cstdint>
#include <string>

#include "include/vsl_escape.h"
#include "platform/core/win32.h"

namespace pages::adjust {

// The two connectors' groups of display numbers: one connected display of
// each makes two displays one adapter can drive side by side. Displays are
// numbered as the miniport enabled their objects (CRT, CRT2, CV, LCD, TV,
// DFP, DFPx, as far as fitted): on a board of two connectors (CRT, CRT2, DFP,
// DFPx) 0x5 is connector 1 and 0xA connector 2.
constexpr uint32_t kDisplayGroupA = 0x5;
constexpr uint32_t kDisplayGroupB = 0xA;

struct AdapterState {
    uint32_t selection[5];                          // reply of the display selection, 20 bytes
    vslesc::ControllerDisplayInfo controllers[2];   // controllers 0 and 1
    // The display number (0 or 1) whose picture adjustments the page edits,
    // the index of 0x130001-0x130003: display 0 is the CRT (connector 1's
    // analog display), display 1 CRT2 or the second connector's display.
    uint32_t adjustController;
    uint32_t gammaController;                       // whose gamma ramp the page sets
};
// Library-wide, as the ownership test fills it before any page exists.
AdapterState& Adapter();

// Asks the driver for the selection and both controllers' displays and picks
// the two controllers; without a DC nothing changes.
void QueryAdapterState();
// Whether the page may adjust the picture: always on the display the shell
// named; on a display taken in its place only when the adapter drives one
// display of each group.
bool HasDualControllerDisplays();
// The attached-display test's second step: the adapter asked again, then
// the dual-controller test.
bool SecondDisplayUsable();

// The private escape on a fresh DC of the library's display; `noDc` when no
// DC could be made.
constexpr int kNoDc = -1000;
int DisplayRequest(uint32_t function, uint32_t index, uint32_t payloadLength, const void* payload,
                   uint32_t outputLength, void* output);

// ---- gamma ----
constexpr float kGammaMin = 0.3f;
constexpr float kGammaMax = 4.0f;
constexpr float kGammaDefault = 1.0f;
// The slider shows the gamma times 100.
constexpr int kGammaScale = 100;
// Values outside the range, NaN included, stand for the default.
float GammaOrDefault(float value);
float ClampGamma(double value);

// The ramp request: size word, 256 entries {R, G, B, 0}, a final 0.
struct GammaRampPayload {
    uint32_t size;  // 1032
    uint8_t entries[256][4];
    uint32_t zero;
};
static_assert(sizeof(GammaRampPayload) == 1032);
// One channel's entry i for gamma g: (i / 255) ^ (1 / g), scaled to 0-255.
uint8_t GammaEntry(int i, float gamma);
void BuildGammaRamp(const float gamma[3], GammaRampPayload* out);
// Loads the ramp into the gamma controller; true on the driver's 0.
bool SendGammaRamp(const float gamma[3]);

// The registry key of the gamma values, under HKEY_LOCAL_MACHINE.
constexpr char kAdjustmentKey[] = "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT";
// The value of channel 0-2; the second controller's names end in "1" when
// the page shows the shell's own display.
std::string GammaValueName(int channel);
// Reads the three committed values (default for a missing or unusable one).
void ReadGammaValues(float gamma[3]);
// Writes them as their single-precision bits.
void WriteGammaValues(const float gamma[3]);

// "<width>x<height> <refresh>Hz" of the display, or string 10 when the page
// may not adjust it.
std::string BuildModeText();
// A resource string of the language library.
std::string ResourceString(UINT id);

}  // namespace pages::adjust
