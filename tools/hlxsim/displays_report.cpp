// The displays the miniport's display objects found, as a client of the
// display layer learns them through its escapes: what each display is,
// whether something is attached and how it was found; and for a controller
// that drives the television, the standard, the connector and the frame the
// controller's totals are locked to.
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

#include "include/kvl_ioctl.h"
#include "include/vsl_escape.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace vp = platform::vport;
using namespace vslesc;

constexpr uint32_t kTvType = 0x04;          // the television's bit in a controller's display types
constexpr uint32_t kStandardAdjustment = 15;  // the adjustment id of the TV standard

// One escape of the display layer with `payload` words after the header;
// false when refused or short.
bool escape(uint32_t code, uint32_t index, const std::vector<uint32_t>& payload, void* out, uint32_t outSize) {
    std::vector<uint32_t> in = {0, code, index, 0};
    in.insert(in.end(), payload.begin(), payload.end());
    in[0] = static_cast<uint32_t>(in.size() * 4);
    vp::IoctlResult r = vp::SendIoctl(0, kvl::IOCTL_KVL_VSL_ESCAPE, in.data(), in[0], outSize);
    if (r.status != 0 || r.bytes.size() < outSize) return false;
    std::memcpy(out, r.bytes.data(), outSize);
    return true;
}

// What a display is, by the kind and subtype the layer reports, and the
// object's own way of sensing it when no identification block answers.
struct KindName {
    uint32_t kind, subtype;
    const char* name;
    const char* sense;
};
constexpr KindName kKindNames[] = {
    {0, 1, "CRT (analog output)", "the DAC's load comparator"},
    {0, 2, "CRT (second analog output)", "the second DAC's load comparator"},
    {2, 0, "LCD (notebook panel)", "the panel sense and the lid"},
    {3, 1, "DFP (digital output, internal transmitter)", "the transmitter's hot-plug sense"},
    {3, 2, "DFP (digital output, external transmitter)", "the transmitter's hot-plug sense"},
    {4, 0, "component video", "the adapter on its DDC line"},
};

const KindName* kindOf(const DisplayInfo& info) {
    for (const KindName& k : kKindNames)
        if (k.kind == info.kind && (k.subtype == info.subtype || info.kind == 2 || info.kind == 4)) return &k;
    return nullptr;
}

constexpr KindName kTvKind = {1, 0, "TV", "the encoder's load pattern on its connectors"};

// The three letters of an identification block's manufacturer, as the layer
// keeps them (the block's bytes 8 and 9, low byte first).
std::string manufacturer(uint32_t id) {
    const uint32_t code = (id & 0xFF) << 8 | (id >> 8 & 0xFF);
    std::string s;
    for (int shift : {10, 5, 0}) s += static_cast<char>('@' + (code >> shift & 0x1F));
    return s;
}

// The TV standards by the bit the layer reports, with their frame rate in
// thousandths of a hertz.
struct StandardName {
    uint32_t bit;
    const char* name;
    uint32_t milliHz;
};
constexpr StandardName kStandards[] = {
    {0x1, "NTSC", 59940},   {0x2, "NTSC-J", 59940}, {0x8, "PAL", 50000},
    {0x10, "PAL-CN", 50000}, {0x400, "PAL-60", 59940}, {0x1000, "PAL-M", 59940},
};

const char* const kConnectors[] = {"no connector", "composite", "S-video"};

uint32_t displayCount() {
    AdapterInfo info{};
    return escape(VSLESC_ADAPTER_GET_INFO, 0, {}, &info, sizeof info) ? info.displayCount : 0;
}

}  // namespace

void PrintDisplays(std::ostream& out) {
    const uint32_t count = displayCount();
    uint32_t selection[5] = {};
    if (count == 0 || !escape(VSLESC_ADAPTER_GET_DISPLAY_SELECTION, 0, {}, selection, sizeof selection)) return;
    out << "  displays the display objects offer: " << count << "\n";
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        DisplayInfo info{};
        DisplayDetails details{};
        if (!escape(VSLESC_DISPLAY_GET_INFO, i, {}, &info, sizeof info)) continue;
        const KindName* kind = info.kind == kTvKind.kind ? &kTvKind : kindOf(info);
        out << "    display " << i + 1 << ": " << (kind ? kind->name : "kind " + std::to_string(info.kind)) << ", ";
        if (!(selection[1] & 1u << i)) {
            out << "nothing attached\n";
            continue;
        }
        out << "connected, found ";
        if (escape(VSLESC_DISPLAY_GET_DETAILS, i, {}, &details, sizeof details) && details.identified) {
            details.monitorName[sizeof details.monitorName - 1] = '\0';
            std::string name = details.monitorName;
            while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
            out << "over DDC: identification block \"" << name << "\" (" << manufacturer(details.manufacturerId)
                << ", product " << Hex(details.productCode) << ")\n";
        } else {
            out << "by the object: " << (kind ? kind->sense : "its own sense") << "\n";
        }
    }
}

bool PrintTvModeSet(std::ostream& out, uint32_t displayTypes, uint32_t hTotal, uint32_t vTotal) {
    if (!(displayTypes & kTvType)) return false;
    const uint32_t count = displayCount();
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        DisplayInfo info{};
        if (!escape(VSLESC_DISPLAY_GET_INFO, i, {}, &info, sizeof info) || info.kind != kTvKind.kind) continue;
        ValueReply standard{};
        ConnectorKind connector{};
        escape(VSLESC_DISPLAY_GET_ADJUSTMENT, i, {8, kStandardAdjustment, 0, 0}, &standard, sizeof standard);
        escape(VSLESC_DISPLAY_GET_CONNECTOR_KIND, i, {}, &connector, sizeof connector);
        const StandardName* s = nullptr;
        for (const StandardName& row : kStandards)
            if (row.bit == standard.value) s = &row;
        out << "    TV (display " << i + 1 << "): " << (s ? s->name : "standard " + Hex(standard.value)) << " on "
            << (connector.kind < std::size(kConnectors) ? kConnectors[connector.kind] : "connector " + Hex(connector.kind));
        if (s)
            out << ", " << s->milliHz / 1000 << "." << std::setw(2) << std::setfill('0') << s->milliHz % 1000 / 10
                << std::setfill(' ') << " Hz; the controller's totals (" << hTotal << " x " << vTotal
                << ") are locked to it: one desktop frame lasts one TV frame";
        out << "\n";
        return true;
    }
    return false;
}

}  // namespace hlxsim
