// The main job's bring-up step: the default board, the miniport, and a
// printable account of what it found.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "include/kvl_ioctl.h"
#include "platform/board/board.h"
#include "platform/videoport/board_link.h"
#include "platform/videoport/port_state.h"

namespace platform::vport {

namespace {

// Offset in the adapter's own configuration space, unlike the next one, which is read from the
// bridge.
constexpr uint32_t kAdapterAgpCommand = 0x60;
constexpr uint32_t kBridgeAgpStatus = 0xA4;  // the host bridge carries the AGP target
// The first two bits are tested in the adapter's command word, the third in the bridge's status
// word.
constexpr uint32_t kAgpEnable = 0x100, kAgpSideBand = 0x200, kAgp3Signalling = 0x8;

// The width is a minimum number of digits: 0x2A prints as 0x002A by default and as 0x2A with width
// 2. Eight digits, the prefix and the terminator take 11 of the 16 bytes.
std::string hex(uint32_t v, int width = 4) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%0*X", width, v);
    return b;
}

const char* familyName(uint32_t f) {
    switch (f) {
        case 5: return "LT40";
        case 6: return "LT41";
        case 7: return "PZ1";
        case 8: return "KT51";
        case 22: return "IX1";
        case 23: return "LT44";
        case 42: return "LT42";
        case 43: return "PZ2";
        case 44: return "MT61";
        case 47: return "KT52";
        case 48: return "PZ3";
        default: return "unknown";
    }
}

// The version goes in through the same record type that comes back. A failed request or a short
// reply returns false and leaves *out untouched.
bool miniportInfo(size_t index, kvl::MiniportInfo* out) {
    kvl::MiniportInfo in{};
    in.version = kvl::kMiniportInfoVersion;
    IoctlResult r = SendIoctl(index, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &in, sizeof(in), sizeof(in));
    if (r.status != 0 || r.bytes.size() < sizeof(*out)) return false;
    std::memcpy(out, r.bytes.data(), sizeof(*out));
    return true;
}


// The AGP link as the chipset sees it: the rate the miniport agreed, the
// signalling of the bridge, and the bridges' ids.
std::string agpLine(const Instance& adapter, uint32_t rate) {
    std::ostringstream o;
    // Zero beforehand, so a read that stores nothing shows as AGP off and zero ids.
    uint32_t command = 0, host = 0, agpBridge = 0, bridgeStatus = 0;
    link::PciRead(adapter.bus, adapter.slot, kAdapterAgpCommand, &command, 4);
    link::PciRead(0, 0, 0, &host, 4);
    link::PciRead(0, 1, 0, &agpBridge, 4);
    link::PciRead(0, 0, kBridgeAgpStatus, &bridgeStatus, 4);
    // Needs both the enable bit and a known rate. A command of 0x300, a rate of 8 and a bridge
    // status of 0x8 give "AGP 8x, mode 3, side-band".
    if ((command & kAgpEnable) && rate)
        o << "AGP " << rate << "x, mode " << ((bridgeStatus & kAgp3Signalling) ? 3 : 2)
          << ((command & kAgpSideBand) ? ", side-band" : "");
    else
        o << "AGP off";
    // The low half is the vendor id and the high half the device id: 0x12345678 prints as
    // 0x5678:0x1234.
    o << ", host bridge " << hex(host & 0xFFFF) << ":" << hex(host >> 16) << ", AGP bridge " << hex(agpBridge & 0xFFFF)
      << ":" << hex(agpBridge >> 16);
    return o.str();
}

}  // namespace

// Loads the miniport and then questions it through its own requests. The text is produced even
// when steps fail; *ok, if given, tells whether start-up succeeded.
std::string BringUpSummary(bool* ok) {
    std::ostringstream o;
    board::Board* b = board::CurrentBoard();
    uint32_t entry = Load("hlxqm");
    const auto& instances = Instances();
    bool good = b && entry == 0 && !instances.empty();
    o << "board: " << (b ? b->config().name : std::string("(none)")) << "\n";
    o << "start-up:\n  DriverEntry -> " << entry << "\n";
    for (size_t i = 0; i < instances.size(); ++i) {
        const Instance& in = instances[i];
        // The slot word packs the device number in its low five bits and the function above them,
        // so 0x20 is function 1 of device 0.
        o << "  function " << (in.slot >> 5) << " (bus " << in.bus << ", device " << (in.slot & 0x1F)
          << "): HwFindAdapter -> " << in.findStatus << ", HwInitialize -> " << (in.initResult ? "true" : "false")
          << "\n";
        // One adapter that fails to be found or initialised makes the whole result false.
        good = good && in.findStatus == 0 && in.initResult;
    }
    kvl::MiniportInfo info{};
    if (!instances.empty() && miniportInfo(0, &info)) {
        uint8_t cfg[16] = {};
        link::PciRead(instances[0].bus, instances[0].slot, 0, cfg, 16);
        // Byte 8 of PCI configuration space is the revision id.
        o << "device: " << hex(info.deviceId) << " revision " << hex(cfg[8], 2) << "\n";
        o << "chip family: " << familyName(info.chipFamily) << " (" << info.chipFamily << "), stepping "
          << info.stepping << "\n";
        IoctlResult d = SendIoctl(0, kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, nullptr, 0, 4);
        uint32_t address = 0;
        // On failure the address stays 0, so the memory line is left out and the rate passed on is
        // 0, which prints as AGP off. The overall result is not affected.
        if (d.status == 0 && d.bytes.size() >= 4) std::memcpy(&address, d.bytes.data(), 4);
        const auto* pools = address ? Ulong32ToPtr<const kvl::RqmPoolDescriptor>(address) : nullptr;
        // Shifting by 20 turns bytes into megabytes: 134217728 becomes 128.
        if (pools) o << "memory: " << (pools->pools[kvl::kPoolLocal].size >> 20) << " MB\n";
        o << "bus: " << agpLine(instances[0], pools ? pools->agpRate : 0) << "\n";
    } else {
        // Reached without any instance or when the first one does not answer its information
        // request.
        good = false;
    }
    for (size_t i = 0; i < instances.size(); ++i) {
        kvl::MiniportInfo ii{};
        // An instance that does not answer is left out of the list without changing the result.
        if (!miniportInfo(i, &ii)) continue;
        o << "instance " << i << ": controller " << ii.controllerIndex << ", pair state " << hex(ii.pairState, 8)
          << ", adapter flags " << hex(ii.adapterFlags, 8) << "\n";
    }
    o << "event log: " << (Record().log.empty() ? "(none)" : "") << "\n";
    for (const auto& e : Record().log) o << "  " << hex(e.code, 8) << " unique " << e.unique << "\n";
    if (ok) *ok = good;
    return o.str();
}

}  // namespace platform::vport
