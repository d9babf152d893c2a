// DrvEscape: the driver's one channel to user mode. Every input is checked
// here before any handler sees it; malformed requests get their code's
// answer and nothing is written to the output.
#include <cstring>

#include "display/driver/driver.h"
#include "display/driver/gl_pixel_commands.h"
#include "display/driver/shared_mutex.h"
#include "display/driver/swap_clients.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/queue.h"
#include "include/kvl_escape.h"

namespace hlxq {

namespace {

constexpr uint32_t kQueryEscSupport = 8;
constexpr uint32_t kEscPower = 4000;
constexpr uint32_t kEscBufferAddress = 0x40001;
constexpr uint32_t kEscUnloadImage = 0xD0000;
constexpr uint32_t kEscBindImage = 0xD0001;
constexpr uint32_t kOpenGLInfoBytes = 532;
constexpr uint32_t kStatusBadRequest = 4;  // not a Win32 status: maps to 7

// Win32 status of a private-escape request -> the result the client sees.
struct StatusMap {
    uint32_t status;
    uint32_t result;
};
constexpr StatusMap kStatusMap[] = {
    {0, 0}, {1164, 1}, {ERROR_INVALID_FUNCTION, 2}, {55, 3}, {122, 4}, {123, 5}, {87, 6},
};

uint32_t mapStatus(uint32_t status) {
    for (const StatusMap& m : kStatusMap)
        if (m.status == status) return m.result;
    return 7;
}

uint32_t word(const void* p, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + 4 * index, 4);
    return v;
}

bool openGLDisabled(const PDEV* pdev) { return pdev->flCaps4 & 0x1000; }

// The register block of the first queue, when the device set-up mapped one.
volatile uint32_t* registers(const PDEV* pdev) {
    const rqm::RqmQueue* q = pdev->pQueue[0] ? pdev->pQueue[0]->queue : nullptr;
    return q && (q->flags & rqm::kQueueRegistersMapped) ? q->registers : nullptr;
}

// Register indexes are checked against the aperture the queue maps.
constexpr uint32_t kApertureDwords = 0x10000 / 4;

uint32_t queryEscSupport(const PDEV* pdev, uint32_t cjIn, const void* pvIn) {
    if (!pvIn || cjIn < 4) return 122;
    switch (word(pvIn, 0)) {
        case kQueryEscSupport:
        case kEscPower:
        case kEscTrackWindow:
        case kEscPrivate:
        case kEscBufferAddress:
            return 1;
        case kEscOpenGLCommand:
        case kEscDriverName:
            return openGLDisabled(pdev) ? 0xFFFFFFFF : 1;
        default:
            return 0;
    }
}

uint32_t power(const PDEV* pdev, uint32_t cjIn, const void* pvIn) {
    if (!pvIn || cjIn < 4) return 2;
    uint32_t state = word(pvIn, 0);
    if (state < 1 || state > 4) return 0xFFFFFFFF;
    return Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &state, 4, nullptr, 0) == 0 ? 1 : 0xFFFFFFFF;
}

uint32_t driverName(const PDEV* pdev, uint32_t cjIn, const void* pvIn, uint32_t cjOut, void* pvOut) {
    if (openGLDisabled(pdev) || !pvIn || cjIn < 4 || word(pvIn, 0) != 0 || !pvOut || cjOut < kOpenGLInfoBytes)
        return 0;
    const char* name = (pdev->ulInfo9 & 0x1000) && pdev->usDeviceId != 0x6E58 ? "KVLHLXWS" : "KVL2DVAG";
    uint8_t reply[kOpenGLInfoBytes] = {};
    uint32_t head[2] = {2, 1};
    std::memcpy(reply, head, sizeof(head));
    for (int i = 0; i < 9; ++i) {
        char16_t c = static_cast<char16_t>(name[i]);  // includes the terminator
        std::memcpy(reply + 8 + 2 * i, &c, 2);
    }
    std::memcpy(pvOut, reply, sizeof(reply));
    return 1;
}

