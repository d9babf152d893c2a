// The miniport through the video-port stand-in: start-up per PCI function,
// then what the miniport reports of the board through its own IOCTLs and
// what the bus shows in PCI configuration space.
#include <cstring>
#include <sstream>

#include "include/kvl_ioctl.h"
#include "platform/board/board.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace vp = platform::vport;
using platform::board::Family;

constexpr uint32_t kAgpCommand = 0x60;         // the adapter's AGP command register
constexpr uint32_t kBridgeAgpStatus = 0xA4;    // the host bridge carries the AGP target
// The first two are bits of the adapter's command register, the third is a bit of the bridge's
// status register; agpLine tests each against its own register.
constexpr uint32_t kAgpEnable = 0x100, kAgpSideBand = 0x200, kAgp3Signalling = 0x8;

struct FamilyName {
    Family family;
    const char* name;
};
// Searched by numeric value. A family without a row here is printed as "unknown", so a new chip
// family needs an entry.
constexpr FamilyName kFamilies[] = {
    {Family::LT40, "LT40"}, {Family::LT41, "LT41"}, {Family::PZ1, "PZ1"},   {Family::KT51, "KT51"},
    {Family::IX1, "IX1"},   {Family::LT44, "LT44"}, {Family::LT42, "LT42"}, {Family::PZ2, "PZ2"},
    {Family::MT61, "MT61"}, {Family::KT52, "KT52"}, {Family::PZ3, "PZ3"},
};

const char* familyName(uint32_t family) {
    for (const FamilyName& f : kFamilies)
        if (static_cast<uint32_t>(f.family) == family) return f.name;
    return "unknown";
}

// Asks one instance for its information, with the expected structure version in the input. *out is
// written only when the call succeeds and returns at least a whole structure; otherwise it stays
// as it was and *error is set.
bool miniportInfo(size_t instance, kvl::MiniportInfo* out, std::string* error) {
    kvl::MiniportInfo in{};
    in.version = kvl::kMiniportInfoVersion;
    vp::IoctlResult r = vp::SendIoctl(instance, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &in, sizeof in, sizeof in);
    if (r.status != 0 || r.bytes.size() < sizeof *out) {
        *error = IoctlName(kvl::IOCTL_KVL_QUERY_MINIPORT_INFO) + " answered " + StatusName(r.status);
        return false;
    }
    std::memcpy(out, r.bytes.data(), sizeof *out);
    return true;
}

// The miniport's pool description, which it hands out by address.
const kvl::RqmPoolDescriptor* pools() {
    // The answer is 4 bytes, a 32-bit address and not the descriptor itself. The returned pointer
    // refers to the miniport's own memory, so the caller must not free it. A refused call, a short
    // answer or a zero address gives null.
    vp::IoctlResult r = vp::SendIoctl(0, kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, nullptr, 0, 4);
    uint32_t address = 0;
    if (r.status != 0 || r.bytes.size() < 4) return nullptr;
    std::memcpy(&address, r.bytes.data(), 4);
    return address ? Ulong32ToPtr<const kvl::RqmPoolDescriptor>(address) : nullptr;
}

// The AGP link as the chipset sees it after the miniport set it up.
std::string agpLine(platform::board::Board& b, const vp::Instance& adapter, uint32_t rate) {
    uint32_t command = 0, host = 0, agpBridge = 0, bridgeStatus = 0;
    b.pciRead(adapter.bus, adapter.slot, kAgpCommand, &command, 4);
    // The first dword of PCI configuration space holds the vendor ID in its low half and the
    // device ID in its high half. The host bridge is read at bus 0, device 0 and the AGP bridge at
    // bus 0, device 1.
    b.pciRead(0, 0, 0, &host, 4);
    b.pciRead(0, 1, 0, &agpBridge, 4);
    b.pciRead(0, 0, kBridgeAgpStatus, &bridgeStatus, 4);
    std::ostringstream o;
    // The link counts as on only when the enable bit is set and the pool descriptor gives a rate.
    // Without a descriptor the caller passes 0, which prints "AGP off".
    if ((command & kAgpEnable) && rate)
        o << "AGP " << rate << "x, " << ((bridgeStatus & kAgp3Signalling) ? "AGP 3.0" : "AGP 2.0") << " signalling"
          << ((command & kAgpSideBand) ? ", side-band addressing" : "");
    else
        o << "AGP off";
    // Vendor first, then device: a dword of 0x12345678 is shown as 0x5678 and 0x1234.
    o << "; host bridge " << Hex(host & 0xFFFF) << ":" << Hex(host >> 16) << ", AGP bridge "
      << Hex(agpBridge & 0xFFFF) << ":" << Hex(agpBridge >> 16);
    return o.str();
}

