/*
 * Talks to the display driver for the adjustment pages and turns gamma values into driver ramps
 * and registry values. QueryAdapterState fills the one shared AdapterState. The ramp, the registry
 * names and the mode text all read the controller choice from that state, so it has to run before
 * them. Gamma travels from the registry through GammaOrDefault to the caller, and from the caller
 * through BuildGammaRamp to the driver; writing it back to the registry is a separate step.
 */
#include "pages/hlxqadj/adapter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pages/common/framework.h"
#include "pages/common/registry_client.h"

namespace pages::adjust {

using namespace vslesc;

AdapterState& Adapter() {
    static AdapterState state{};
    return state;
}

// A driver result and the missing DC share one return value: kNoDc (-1000) means that nothing was
// sent. The DC lives for this one request.
int DisplayRequest(uint32_t function, uint32_t index, uint32_t payloadLength, const void* payload,
                   uint32_t outputLength, void* output) {
    HDC dc = CreateDCA(nullptr, Library().deviceName, nullptr, nullptr);
    if (!dc) return kNoDc;
    int result = SendDisplayEscape(dc, function, index, payloadLength, payload, outputLength, output);
    DeleteDC(dc);
    return result;
}

void QueryAdapterState() {
    AdapterState& a = Adapter();
    HDC dc = CreateDCA(nullptr, Library().deviceName, nullptr, nullptr);
    if (!dc) return;
    // The first word of the buffer tells the driver its size; the same 20 bytes then receive the
    // reply.
    a.selection[0] = sizeof a.selection;
    SendDisplayEscape(dc, VSLESC_ADAPTER_GET_DISPLAY_SELECTION, 0, sizeof a.selection, a.selection,
                      sizeof a.selection, a.selection);
    a.adjustController = 0;
    a.gammaController = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        ControllerDisplayInfo& record = a.controllers[i];
        // Cleared before the request, so that a controller whose request fails without a reply
        // adds no displays to the masks below.
        record.displays = 0;
        record.size = sizeof record;
        int result = SendDisplayEscape(dc, VSLESC_CONTROLLER_GET_DISPLAY_INFO, i, sizeof record, &record,
                                       sizeof record, &record);
        // Without a first controller the gamma goes to the second.
        if (i == 0 && result != 0) a.gammaController = 1;
    }
    // Display masks both: the controllers' displays that are connected. The
    // picture adjustments go to display 0, connector 1's CRT, unless no
    // display of connector 1 is shown; then to display 1 (CRT2, or on a board
    // without it the second connector's display).
    uint32_t mask = (a.controllers[0].displays | a.controllers[1].displays) & a.selection[1];
    // With connected displays 0x9 and a selection of 0x8 the mask is 0x8. It shares no bit with
    // group A (0x5), so the adjustments go to display 1.
    if (!(mask & kDisplayGroupA)) a.adjustController = 1;
    // The second display of the adapter is the other controller's.
    int second = Library().secondDisplay;
    // Adding 1 modulo 2 swaps 0 and 1, so the second display gets the opposite of both choices
    // made above; for the first display they stay.
    a.adjustController = (a.adjustController + second) % 2;
    a.gammaController = (a.gammaController + second) % 2;
    DeleteDC(dc);
}

// Looks at connected displays only, not at the selection. A mask of 0x9 has a bit in each group
// and passes; 0x5 has two displays but both in group A, and fails.
bool HasDualControllerDisplays() {
    if (Library().secondDisplay == 0) return true;
    const AdapterState& a = Adapter();
    uint32_t mask = a.controllers[0].displays | a.controllers[1].displays;
    return (mask & kDisplayGroupA) && (mask & kDisplayGroupB);
}

bool SecondDisplayUsable() {
    QueryAdapterState();
    return HasDualControllerDisplays();
}

// ---- gamma ----

float GammaOrDefault(float value) {
    // Written so that NaN fails the test too.
    return value >= kGammaMin && value <= kGammaMax ? value : kGammaDefault;
}