uint32_t openGLCommand(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    if (!(pdev->flStatus & kStatusSurfaceEnabled) || openGLDisabled(pdev) || !pvIn || cjIn < 16) return 0;
    uint32_t command = word(pvIn, 0);
    auto* in = static_cast<uint32_t*>(pvIn);
    auto* out = static_cast<uint32_t*>(pvOut);
    switch (command) {
        case 0x10000: {
            if (!pvOut || cjOut < 4) return 0;
            uint32_t heap[52] = {};
            heap[0] = sizeof(heap);
            if (pdev->adapter)
                rqm::RqmQueryHeaps(pdev->adapter, rqm::RqmQsClientOf(pdev->adapter, pdev->rqmClient), heap,
                                   sizeof(heap));
            out[0] = heap[2];
            return 1;
        }
        case 0x10002: {
            volatile uint32_t* regs = registers(pdev);
            if (cjIn < 28 || in[4] < 12 || !pvOut || cjOut < 12 || !regs || in[5] >= kApertureDwords) return 0;
            uint32_t index = in[5];
            out[0] = 12;
            out[1] = index;
            out[2] = rqm::RqmReadRegister(regs, index * 4);
            return 1;
        }
        case 0x10003: {
            volatile uint32_t* regs = registers(pdev);
            if (cjIn < 28 || in[4] < 12 || !regs || in[5] >= kApertureDwords) return 0;
            rqm::RqmWriteRegister(regs, in[5] * 4, in[6]);
            return 1;
        }
        case 0x10004:
            pdev->flStatus &= ~kStatusNoCaps4Bit12;
            return 1;
        case 0x10005:
            pdev->flStatus |= kStatusNoCaps4Bit12;
            return 1;
        case 0x10011:
            if (cjIn != kColorTableRequestBytes) return 0;
            vLoadColorTable(pdev, in);
            return 1;
        case 0x10012:
            if (cjIn != kColorTableRequestBytes) return 0;
            vLoadColorTableEscape(pdev, in);
            return 1;
        case 0x10014:
            if (cjIn != kSwapRequestBytes || cjOut != kSwapRequestBytes || !pvOut) return 0;
            return ulSwapClientEscape(pdev, in, out);
        case 0x10015:
            if (cjIn != kReadbackRequestBytes) return 0;
            return ulReadbackEscape(pdev, in) & 0xFF;
        case 0x10016:
            if (cjIn != 32 || cjOut != 32 || !pvOut) return 0;
            return ulSharedMutexEscape(pdev, in, out);
        case 0x10017:
            if (cjIn != kFormatRequestBytes || cjOut != kFormatRequestBytes || !pvOut) return 0;
            out[4] = ulDesktopFormatClass(pdev);
            return 1;
        default:
            return 0;
    }
}

uint32_t privateEscape(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    if (!pvIn || cjIn < 16 || word(pvIn, 0) < 16) return 4;
    auto* header = static_cast<EscapeHeader*>(pvIn);
    uint32_t function = header->function;
    if ((function & 0xFFFF0000) == 0x600000) {
        // The queue server answers the memory functions it does not serve
        // yet (the block functions) with "invalid" itself; the pool query
        // 0x600409 in that range is served and must reach it.
        return static_cast<uint32_t>(rqm::RqmEscape(pdev->adapter, pdev->rqmClient, function, cjIn - 16,
                                                    static_cast<uint8_t*>(pvIn) + 16, pvOut ? cjOut : 0, pvOut));
    }
    if ((function & 0xFFFF0000) == 0x400000)
        return ulDisplayServiceEscape(pdev, function, cjIn - 16, static_cast<uint8_t*>(pvIn) + 16,
                                      pvOut ? cjOut : 0, pvOut);
    if (function != 0xA8002 && function != 0xA8003) header->flag = InstanceFlag(pdev);
    uint32_t status;
    switch (function) {
        case 0xA8002:
            status = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_QUERY_RESERVATION, pvIn, cjIn, pvOut, cjOut);
            break;
        case 0xA8003:
            status = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_RESERVATION, pvIn, cjIn, pvOut, cjOut);
            break;
        case 0x120003:
        case 0x140016:
        case 0x140018:
        case 0x140019:
            return 2;  // interim: served once display configuration lands
        case 0x200001:
        case 0x200004:
            // Their handlers write a 20-byte record: a shorter output is refused.
            if (!pvOut || cjOut < 20) return mapStatus(kStatusBadRequest);
            return 2;  // interim: served once the status escapes land
        case 0x200000:
            if (!pvOut || cjOut < 8) {
                status = kStatusBadRequest;
            } else {
                uint32_t reply[2] = {8, 0x10004};
                std::memcpy(pvOut, reply, sizeof(reply));
                status = 0;
            }
            break;
        default:
            status = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_ESCAPE, pvIn, cjIn, pvOut, cjOut);
            break;
    }
    return mapStatus(status);
}

}  // namespace

}  // namespace hlxq

using namespace hlxq;

// Answers one escape; a foreign or stale PDEV gets -1 for every code.
extern "C" uint32_t DrvEscape(SURFOBJ* pso, uint32_t code, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    PDEV* pdev = PdevOf(pso);
    if (!pdev) return 0xFFFFFFFF;
    switch (code) {
        case kQueryEscSupport:
            return queryEscSupport(pdev, cjIn, pvIn);
        case kEscPower:
            return power(pdev, cjIn, pvIn);
        case kEscOpenGLCommand:
            return openGLCommand(pdev, cjIn, pvIn, cjOut, pvOut);
        case kEscDriverName:
            return driverName(pdev, cjIn, pvIn, cjOut, pvOut);
        case kEscTrackWindow:
            // No window is tracked yet; the answer is 0 whatever tracking does.
            return !pvIn || cjOut != 0 || cjIn < 4 ? 2 : 0;
        case kEscPrivate:
            return privateEscape(pdev, cjIn, pvIn, cjOut, pvOut);
        case kEscBufferAddress:
            // The original handed back a kernel address; a client only learns
            // whether it gave an output.
            return pvOut ? 1 : 0;
        case kEscUnloadImage:
        case kEscBindImage:
            return 0;
        default:
            if (code >= 0xF000 && code <= 0xF00B)
                return static_cast<uint32_t>(
                    rqm::RqmQsEscape(pdev->adapter, pdev->rqmClient, code, pvIn, pvIn ? cjIn : 0, pvOut, pvOut ? cjOut : 0));
            return 0xFFFFFFFF;
    }
}