// The values the miniport wrote under the first instance's device key for
// the system's display properties, in the order it writes them: strings
// (UTF-16, NUL-ended) as text, 4-byte values as numbers.
void printHardwareInformation(std::ostream& out) {
    std::u16string wide = vp::DeviceKeyPath(0);
    std::string key(wide.begin(), wide.end());
    // With no path from the video port, the key of the first configured display is used, so the
    // machine must have at least one display here.
    if (key.empty()) key = platform::Machine().displays.at(0).deviceKey;
    const std::string prefix = "\\Registry\\Machine\\";
    // The registry read below takes a root and a path relative to it, so the kernel form of
    // HKEY_LOCAL_MACHINE is cut off: "\Registry\Machine\System\X" becomes "System\X". The
    // comparison is case-sensitive.
    if (key.rfind(prefix, 0) == 0) key = key.substr(prefix.size());
    struct Value {
        const char* name;
        // Asks for decimal output. A value marked so that is not exactly 4 bytes long is printed
        // as text instead.
        bool number;
    };
    static const Value kValues[] = {
        {"HardwareInformation.ChipType", false},
        {"HardwareInformation.DacType", false},
        {"HardwareInformation.MemorySize", true},
        {"HardwareInformation.MemoryType", false},
        {"HardwareInformation.CurrentDacSpeed", true},
        {"HLX.AGP_Speed", true},
        {"HLX.AGP_FastWrite", true},
        {"HardwareInformation.RevisionID", false},
        {"HardwareInformation.CurrentChipClockSpeed", true},
        {"HardwareInformation.CurrentMemoryClockSpeed", true},
        {"HardwareInformation.AdapterString", false},
        {"HardwareInformation.BiosString", false},
    };
    out << "  HardwareInformation values under the device key:\n";
    for (const Value& value : kValues) {
        const auto bytes = platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, key, value.name);
        // A value the miniport did not write gets no line and is not an error.
        if (!bytes) continue;
        out << "    " << value.name << ": ";
        if (value.number && bytes->size() == 4) {
            uint32_t v = 0;
            std::memcpy(&v, bytes->data(), 4);
            out << v << "\n";
            continue;
        }
        std::string text;
        // Joins two bytes, low byte first, into one character: 0x41 0x00 gives "A". The bound i +
        // 1 leaves out a single odd byte at the end.
        for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
            const char16_t c = char16_t((*bytes)[i] | (*bytes)[i + 1] << 8);
            if (!c) break;
            text += c < 0x80 ? char(c) : '?';
        }
        out << "\"" << text << "\"\n";
    }
}

}  // namespace

// Shared by the steps that need the board. On null it has already filled ctx.error, so a caller
// only has to return false.
platform::board::Board* MachineBoard(StepContext& ctx) {
    platform::board::Board* board = platform::board::CurrentBoard();
    if (!board) ctx.error = "the machine has no board (its profile could not be built)";
    return board;
}

// Loads the miniport, checks that each PCI function it was offered started, then queries it and
// prints the result. Later steps that send IOCTLs rely on the miniport staying loaded after this
// one.
bool MiniportStep(StepContext& ctx) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    const uint32_t entry = vp::Load("hlxqm");
    // Set to the failure text first and replaced only at the end, so each early return below
    // leaves the right words for the summary.
    ctx.facts.miniport = "did not come up";
    ctx.out << "  board: " << board->config().name << "\n"
            << "  DriverEntry: " << (entry == 0 ? "accepted" : "refused, " + StatusName(entry)) << "\n";
    if (entry != 0) {
        ctx.error = "DriverEntry of hlxqm answered " + StatusName(entry);
        return false;
    }
    const auto& instances = vp::Instances();
    for (const vp::Instance& in : instances) {
        // The slot number packs the device into its low 5 bits and the function into the bits
        // above: 0x21 is device 1, function 1.
        ctx.out << "  PCI function " << (in.slot >> 5) << " (bus " << in.bus << ", device " << (in.slot & 0x1F)
                << "): HwFindAdapter " << (in.findStatus == 0 ? "found it" : "refused, " + StatusName(in.findStatus))
                << ", HwInitialize " << (in.initResult ? "succeeded" : "failed") << "\n";
        if (in.findStatus != 0 || !in.initResult) {
            ctx.error = "the miniport did not start PCI function " + std::to_string(in.slot >> 5) +
                        (in.findStatus ? ": HwFindAdapter answered " + StatusName(in.findStatus)
                                       : ": HwInitialize failed");
            return false;
        }
    }
    // An empty list passes the loop above without an error, so it is caught here. The code below
    // uses instance 0.
    if (instances.empty()) {
        ctx.error = "the video port offered the miniport no PCI function it accepted";
        return false;
    }
    kvl::MiniportInfo info{};
    if (!miniportInfo(0, &info, &ctx.error)) return false;
    const kvl::RqmPoolDescriptor* p = pools();
    // Bytes to megabytes: a pool of 0x08000000 bytes gives 128. Without a descriptor the size is
    // shown as 0 and the step goes on.
    const uint32_t megabytes = p ? p->pools[kvl::kPoolLocal].size >> 20 : 0;
    ctx.out << "  chip: device " << Hex(info.deviceId) << ", family " << familyName(info.chipFamily) << " ("
            << info.chipFamily << "), stepping " << info.stepping << "\n"
            << "  video memory: " << megabytes << " MB\n"
            << "  bus: " << agpLine(*board, instances[0], p ? p->agpRate : 0) << "\n";
    // An instance that does not answer just gets no line; the step still passes. Controllers are
    // printed counting from 1.
    for (size_t i = 0; i < instances.size(); ++i) {
        kvl::MiniportInfo ii{};
        if (miniportInfo(i, &ii, &ctx.error))
            ctx.out << "  instance " << i << " drives display controller " << ii.controllerIndex + 1 << "\n";
    }
    PrintModesAndClocks(ctx.out);
    PrintDisplays(ctx.out);
    printHardwareInformation(ctx.out);
    // Entries in the event log are shown for the reader and do not make the step fail.
    const auto& log = vp::Record().log;
    ctx.out << "  event log: " << (log.empty() ? "empty" : std::to_string(log.size()) + " entries") << "\n";
    for (const auto& e : log) ctx.out << "    code " << Hex(e.code) << ", unique " << e.unique << "\n";
    ctx.facts.board = board->config().name + " (" + familyName(info.chipFamily) + " chip, " +
                      std::to_string(megabytes) + " MB of video memory)";
    ctx.facts.miniport = "came up";
    ctx.facts.ran.push_back("the miniport brought up " + std::to_string(instances.size()) + " PCI function(s)");
    return true;
}

}  // namespace hlxsim
