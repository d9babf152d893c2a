// The adjustment page's action in the control-panel step: the user moves the
// red gamma slider to 2.00, presses Apply and keeps it. Printed: the ramp the
// page sent to VSL, the values it wrote to the registry, and the table VSL
// reads back from the controller.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "platform/core/win32.h"
#include "platform/registry/registry.h"
#include "platform/shell/propsheet.h"
#include "tools/hlxsim/control_panel.h"

namespace hlxsim {

namespace {

constexpr int kRedSlider = 1047;
constexpr int kRedPosition = 200;  // gamma 2.00
constexpr char kAdjustmentKey[] = "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT";
constexpr int kShownEntries[] = {0, 1, 64, 128, 255};

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// The controller's table as VSL reads it back: 256 entries of four 16-bit words.
bool readBack(uint32_t controller, std::vector<uint8_t>* table, int* result) {
    HDC dc = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr);
    if (!dc) return false;
    EscapeHeader header{sizeof(EscapeHeader), vslesc::VSLESC_CONTROLLER_GET_GAMMA_TABLE, controller, 0};
    vslesc::GammaTableReply reply{};
    *result = ExtEscape(dc, kEscPrivate, sizeof header, reinterpret_cast<LPCSTR>(&header), sizeof reply,
                        reinterpret_cast<LPSTR>(&reply));
    DeleteDC(dc);
    table->assign(reply.table, reply.table + sizeof reply.table);
    return true;
}

void printGammaValues(StepContext& ctx) {
    ctx.out << "    registry HKLM\\" << kAdjustmentKey << ":\n";
    for (const char* channel : {"R", "G", "B"}) {
        std::string name = std::string("DisplayGammaValue") + channel;
        std::optional<DWORD> bits = platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustmentKey, name);
        if (!bits) bits = platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustmentKey, name + "1");
        if (!bits) {
            ctx.out << "      " << name << ": not written\n";
            continue;
        }
        float value;
        std::memcpy(&value, &*bits, sizeof value);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
        ctx.out << "      " << name << " = " << hex(*bits) << " (" << text << ")\n";
    }
}

// The user drags the red slider to `position` and presses Apply.
void slideRedAndApply(HWND sheet, HWND page, HWND slider, int position) {
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), static_cast<LPARAM>(slider));
    SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
}

}  // namespace

bool RunAdjustmentPageAction(StepContext& ctx, HWND sheet, HWND page) {
    HWND slider = GetDlgItem(page, kRedSlider);
    if (!slider) {
        ctx.error = "the adjustment page has no red gamma slider";
        return false;
    }
    slideRedAndApply(sheet, page, slider, kRedPosition);
    ctx.out << "    the red gamma slider moved to 2.00, Apply pressed\n";

    uint32_t controller = 0;
    int ramps = 0;
    size_t settings = 0;
    for (const PanelEscape& e : PanelEscapes()) {
        if (e.function == vslesc::VSLESC_ADAPTER_GET_NEXT_SETTING && e.result == 0) ++settings;
        if (e.function != vslesc::VSLESC_CONTROLLER_SET_GAMMA) continue;
        ++ramps;
        controller = e.index;
        ctx.out << "    0x120007 to controller " << e.index << " (" << e.payload.size() << " bytes, result "
                << e.result << "): R G B of entry";
        for (int i : kShownEntries) {
            size_t at = 4 + 4 * static_cast<size_t>(i);
            if (at + 3 > e.payload.size()) break;
            ctx.out << "  " << i << ": " << int(e.payload[at]) << " " << int(e.payload[at + 1]) << " "
                    << int(e.payload[at + 2]);
        }
        ctx.out << "\n";
    }
    if (ramps == 0) {
        ctx.error = "the adjustment page sent no gamma ramp";
        return false;
    }
    printGammaValues(ctx);
    ctx.out << "    driver settings made persistent: " << settings << "\n";

    std::vector<uint8_t> table;
    int result = -1;
    if (!readBack(controller, &table, &result)) {
        ctx.error = "no DC for display 1";
        return false;
    }
    ctx.out << "    0x12000b read-back of controller " << controller << " (result " << result << "): R G B of entry";
    for (int i : kShownEntries) {
        uint16_t rgb[3];
        std::memcpy(rgb, table.data() + 8 * static_cast<size_t>(i), sizeof rgb);
        ctx.out << "  " << i << ": " << hex(rgb[0]) << " " << hex(rgb[1]) << " " << hex(rgb[2]);
    }
    ctx.out << "\n";
    // The user keeps the gamma: from here on the monitor shows red through
    // the ramp, and so does the picture of the screen.
    ctx.out << "    the red gamma stays at 2.00: the monitor shows red through the ramp from here on\n";
    return true;
}

}  // namespace hlxsim
