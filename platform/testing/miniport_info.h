// Test support shared by the display driver's and the OpenGL driver's tests:
// the miniport's handshake reply (IOCTL_KVL_QUERY_MINIPORT_INFO) as the
// display driver receives it, with a change a test makes, such as another
// device id. The request still goes to the miniport; only its reply changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "include/kvl_ioctl.h"
#include "platform/engine/engine_control.h"
#include "platform/videoport/vport.h"

namespace platform::testing {

struct MiniportReply {
    uint32_t status = 0;
    uint32_t returned = 0;
    std::vector<uint8_t> bytes;
};

// The miniport's answer to the handshake with `change` applied to it.
inline MiniportReply ChangedMiniportInfo(const uint8_t* input, uint32_t inputSize, uint32_t outputSize,
                                         const std::function<void(kvl::MiniportInfo&)>& change) {
    vport::IoctlResult r = vport::SendIoctl(0, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, input, inputSize, outputSize);
    kvl::MiniportInfo info{};
    std::memcpy(&info, r.bytes.data(), std::min(r.bytes.size(), sizeof(info)));
    change(info);
    MiniportReply reply{r.status, r.information, std::vector<uint8_t>(sizeof(info))};
    std::memcpy(reply.bytes.data(), &info, sizeof(info));
    return reply;
}

// Installs the engine's miniport door so that every handshake reply is
// changed and every other request reaches the miniport as it is.
inline void ChangeMiniportInfoAtTheEngine(std::function<void(kvl::MiniportInfo&)> change) {
    engine::SetIoctlDoor([change](uint32_t, uint32_t code, uint8_t* buffer, uint32_t in, uint32_t out,
                                  uint32_t* status, uint32_t* returned) {
        if (code != kvl::IOCTL_KVL_QUERY_MINIPORT_INFO) return false;
        MiniportReply r = ChangedMiniportInfo(buffer, in, out, change);
        std::memcpy(buffer, r.bytes.data(), std::min<size_t>(r.bytes.size(), std::max(in, out)));
        *status = r.status;
        *returned = r.returned;
        return true;
    });
}

}  // namespace platform::testing
