// The gamma ramp goes to the miniport unchanged; the display status comes
// from the chip's status register, whose event bits are acknowledged by
// rewriting the register without them.
#include "display/driver/gamma_status.h"

#include <cstring>

#include "display/rqm/queue.h"

namespace hlxq {

namespace {

// The families whose chips report display events in the status register.
constexpr uint32_t kStatusFamilies[] = {6, 7, 22, 23, 42, 43, 48};

constexpr uint32_t kStatusHotPlug = 0x2;
constexpr uint32_t kStatusSense = 0x1;
constexpr uint32_t kStatusOther = 0x8000;
constexpr uint32_t kStatusConnectorA = 1u << 9, kStatusConnectorB = 1u << 11;
constexpr uint32_t kStatusBit6 = 1u << 6, kStatusBit4 = 1u << 4;

constexpr uint32_t kSummaryEvent = 0x10;
constexpr uint32_t kSummaryConnector = 0x2;
constexpr uint32_t kSummaryStatus6 = 0x20;
constexpr uint32_t kSummaryStatus4 = 0x4;

// A bit that does not clear on the rewrite would keep the loop going
// forever: each pass acknowledges one bit, so sixteen passes cover any
// real sequence of events.
constexpr uint32_t kMaxPasses = 16;

constexpr uint16_t kBiosSystemInfo = 0xA08F;
constexpr uint16_t kBiosStatusQuery = 0x0A00;

bool reportsStatus(const PDEV* pdev) {
    for (uint32_t f : kStatusFamilies)
        if (pdev->ulFamily == f) return (pdev->flStatus & kStatusSurfaceEnabled) != 0;
    return false;
}

uint32_t readReg(const PDEV* pdev, uint32_t index) {
    volatile uint32_t* r = QueueRegisters(pdev, 0);
    return r ? rqm::RqmReadRegister(r, index * 4) : 0;
}

// Rewrites a register dword with its value ANDed with `mask`.
void vMaskRegister(PDEV* pdev, uint32_t index, uint32_t mask) {
    volatile uint32_t* r = QueueRegisters(pdev, 0);
    if (r) rqm::RqmWriteRegister(r, index * 4, rqm::RqmReadRegister(r, index * 4) & mask);
}

void resetReply(DisplayStatusReply* reply) {
    std::memset(reply, 0, sizeof(*reply));
    reply->size = sizeof(*reply);
}

}  // namespace

uint32_t ulDisplayStatusEscape(PDEV* pdev, DisplayStatusReply* reply, bool acknowledge) {
    resetReply(reply);
    if (!reportsStatus(pdev)) return 0;
    uint32_t status = 0;
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
        status = readReg(pdev, kRegDisplayStatus);
        // With acknowledge the first bit found is cleared and the register
        // read afresh; without it one pass looks at every bit.
        uint32_t acknowledged = 0;
        if (status & kStatusHotPlug) {
            reply->summary |= kSummaryEvent;
            reply->source |= 0x2;
            if (status & (kStatusConnectorA | kStatusConnectorB)) reply->summary |= kSummaryConnector;
            else reply->summary &= ~kSummaryConnector;
            if (acknowledge) acknowledged = kStatusHotPlug;
        }
        if (!acknowledged && (status & kStatusSense)) {
            reply->summary |= kSummaryEvent;
            reply->source |= 0x1;
            const uint32_t control = readReg(pdev, kRegDisplayControl);
            reply->sense |= (control >> 16) & 0xF;
            reply->lines |= control & 0xF;
            if (acknowledge) acknowledged = kStatusSense;
        }
        if (!acknowledged && (status & kStatusOther)) {
            reply->source |= 0x4;
            if (acknowledge) acknowledged = kStatusOther;
        }
        if (!acknowledged) break;
        vMaskRegister(pdev, kRegDisplayStatus, ~acknowledged);
    }
    if (status & kStatusBit6) reply->summary |= kSummaryStatus6;
    if (status & kStatusBit4) reply->summary |= kSummaryStatus4;
    return 0;
}

uint32_t ulBiosStatusEscape(PDEV* pdev, DisplayStatusReply* reply) {
    resetReply(reply);
    if (!(pdev->flStatus & kStatusSurfaceEnabled)) return 0;
    const uint32_t status = readReg(pdev, kRegDisplayStatus);
    kvl::BiosCallRegisters call{};
    call.size = sizeof(call);
    call.ax = kBiosSystemInfo;
    call.bx = kBiosStatusQuery;
    kvl::BiosCallRegisters answer{};
    answer.size = sizeof(answer);
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_CALL_VIDEO_BIOS, &call, sizeof(call), &answer, sizeof(answer)) == 0 &&
        (answer.bx & 0x1))
        reply->summary |= kSummaryStatus6;
    if (status & kStatusBit4) reply->summary |= kSummaryStatus4;
    return 0;
}

}  // namespace hlxq

// The ramp is three arrays of 256 16-bit values (red, green, blue); its
// format is not examined.
extern "C" int32_t DrvIcmSetDeviceGammaRamp(void* dhpdev, uint32_t, void* ramp) {
    auto* pdev = static_cast<hlxq::PDEV*>(dhpdev);
    if (!pdev || !ramp) return FALSE;
    uint16_t values[3][hlxq::kGammaEntries];
    std::memcpy(values, ramp, sizeof(values));
    hlxq::GammaRampEntry table[hlxq::kGammaEntries];
    for (uint32_t i = 0; i < hlxq::kGammaEntries; ++i) table[i] = {values[0][i], values[1][i], values[2][i], 0};
    return hlxq::Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_GAMMA_TABLE, table, sizeof(table), nullptr, 0) == 0 ? TRUE
                                                                                                           : FALSE;
}
