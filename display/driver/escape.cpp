// DrvEscape: the driver's one channel to user mode. Every input is checked
// here before any handler sees it; malformed requests get their code's
// answer and nothing is written to the output.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "display/driver/driver.h"
#include "display/driver/gamma_status.h"
#include "display/driver/gl_pixel_commands.h"
#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/hal_image.h"
#include "display/driver/pointer.h"
#include "display/driver/shared_mutex.h"
#include "display/driver/swap_clients.h"
#include "display/driver/tiling.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/size_rule.h"
#include "display/rqm/window_tracking.h"
#include "include/kvl_escape.h"
#include "include/vsl_escape.h"

namespace hlxq {

namespace {

constexpr uint32_t kStatusBadRequest = 4;  // not a Win32 status: maps to 7
constexpr uint32_t kQueryUnsupported = 0xFFFFFFFF;

// Win32 status of a private-escape request -> the result the client sees.
struct StatusMap {
    uint32_t status;
    uint32_t result;
};
constexpr StatusMap kStatusMap[] = {
    {0, 0}, {1164, 1}, {ERROR_INVALID_FUNCTION, 2}, {55, 3}, {ERROR_INSUFFICIENT_BUFFER, 4}, {123, 5},
    {ERROR_INVALID_PARAMETER, 6},
};

uint32_t mapStatus(uint32_t status) {
    for (const StatusMap& m : kStatusMap)
        if (m.status == status) return m.result;
    return 7;
}

uint32_t firstWord(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

bool openGLDisabled(const PDEV* pdev) { return pdev->flCaps4 & kCaps4DisableOpenGL; }

// ---------------------------------------------------------------------------
// QUERYESCSUPPORT: which codes are announced. The queue server's older
// escapes and the image binding are served but not announced.
enum class Announce : uint8_t { Always, UnlessOpenGLDisabled };
struct Announced {
    uint32_t code;
    Announce when;
};
constexpr Announced kAnnounced[] = {
    {kEscQuerySupport, Announce::Always},     {kEscPower, Announce::Always},
    {kEscTrackWindow, Announce::Always},      {kEscPrivate, Announce::Always},
    {kEscBufferAddress, Announce::Always},    {kEscOpenGLCommand, Announce::UnlessOpenGLDisabled},
    {kEscDriverName, Announce::UnlessOpenGLDisabled},
};

uint32_t queryEscSupport(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t, void*) {
    if (!pvIn || cjIn < sizeof(uint32_t)) return ERROR_INSUFFICIENT_BUFFER;
    uint32_t asked = firstWord(pvIn);
    for (const Announced& a : kAnnounced) {
        if (a.code != asked) continue;
        return a.when == Announce::UnlessOpenGLDisabled && openGLDisabled(pdev) ? kQueryUnsupported : 1;
    }
    return 0;
}

uint32_t power(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t, void*) {
    if (!pvIn || cjIn < sizeof(uint32_t)) return 2;
    uint32_t state = firstWord(pvIn);
    if (state < 1 || state > 4) return 0xFFFFFFFF;
    return Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &state, sizeof(state), nullptr, 0) == 0
               ? 1
               : 0xFFFFFFFF;
}

uint32_t driverName(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    if (openGLDisabled(pdev) || !pvIn || cjIn < sizeof(uint32_t) || firstWord(pvIn) != 0 || !pvOut ||
        cjOut < sizeof(DriverNameReply))
        return 0;
    // The second name registers another product line's OpenGL driver.
    const char* name = (pdev->ulAdapterFlags & kAdapterFeatureSetA) && pdev->usDeviceId != 0x6E58 ? "KVLHLXWS"
                                                                                                 : "KVL2DVAG";
    DriverNameReply reply{};
    reply.version = 2;
    reply.driverVersion = 1;
    for (int i = 0; i < 9; ++i) reply.name[i] = static_cast<char16_t>(name[i]);  // with the terminator
    std::memcpy(pvOut, &reply, sizeof(reply));
    return 1;
}

// Non-zero when the window is tracked for the caller; a client that gets 0
// cannot submit through the window.
uint32_t trackWindow(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void*) {
    if (!pvIn || cjOut != 0 || cjIn < sizeof(uint32_t)) return 2;
    return rqm::RqmWndObjSetup(pdev->adapter, pdev->rqmClient, firstWord(pvIn));
}

uint32_t bufferAddress(PDEV*, uint32_t, void*, uint32_t, void* pvOut) {
    // The original handed back a kernel address; a client only learns
    // whether it gave an output.
    return pvOut ? 1 : 0;
}

uint32_t unloadImage(PDEV* pdev, uint32_t, void*, uint32_t, void*) { return ulUnloadImageEscape(pdev); }

uint32_t bindImage(PDEV* pdev, uint32_t, void*, uint32_t, void*) { return bBindHalImage(pdev) ? 1 : 0; }

// ---------------------------------------------------------------------------
// OpenGL commands (escape 0x1100). Sizes count the whole input, header
// included; a rule on the output also needs the output.
using rqm::Need;
struct GlCommand {
    uint32_t command;
    Need inNeed;
    uint32_t in;
    Need outNeed;
    uint32_t out;
    uint32_t (*handler)(PDEV* pdev, void* in, void* out);
};

uint32_t heapQuery(PDEV* pdev, void*, void* out) {
    rqm::RqmPoolDescription pools{};
    pools.size = sizeof(pools);
    if (pdev->adapter)
        rqm::RqmQueryHeaps(pdev->adapter, rqm::RqmQsClientOf(pdev->adapter, pdev->rqmClient), &pools,
                           sizeof(pools));
    std::memcpy(out, &pools.localTotal, sizeof(uint32_t));
    return 1;
}

// The register index is checked against the aperture the queue maps.
volatile uint32_t* registerFor(const PDEV* pdev, const RegisterAccessRequest* r) {
    volatile uint32_t* regs = QueueRegisters(pdev, 0);
    return r->size >= sizeof(RegisterAccessReply) && regs && r->index < rqm::kRegisterApertureDwords ? regs
                                                                                                    : nullptr;
}

uint32_t readRegister(PDEV* pdev, void* in, void* out) {
    const auto* r = static_cast<const RegisterAccessRequest*>(in);
    volatile uint32_t* regs = registerFor(pdev, r);
    if (!regs) return 0;
    RegisterAccessReply reply{sizeof(reply), r->index, rqm::RqmReadRegister(regs, r->index * 4)};
    std::memcpy(out, &reply, sizeof(reply));
    return 1;
}

uint32_t writeRegister(PDEV* pdev, void* in, void*) {
    const auto* r = static_cast<const RegisterAccessRequest*>(in);
    volatile uint32_t* regs = registerFor(pdev, r);
    if (!regs) return 0;
    rqm::RqmWriteRegister(regs, r->index * 4, r->value);
    return 1;
}

uint32_t openGLOff(PDEV* pdev, void*, void*) {
    pdev->flStatus &= ~kStatusOpenGL;
    return 1;
}

uint32_t openGLOn(PDEV* pdev, void*, void*) {
    pdev->flStatus |= kStatusOpenGL;
    return 1;
}

uint32_t colorTable(PDEV* pdev, void* in, void*) {
    vLoadColorTable(pdev, static_cast<const ColorTableRequest*>(in));
    return 1;
}

uint32_t layerPalette(PDEV* pdev, void* in, void*) {
    vLoadColorTableEscape(pdev, static_cast<const LayerPaletteRequest*>(in));
    return 1;
}

uint32_t fastSwap(PDEV* pdev, void* in, void* out) {
    return ulSwapClientEscape(pdev, static_cast<const FastSwapRequest*>(in), static_cast<FastSwapRequest*>(out));
}

uint32_t pixelTransfer(PDEV* pdev, void* in, void*) {
    return ulReadbackEscape(pdev, static_cast<const PixelTransferRequest*>(in)) & 0xFF;
}

uint32_t lockRegistration(PDEV* pdev, void* in, void* out) {
    return ulSharedMutexEscape(pdev, static_cast<const LockRegistrationRequest*>(in),
                               static_cast<LockRegistrationRequest*>(out));
}

uint32_t desktopFormat(PDEV* pdev, void*, void* out) {
    uint32_t formatClass = ulDesktopFormatClass(pdev);
    std::memcpy(static_cast<uint8_t*>(out) + offsetof(DesktopFormatRequest, formatClass), &formatClass,
                sizeof(formatClass));
    return 1;
}

// Commands not listed (0x10001, 0x10006-0x10010, 0x10013) are not served.
constexpr uint32_t kHeader = sizeof(OpenGLCommandHeader);
constexpr GlCommand kGlCommands[] = {
    {kGlCmdHeapQuery, Need::AtLeast, kHeader, Need::AtLeast, sizeof(uint32_t), heapQuery},
    {kGlCmdReadRegister, Need::AtLeast, sizeof(RegisterAccessRequest), Need::AtLeast, sizeof(RegisterAccessReply),
     readRegister},
    {kGlCmdWriteRegister, Need::AtLeast, sizeof(RegisterAccessRequest), Need::Any, 0, writeRegister},
    {kGlCmdOpenGLOff, Need::AtLeast, kHeader, Need::Any, 0, openGLOff},
    {kGlCmdOpenGLOn, Need::AtLeast, kHeader, Need::Any, 0, openGLOn},
    {kGlCmdColorTable, Need::Exactly, sizeof(ColorTableRequest), Need::Any, 0, colorTable},
    {kGlCmdLayerPalette, Need::Exactly, sizeof(LayerPaletteRequest), Need::Any, 0, layerPalette},
    {kGlCmdFastSwap, Need::Exactly, sizeof(FastSwapRequest), Need::Exactly, sizeof(FastSwapRequest), fastSwap},
    {kGlCmdPixelTransfer, Need::Exactly, sizeof(PixelTransferRequest), Need::Any, 0, pixelTransfer},
    {kGlCmdLockRegistration, Need::Exactly, sizeof(LockRegistrationRequest), Need::Exactly,
     sizeof(LockRegistrationRequest), lockRegistration},
    {kGlCmdDesktopFormat, Need::Exactly, sizeof(DesktopFormatRequest), Need::Exactly, sizeof(DesktopFormatRequest),
     desktopFormat},
};

uint32_t openGLCommand(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    if (!(pdev->flStatus & kStatusSurfaceEnabled) || openGLDisabled(pdev) || !pvIn || cjIn < kHeader) return 0;
    uint32_t command = firstWord(pvIn);
    for (const GlCommand& c : kGlCommands) {
        if (c.command != command) continue;
        if (!rqm::Meets(c.inNeed, c.in, cjIn)) return 0;
        if (rqm::NeedsBuffer(c.outNeed, c.out) && (!pvOut || !rqm::Meets(c.outNeed, c.out, cjOut))) return 0;
        return c.handler(pdev, pvIn, pvOut);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Private escape 0x7306: the queue server and the display services take the
// payload; the rest of the display layer's functions go to the miniport with
// the whole input. Pass-through statuses reach the caller through mapStatus.
uint32_t passThrough(PDEV* pdev, uint32_t code, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    return mapStatus(Ioctl(pdev->hDriver, code, pvIn, cjIn, pvOut, cjOut));
}

uint32_t queryReservation(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    return passThrough(pdev, kvl::IOCTL_KVL_VSL_QUERY_RESERVATION, cjIn, pvIn, cjOut, pvOut);
}

uint32_t reservation(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    return passThrough(pdev, kvl::IOCTL_KVL_VSL_RESERVATION, cjIn, pvIn, cjOut, pvOut);
}

// Their handlers write a DisplayStatusReply: a shorter output is refused.
template <bool Bios>
uint32_t statusRecord(PDEV* pdev, uint32_t, void*, uint32_t cjOut, void* pvOut) {
    if (!pvOut || cjOut < sizeof(DisplayStatusReply)) return mapStatus(kStatusBadRequest);
    DisplayStatusReply reply;
    if (Bios) ulBiosStatusEscape(pdev, &reply);
    else ulDisplayStatusEscape(pdev, &reply, true);
    std::memcpy(pvOut, &reply, sizeof(reply));
    return mapStatus(0);
}

uint32_t statusVersion(PDEV*, uint32_t, void*, uint32_t cjOut, void* pvOut) {
    uint32_t reply[2] = {sizeof(reply), kDlStatusVersionValue};
    if (!pvOut || cjOut < sizeof(reply)) return mapStatus(kStatusBadRequest);
    std::memcpy(pvOut, reply, sizeof(reply));
    return mapStatus(0);
}

// Display configuration: the miniport's reply is the driver's, not the
// caller's. Clients hear of the change before and after it, whether or not
// it succeeded. The cursor is switched on again on the new set of
// controllers without a reset, so the shapes already cached in the slots
// stay usable; a macro-tiled primary's scanout is programmed again on them.
uint32_t displayConfiguration(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t, void*) {
    const uint32_t before = pdev->flControllers;
    vNotifyClients(pdev, kNotifyDisplayChangeBefore, before);
    uint32_t reply[2] = {};
    uint32_t status = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_ESCAPE, pvIn, cjIn, reply, sizeof(reply));
    if (status == 0) {
        pdev->flControllers = reply[1];
        vReadDisplayState(pdev);
        if (!(pdev->flCaps & kCapsDisableCursor)) vShowCursor(pdev, true, false);
        if (pdev->flStatus & kStatusMacroTiled) {
            vProgramScanout(pdev, pdev->flStatus & kStatusTiling);
            pdev->flStatus |= kStatusMacroTiled;
        }
        if (pdev->adapter && pdev->rqmClient)
            rqm::RqmSwitchActiveClient(pdev->adapter, pdev->rqmClient, pdev->rqmClient);
    }
    vNotifyClients(pdev, kNotifyDisplayChangeAfter, pdev->flControllers | before);
    return mapStatus(status);
}

// The second controller's cursor enable. A change while the controller is
// enabled waits for its vertical blank, so the cursor does not tear.
constexpr uint32_t kRegSecondControl = 0x3F8;
constexpr uint32_t kRegSecondStatus = 0x3FC;
constexpr uint32_t kSecondEnabled = 1u << 25;
constexpr uint32_t kSecondCursorEnable = 1u << 16;
constexpr uint32_t kSecondVerticalBlank = 0x1;
// A vertical blank comes every frame; a status that never shows one (a
// controller stopped between the two reads) must not hang the escape: after
// several frames at the lowest refresh the cursor changes anyway.
constexpr int64_t kVerticalBlankWaitMicroseconds = 200000;

void switchSecondCursor(PDEV* pdev, bool on) {
    rqm::RqmQueue* q = pdev->rqmQueues[0];
    volatile uint32_t* regs = QueueRegisters(pdev, 0);
    if (!pdev->pInstanceWord || !(*pdev->pInstanceWord & 0x2) || !q || !regs) return;
    uint32_t control = rqm::RqmReadRegister(regs, kRegSecondControl);
    if (control & kSecondEnabled) {
        const int64_t since = rqm::RqmMicroseconds();
        while ((rqm::RqmReadRegister(regs, kRegSecondControl) & kSecondEnabled) &&
               !(rqm::RqmReadRegister(regs, kRegSecondStatus) & kSecondVerticalBlank)) {
            if (rqm::RqmMicroseconds() - since >= kVerticalBlankWaitMicroseconds) {
                rqm::RqmDebugPrint("hlxq: second controller: no vertical blank within 200 ms\n");
                break;
            }
        }
    }
    control = on ? control | kSecondCursorEnable : control & ~kSecondCursorEnable;
    rqm::RqmWriteRegister(regs, kRegSecondControl, control);
    q->flags = on ? q->flags | rqm::kQueueSecondCursorOn : q->flags & ~rqm::kQueueSecondCursorOn;
}

template <bool On>
uint32_t secondCursor(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    uint32_t status = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_ESCAPE, pvIn, cjIn, pvOut, cjOut);
    if (status == 0) switchSecondCursor(pdev, On);
    return mapStatus(status);
}

// The image's video-port access takes the whole request, header included.
uint32_t vpeAccess(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    return mapStatus(ulHalVpeAccess(pdev, cjIn, pvIn, cjOut, pvOut));
}

struct PrivateFunction {
    uint32_t function;
    bool keepsFlag;  // the header's flag word goes to the miniport as the client sent it
    uint32_t (*handler)(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut);
};
constexpr PrivateFunction kPrivateFunctions[] = {
    {kDlVslQueryReservation, true, queryReservation},
    {kDlVslReservation, true, reservation},
    {vslesc::VSLESC_CONTROLLER_SET_CONFIG, false, displayConfiguration},
    {kDlVpeAccess, false, vpeAccess},
    {kDlSecondCursorOff, false, secondCursor<false>},
    {kDlSecondCursorOn, false, secondCursor<true>},
    {kDlStatusVersion, false, statusVersion},
    {kDlDisplayStatus, false, statusRecord<false>},
    {kDlBiosStatus, false, statusRecord<true>},
};

uint32_t privateEscape(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    if (!pvIn || cjIn < sizeof(EscapeHeader) || firstWord(pvIn) < sizeof(EscapeHeader)) return 4;
    auto* header = static_cast<EscapeHeader*>(pvIn);
    uint32_t function = header->function;
    uint32_t payloadBytes = cjIn - sizeof(EscapeHeader);
    void* payload = header + 1;
    if ((function & kEscFamilyMask) == kQsFamily) {
        // The queue server answers the memory functions it does not serve
        // yet (the block functions) with "invalid" itself; the pool query
        // in that range is served and must reach it.
        return static_cast<uint32_t>(
            rqm::RqmEscape(pdev->adapter, pdev->rqmClient, function, payloadBytes, payload, pvOut ? cjOut : 0, pvOut));
    }
    if ((function & kEscFamilyMask) == kDsFamily)
        return ulDisplayServiceEscape(pdev, function, payloadBytes, payload, pvOut ? cjOut : 0, pvOut);
    const PrivateFunction* row =
        std::find_if(std::begin(kPrivateFunctions), std::end(kPrivateFunctions),
                     [function](const PrivateFunction& f) { return f.function == function; });
    bool known = row != std::end(kPrivateFunctions);
    if (!known || !row->keepsFlag) header->flag = InstanceFlag(pdev);
    if (known) return row->handler(pdev, cjIn, pvIn, cjOut, pvOut);
    return passThrough(pdev, kvl::IOCTL_KVL_VSL_ESCAPE, cjIn, pvIn, cjOut, pvOut);
}

// ---------------------------------------------------------------------------
// The escapes themselves.
struct EscapeRow {
    uint32_t code;
    uint32_t (*handler)(PDEV* pdev, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut);
};
constexpr EscapeRow kEscapes[] = {
    {kEscQuerySupport, queryEscSupport},
    {kEscPower, power},
    {kEscOpenGLCommand, openGLCommand},
    {kEscDriverName, driverName},
    {kEscTrackWindow, trackWindow},
    {kEscPrivate, privateEscape},
    {kEscBufferAddress, bufferAddress},
    {kEscUnloadImage, unloadImage},
    {kEscBindImage, bindImage},
};

}  // namespace

}  // namespace hlxq

using namespace hlxq;

// Answers one escape; a foreign or stale PDEV gets -1 for every code.
extern "C" uint32_t DrvEscape(SURFOBJ* pso, uint32_t code, uint32_t cjIn, void* pvIn, uint32_t cjOut, void* pvOut) {
    PDEV* pdev = PdevOf(pso);
    if (!pdev) return 0xFFFFFFFF;
    for (const EscapeRow& e : kEscapes)
        if (e.code == code) return e.handler(pdev, cjIn, pvIn, cjOut, pvOut);
    if (code >= kQsEscFirst && code <= kQsEscLast)
        return static_cast<uint32_t>(
            rqm::RqmQsEscape(pdev->adapter, pdev->rqmClient, code, pvIn, pvIn ? cjIn : 0, pvOut, pvOut ? cjOut : 0));
    return 0xFFFFFFFF;
}
