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

bool miniportInfo(size_t index, kvl::MiniportInfo* out) {
    kvl::MiniportInfo in{};
    in.version = kvl::kMiniportInfoVersion;
    IoctlResult r = SendIoctl(index, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &in, sizeof(in), sizeof(in));
    if (r.status != 0 || r.bytes.size() < sizeof(*out)) return false;
    std::memcpy(out, r.bytes.data(), sizeof(*out));
    return true;
}

}  // namespace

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
        o << "  function " << (in.slot >> 5) << " (bus " << in.bus << ", device " << (in.slot & 0x1F)
          << "): HwFindAdapter -> " << in.findStatus << ", HwInitialize -> " << (in.initResult ? "true" : "false")
          << "\n";
        good = good && in.findStatus == 0 && in.initResult;
    }
    kvl::MiniportInfo info{};
    if (!instances.empty() && miniportInfo(0, &info)) {
        uint8_t cfg[16] = {};
        link::PciRead(instances[0].bus, instances[0].slot, 0, cfg, 16);
        o << "device: " << hex(info.deviceId) << " revision " << hex(cfg[8], 2) << "\n";
        o << "chip family: " << familyName(info.chipFamily) << " (" << info.chipFamily << "), stepping "
          << info.stepping << "\n";
        IoctlResult d = SendIoctl(0, kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, nullptr, 0, 4);
        uint32_t address = 0;
        if (d.status == 0 && d.bytes.size() >= 4) std::memcpy(&address, d.bytes.data(), 4);
        if (address) {
            const auto* pools = Ulong32ToPtr<const kvl::RqmPoolDescriptor>(address);
            o << "memory: " << (pools->pools[kvl::kPoolLocal].size >> 20) << " MB\n";
        }
        uint32_t agpCommand = 0, host = 0, agpBridge = 0;
        link::PciRead(instances[0].bus, instances[0].slot, 0x60, &agpCommand, 4);
        link::PciRead(0, 0, 0, &host, 4);
        link::PciRead(0, 1, 0, &agpBridge, 4);
        uint32_t rate = agpCommand & 7;
        o << "bus: AGP " << ((agpCommand & 0x100) ? "enabled" : "disabled") << ", rate bits " << rate
          << ", host bridge " << hex(host & 0xFFFF) << ":" << hex(host >> 16) << ", AGP bridge "
          << hex(agpBridge & 0xFFFF) << ":" << hex(agpBridge >> 16) << "\n";
    } else {
        good = false;
    }
    for (size_t i = 0; i < instances.size(); ++i) {
        kvl::MiniportInfo ii{};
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