// Unlike GammaOrDefault, this moves a value to the nearest limit, and NaN to the lower one. Slider
// position 30 arrives as the double 0.3, a hair below 0.3f, and so comes back as exactly
// kGammaMin.
float ClampGamma(double value) {
    if (!(value >= kGammaMin)) return kGammaMin;
    if (value > kGammaMax) return kGammaMax;
    return static_cast<float>(value);
}

// Adding 0.5 before the cast rounds to nearest: entry 128 at gamma 2.0 is about 180.66, becomes
// 181.16 and is stored as 181. Entry 255 reaches about 255.5, which the upper limit brings back to
// 255. The negated first test also catches NaN, which must not reach the integer cast.
uint8_t GammaEntry(int i, float gamma) {
    constexpr double kStep = 0.00392156862745098;  // 1 / 255
    double v = std::pow(i * kStep, 1.0 / static_cast<double>(gamma)) * 255.0 + 0.5;
    if (!(v >= 0.0)) v = 0.0;
    if (v > 255.0) v = 255.0;
    return static_cast<uint8_t>(v);
}

void BuildGammaRamp(const float gamma[3], GammaRampPayload* out) {
    // Clears the fourth byte of each entry and the closing word, which the loop never writes.
    std::memset(out, 0, sizeof *out);
    out->size = sizeof *out;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) out->entries[i][c] = GammaEntry(i, gamma[c]);
    }
}

bool SendGammaRamp(const float gamma[3]) {
    GammaRampPayload ramp;
    BuildGammaRamp(gamma, &ramp);
    return DisplayRequest(VSLESC_CONTROLLER_SET_GAMMA, Adapter().gammaController, sizeof ramp, &ramp, 0,
                          nullptr) == 0;
}

// The channel must be 0 to 2, as it indexes the table unchecked. On the first display with gamma
// controller 1, channel 1 gives "DisplayGammaValueG1"; on the second display the plain name is
// used for either controller.
std::string GammaValueName(int channel) {
    static const char* const kNames[3] = {"DisplayGammaValueR", "DisplayGammaValueG", "DisplayGammaValueB"};
    std::string name = kNames[channel];
    if (Adapter().gammaController != 0 && Library().secondDisplay == 0) name += "1";
    return name;
}

void ReadGammaValues(float gamma[3]) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    bool open = key.Open(kAdjustmentKey, KEY_READ) == ERROR_SUCCESS;
    for (int c = 0; c < 3; ++c) {
        DWORD bits = 0;
        float value = kGammaDefault;
        // The DWORD holds the bits of a float, not a number to convert: 1.0 is stored as
        // 0x3F800000. A failed read leaves the default in place.
        if (open && key.GetDword(GammaValueName(c).c_str(), &bits)) std::memcpy(&value, &bits, sizeof value);
        gamma[c] = GammaOrDefault(value);
    }
}

void WriteGammaValues(const float gamma[3]) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.Create(kAdjustmentKey)) return;
    for (int c = 0; c < 3; ++c) {
        DWORD bits;
        std::memcpy(&bits, &gamma[c], sizeof bits);
        key.SetDword(GammaValueName(c).c_str(), bits);
    }
}

// A missing string gives an empty result, and a text longer than 255 characters is cut to fit the
// buffer.
std::string ResourceString(UINT id) {
    char text[256] = {};
    if (LoadStringA(Library().resources, id, text, sizeof text) <= 0) return {};
    return text;
}

std::string BuildModeText() {
    if (!HasDualControllerDisplays()) return ResourceString(10);
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(Library().deviceName, ENUM_CURRENT_SETTINGS, &mode)) return ResourceString(10);
    uint32_t refresh = mode.dmDisplayFrequency;
    if (Library().secondDisplay) {
        // The second display's rate is its controller's, not the desktop's.
        uint32_t own = Adapter().controllers[Adapter().adjustController].refresh;
        // The controller's rate counts only from 41 to 150. With a desktop at 60, a reported 85 is
        // shown as 85Hz, while a reported 0 leaves 60.
        if (own != refresh && own >= 41 && own <= 150) refresh = own;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%ux%u %uHz", static_cast<unsigned>(mode.dmPelsWidth),
                  static_cast<unsigned>(mode.dmPelsHeight), static_cast<unsigned>(refresh));
    return text;
}

}  // namespace pages::adjust
