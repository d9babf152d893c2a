// Private client services: the size rules of every function, adapter and
// display descriptions, direct register access bounded to the register
// aperture, registry access through the miniport with the name and data
// carried in the payload, and the client counters. The setting services live
// in display_settings.cpp; codes outside the table answer "not served" (2).
#include <array>
#include <cstring>

#include "display/driver/display_settings.h"
#include "display/driver/driver.h"
#include "display/driver/notify.h"
#include "display/driver/tiling.h"
#include "display/rqm/queue.h"
#include "display/rqm/size_rule.h"
#include "include/display_services.h"
#include "include/kvl_escape.h"

namespace hlxq {

namespace {

using namespace dsvc;

constexpr uint32_t kVendorId = 0x1C4E;

// Reads the 32-bit word at a word index, so index 1 takes bytes 4 to 7. Going through memcpy lets
// a payload start at any alignment. Nothing is bounded here: the caller must already know that 4 *
// index + 4 bytes are present.
uint32_t word(const void* p, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + 4 * index, 4);
    return v;
}

// The codes the support query announces; the two unserved codes fall
// between its ranges.
static_assert(kDsUnservedAfterClientMode == kDsScanoutTiling + 1 &&
              kDsUnservedAfterClientMode + 1 == kDsQueryRotationTracking);
static_assert(kDsUnservedAfterEventTick == kDsClientEventTick + 1 && kDsUnservedAfterEventTick + 1 == kDsGameGamma);
// Both ends belong to the range, so a lone code is written with first equal to last, as
// kDsBoardClass is.
struct CodeRange {
    uint32_t first, last;
};
// supportQuery reads this table while ulDisplayServiceEscape reads kServices. Nothing compares the
// two, so a service added to one must be added to the other by hand, or the query and the
// dispatcher will disagree.
constexpr CodeRange kAnnounced[] = {
    {kDsSupportQuery, kDsVersion},          {kDsReadValueA, kDsScanoutTiling},
    {kDsQueryRotationTracking, kDsClientEventTick}, {kDsGameGamma, kDsSetOverlayTv},
    {kDsQueryBusCaps, kDsSetBusCaps},       {kDsAddNotifySlot, kDsRemoveNotifySlot},
    {kDsOverlaySurfaces, kDsOverlayWindow}, {kDsBoardClass, kDsBoardClass},
};

// A service's size rules, checked in the order input pointer, input size,
// output pointer, output size unless the row names another order. A row may
// ask for the payload pointer even when it takes no payload.
using rqm::Need;
enum class Check : uint8_t { InPointer, InSize, OutPointer, OutSize };
using CheckOrder = std::array<Check, 4>;
// The order matters when a request breaks several rules at once, because checkSizes returns the
// code of the first one broken.
constexpr CheckOrder kPointersFirst = {Check::InPointer, Check::InSize, Check::OutPointer, Check::OutSize};
// The dispatcher turns the size of a null output into 0, so under this order a missing reply
// buffer fails the size rule first and gives kBadOutputSize, where kPointersFirst would give
// kNoOutput.
constexpr CheckOrder kSizesFirst = {Check::InSize, Check::InPointer, Check::OutSize, Check::OutPointer};
// Each size is read through the Need before it; rows with Need::Any carry 0 there. The last two
// members have defaults, so a row with the usual order can stop after outSize.
struct Sizes {
    Need in;
    uint32_t inSize;
    Need out;
    uint32_t outSize;
    CheckOrder order = kPointersFirst;
    bool inPointer = false;  // the payload pointer is required whatever its size
};

// 0 when the request passes, else the result code.
uint32_t checkSizes(const Sizes& s, const void* in, uint32_t inSize, const void* out, uint32_t outSize) {
    for (Check check : s.order) {
        switch (check) {
            case Check::InPointer:
                // The flag is tested ahead of the size rule, so a row with Exactly 0 can still
                // insist on a pointer. Without the flag such a row would have no use for one.
                if ((s.inPointer || rqm::NeedsBuffer(s.in, s.inSize)) && !in) return kNoInput;
                break;
            case Check::InSize:
                if (!rqm::Meets(s.in, s.inSize, inSize)) return kBadInputSize;
                break;
            case Check::OutPointer:
                if (rqm::NeedsBuffer(s.out, s.outSize) && !out) return kNoOutput;
                break;
            case Check::OutSize:
                if (!rqm::Meets(s.out, s.outSize, outSize)) return kBadOutputSize;
                break;
        }
    }
    return 0;
}

// The count is compared with the room left after first, since first + count could wrap around and
// pass. The test of first comes before the subtraction and keeps it from going below zero.
// Starting at the last register, a count of 1 passes and a count of 2 fails; a count of 0 is
// refused.
bool insideAperture(uint32_t first, uint32_t count) {
    return count && first < rqm::kRegisterApertureDwords && count <= rqm::kRegisterApertureDwords - first;
}

// Dump: as many registers as the output holds, from word 2 on.
uint32_t readRegisters(PDEV* pdev, int queue, const void* in, uint32_t outSize, void* out) {
    volatile uint32_t* regs = QueueRegisters(pdev, queue);
    if (!regs) return kRefused;
    uint32_t first = word(in, 1);
    // The first 12 bytes hold two header words and one register, and each further 4 bytes hold one
    // more: 12 gives 1, 16 gives 2, 15 still gives 1. The service's row guarantees at least 12; a
    // smaller size would wrap to a huge count.
    uint32_t count = (outSize - 12) / 4 + 1;
    if (!insideAperture(first, count)) return kRefused;
    auto* reply = static_cast<uint32_t*>(out);
    // This is the caller's byte size as given, so with a size that is not a multiple of 4 it also
    // counts tail bytes that are not filled.
    reply[0] = outSize;
    reply[1] = first;
    // Registers are read from the highest down to first. The test runs before the decrement takes
    // effect in the body, so the unsigned index ends at 0 without wrapping into another pass.
    for (uint32_t i = count; i-- > 0;) {
        // On family 44, register index 0x1006 is read after a flush of queue 0, if that queue
        // exists. The flush goes to queue 0 even when the dump was asked for queue 1.
        if (pdev->ulFamily == 44 && first + i == 0x1006 && pdev->rqmQueues[0])
            rqm::RqmQsFlush(nullptr, pdev->rqmQueues[0]);
        // Indexes count dwords while the register helpers take byte offsets, hence the factor of
        // 4: index 0x1006 is offset 0x4018.
        reply[2 + i] = rqm::RqmReadRegister(regs, (first + i) * 4);
    }
    return kDone;
}

// Load: the payload's own size word says how many; it may not claim more
// than the payload holds.
uint32_t writeRegisters(PDEV* pdev, int queue, uint32_t inSize, const void* in) {
    volatile uint32_t* regs = QueueRegisters(pdev, queue);
    if (!regs) return kRefused;
    uint32_t size = word(in, 0);
    // The lower bound keeps size - 12 from wrapping and the upper bound keeps the word reads below
    // inside the payload. A size of 20 gives 3 registers, taken from words 2 to 4, which end at
    // byte 20.
    if (size < 12 || size > inSize) return kBadInputSize;
    uint32_t first = word(in, 1);
    uint32_t count = (size - 12) / 4 + 1;
    // The whole range is checked before the first write, so a refused load leaves the registers
    // untouched.
    if (!insideAperture(first, count)) return kRefused;
    // Writes run from the highest register down, so the register named in the payload is written
    // last. Turning the loop round would change the order the hardware sees.
    for (uint32_t i = count; i-- > 0;) rqm::RqmWriteRegister(regs, (first + i) * 4, word(in, 2 + i));
    return kDone;
}

// The processor feature word's bits as the CPU description reports them.
struct FeatureBit {
    uint32_t feature, reported;
};
constexpr FeatureBit kCpuVendors[] = {{kCpuIntel, kCpuDescIntel}, {kCpuAmd, kCpuDescAmd}, {kCpuCyrix, kCpuDescCyrix}};
constexpr FeatureBit kCpuFlags[] = {
    {kCpuMmx, kCpuDescMmx}, {kCpuAmdExtensions, kCpuDescAmdExtensions}, {kCpuSseUsable, kCpuDescSseUsable},
    {kCpuSse, kCpuDescSse},
};

uint32_t cpuDescription(void* out) {
    uint32_t f = Globals().cpuFeatures;
    // The reply is built in a zeroed local and copied out whole, so fields that do not apply read
    // 0 and the output needs no alignment.
    CpuDescription d{};
    d.size = sizeof(d);
    for (const FeatureBit& b : kCpuVendors)
        if (f & b.feature) d.vendor |= b.reported;
    // Assigns where the loop above adds bits, so the unknown mark replaces whatever vendor bits
    // were gathered and must come after them.
    if (f & kCpuUnknown) d.vendor = kCpuDescUnknownVendor;
    // This feature bit is the negative one: the reply's CPUID flag is set when kCpuNoCpuid is
    // clear, so it cannot go into kCpuFlags, which copies bits that are set.
    if (!(f & kCpuNoCpuid)) d.flags |= kCpuDescCpuid;
    for (const FeatureBit& b : kCpuFlags)
        if (f & b.feature) d.flags |= b.reported;
    // The saved control registers are reported just for a processor with kCpuSse; otherwise the
    // array stays zero.
    if (f & kCpuSse) std::memcpy(d.controlRegisters, Globals().cr, sizeof(d.controlRegisters));
    std::memcpy(out, &d, sizeof(d));
    return kDone;
}

// The memory-type value of the BIOS memory code.
struct MemoryType {
    // Five bytes, because the literals below bring their terminating zero; the comparison uses the
    // first four.
    char code[5];
    uint32_t value;
};
constexpr MemoryType kMemoryTypes[] = {
    {"DGD1", 256}, {"SGD1", 256}, {"DGN1", 256}, {"SDS1", 16}, {"SDS2", 16}, {"SGS1", 32}, {"SGS2", 32},
};

uint32_t adapterDescription(PDEV* pdev, void* out) {
    AdapterDescription d{};
    d.size = sizeof(d);
    // The vendor takes the high half and the device the low half: device 0x1234 would give
    // 0x1C4E1234. The mask keeps higher bits of usDeviceId out of the vendor.
    d.pciId = kVendorId << 16 | (pdev->usDeviceId & 0xFFFF);
    d.family = pdev->ulFamily;
    d.revision = pdev->ulRevision;
    d.queueWord = pdev->pQueue[0] ? pdev->pQueue[0]->ringDwords : 0;
    for (const MemoryType& m : kMemoryTypes) {
        // ulMemoryType is compared as four characters in memory order, not as a number. The codes
        // in the table differ, so at most one row matches, and with no match memoryType stays 0.
        if (std::memcmp(&pdev->ulMemoryType, m.code, 4) == 0) {
            d.flags = 0x1;
            d.memoryType = m.value;
        }
    }
    // Added after the search because a match assigns flags outright and would wipe this bit. The
    // result is 0x3 for a known memory code and 0x2 otherwise.
    d.flags |= 0x2;
    d.memoryWidth = pdev->ulMemWidth;
    PciIdRecord ids{};
    // A miniport that cannot give the ids does not fail this service: the three fields stay 0 and
    // the answer is still kDone. pciDescription refuses in the same case.
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_PCI_IDS, nullptr, 0, &ids, sizeof(ids)) == 0) {
        d.subsystem = static_cast<uint32_t>(ids.subsystemId) << 16 | ids.subsystemVendor;
        d.agpVendor = ids.agpWord20;
        d.agpDevice = ids.agpWord22;
    }
    std::memcpy(out, &d, sizeof(d));
    return kDone;
}

uint32_t displayDescription(PDEV* pdev, void* out) {
    DisplayDescription d{};
    d.size = sizeof(d);
    d.flags = 0x8 | 0x10 | 0x20;
    // The queue may be missing, in which case the ring address is reported as 0.
    d.ringAddress = pdev->pQueue[0] ? pdev->pQueue[0]->ringAddress : 0;
    d.heapWords[0] = pdev->heapRecord[4];
    d.heapWords[1] = pdev->heapRecord[7];
    d.heapWords[2] = pdev->heapRecord[32];
    d.cxScreen = pdev->cxScreen;
    d.cyScreen = pdev->cyScreen;
    d.bytesPerPixel = pdev->cBytesPerPixel;
    d.displayFlags = ulDisplayFlags(pdev);
    const uint32_t rotation = static_cast<uint32_t>(pdev->RotationTable[0]);
    // Only the turned positions 1 to 3 are reported. For an upright desktop, or one whose
    // capabilities rule rotation out, flag 0x40 stays clear and the rotation field reads 0.
    if (!(pdev->flCaps & kCapsNoRotation) && rotation >= 1 && rotation <= 3) {
        d.flags |= 0x40;
        d.rotation = rotation;
    }
    std::memcpy(out, &d, sizeof(d));
    return kDone;
}

}  // namespace

uint32_t ulDisplayFlags(const PDEV* pdev) {
    uint32_t flags = 0;
    // Flag 0x2 tells whether macro tiling could be used, not whether it is on. Family 44 must also
    // pass the mode size test; other families skip it.
    if (bTilingAllowedForDisplays(pdev, kStatusMacroTiled) && (pdev->ulFamily != 44 || bTilingModeSizeOk(pdev)))
        flags |= 0x2;
    // This and the next test report the tiling in force. They look at the same two status bits
    // that tilingStateOf in display_settings.cpp produces, 0x4000 for macro and 0x80000 for micro.
    if (pdev->flStatus & 0x4000) flags |= 0x4;
    if (pdev->flStatus & 0x80000) flags |= 0x10;
    return flags;
}

namespace {

uint32_t pciDescription(PDEV* pdev, void* out) {
    PciIdRecord ids{};
    // The ids are the whole content of this reply, so without them it is refused and the output is
    // left unwritten.
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_PCI_IDS, nullptr, 0, &ids, sizeof(ids)) != 0) return kRefused;
    PciDescription d{};
    d.size = sizeof(d);
    // A pair of ids counts when both halves are non-zero. A half-filled pair leaves its flag clear
    // and both fields 0, and the AGP pair below follows the same rule.
    if (ids.hostVendor && ids.hostDevice) {
        d.flags |= 0x4;
        d.hostVendor = ids.hostVendor;
        d.hostDevice = ids.hostDevice;
    }
    if (ids.agpVendor && ids.agpDevice) {
        d.flags |= 0x8;
        d.agpVendor = ids.agpVendor;
        d.agpDevice = ids.agpDevice;
    }
    d.flags |= 0x1;
    d.busState = ids.busState;
    std::memcpy(out, &d, sizeof(d));
    return kDone;
}

// Registry access. The payload is copied into an engine buffer; the
// miniport's request points into that copy, and what comes back is copied
// out no further than both the payload and the caller's output reach.
uint32_t registryAccess(PDEV* pdev, uint32_t ioctl, uint32_t inSize, const void* in, uint32_t outSize, void* out) {
    RegistryPayload p;
    std::memcpy(&p, in, sizeof(p));
    // The name must start behind the fixed header and before the end of the payload, which also
    // keeps the subtraction in the next step above zero.
    if (p.nameOffset < sizeof(p) || p.nameOffset >= inSize) return kBadInputSize;
    const auto* bytes = static_cast<const uint8_t*>(in);
    // The search for the terminator stops at the payload's end or at kRegistryNameMax, whichever
    // is nearer. With 100 bytes of payload and the name at 90, at most 10 bytes are searched.
    uint32_t nameRoom = inSize - p.nameOffset < kRegistryNameMax ? inSize - p.nameOffset : kRegistryNameMax;
    if (!std::memchr(bytes + p.nameOffset, 0, nameRoom)) return kBadInputSize;
    // The offset is compared with inSize before it is subtracted, so the room cannot wrap. With
    // 100 bytes and data at 80, a length of 20 passes and 21 fails; data at 100 passes with length
    // 0.
    if (p.dataOffset < sizeof(p) || p.dataOffset > inSize || p.length > inSize - p.dataOffset) return kBadInputSize;

    auto* copy = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, inSize, kPdevTag));
    if (!copy) return kRefused;
    std::memcpy(copy, in, inSize);
    // The request carries addresses as 32-bit values, and both point into the copy, so the copy
    // must live until the miniport has answered and the reply has been taken from it.
    RegistryRequest request{PtrToUlong32(copy + p.nameOffset), PtrToUlong32(copy + p.dataOffset), p.length};
    uint32_t status = Ioctl(pdev->hDriver, ioctl, &request, sizeof(request), &request, sizeof(request));
    if (status == 0) {
        // The length that comes back is capped at the length asked for, since that is all the room
        // checked above.
        if (request.length > p.length) request.length = p.length;
        // The client learns the final length from the payload header, so it is put into the copy
        // before the copy goes out. When the miniport fails, the output is not written.
        reinterpret_cast<RegistryPayload*>(copy)->length = request.length;
        std::memcpy(out, copy, outSize < inSize ? outSize : inSize);
    }
    EngFreeMem(copy);
    // Any miniport failure becomes kRegistryFailed, which a client can tell from kRefused, the
    // answer when no memory could be had.
    return status == 0 ? kDone : kRegistryFailed;
}

uint32_t countClient(PDEV* pdev, const void* in, bool up) {
    ClientCountRequest r;
    std::memcpy(&r, in, sizeof(r));
    uint32_t* counter = nullptr;
    // The kinds are 1, 2 and 4; any other value changes nothing. The counters kept for 2 and 4
    // matter elsewhere: while either is non-zero, checkRotation turns a rotation down.
    switch (r.kind) {
        case 1: counter = &pdev->cClients1; break;
        case 2: counter = &pdev->cClients2; break;
        case 4: counter = &pdev->cClients4; break;
        default: return kNoInput;
    }
    // A counter stops at 0 instead of wrapping, and taking a client off an empty counter still
    // answers kDone.
    if (up) ++*counter;
    else if (*counter) --*counter;
    return kDone;
}

// Clears the full reply and then fills its leading ClassReply part, so size must be at least
// sizeof(ClassReply). Reply types longer than that read 0 in the rest.
uint32_t classReply(void* out, uint32_t size, uint32_t value) {
    std::memset(out, 0, size);
    ClassReply r{size, 1, value};
    std::memcpy(out, &r, sizeof(r));
    return kDone;
}

// The result code is the whole answer, which is why the row allows no output. The payload's first
// word is the code asked about.
uint32_t supportQuery(const void* in) {
    uint32_t asked = word(in, 0);
    for (const CodeRange& r : kAnnounced)
        if (asked >= r.first && asked <= r.last) return kDone;
    return kNotServed;
}

uint32_t version(void* out) {
    uint32_t v = kServiceVersion;
    std::memcpy(out, &v, sizeof(v));
    return kDone;
}

// A load writes nothing back: the output must be absent.
uint32_t loadRegisters(PDEV* pdev, int queue, uint32_t inSize, const void* in, uint32_t outSize, const void* out) {
    // The rows for loads put no rule on the output, so the test is made here, and a buffer that is
    // present is what earns kNoOutput.
    if (out) return kNoOutput;
    if (outSize) return kBadOutputSize;
    return writeRegisters(pdev, queue, inSize, in);
}

// The client overlay. Freeing and updating need an overlay that is
// allocated and not switched off.
uint32_t allocOverlay(PDEV* pdev, void* out) {
    if (!bAllocOverlay(pdev, out)) return kRefused;
    // Set after the allocation has succeeded; freeOverlay and updateOverlay refuse while this bit
    // is clear.
    pdev->flStatus |= kStatusOverlayOn;
    return kDone;
}

uint32_t freeOverlay(PDEV* pdev) {
    if (!(pdev->flStatus & kStatusOverlayOn)) return kRefused;
    vFreeOverlay(pdev);
    return kDone;
}

uint32_t updateOverlay(PDEV* pdev, uint32_t inSize, const void* in) {
    if (!(pdev->flStatus & kStatusOverlayOn)) return kRefused;
    // The row accepts any input, so the payload is checked here, after the overlay test. Without
    // an overlay even a missing payload gives kRefused. Bytes beyond the request are ignored.
    if (!in || inSize < sizeof(OverlayUpdateRequest)) return kBadInputSize;
    OverlayUpdateRequest request;
    std::memcpy(&request, in, sizeof request);
    vUpdateOverlay(pdev, request);
    return kDone;
}

// One service's call after its size rules passed.
struct Call {
    PDEV* pdev;
    uint32_t inSize;
    void* in;
    uint32_t outSize;
    void* out;
};
struct Service {
    uint32_t function;
    Sizes sizes;
    // A plain function pointer suffices because the lambdas in the table capture nothing; whatever
    // a service needs reaches it through Call.
    uint32_t (*serve)(const Call& c);
};
// The dispatcher takes the first row whose code matches. The rules in a row are the preconditions
// of its function: readRegisters subtracts 12 from outSize and others copy whole structures
// unchecked, so loosening a row means adding the check to the function.
constexpr Service kServices[] = {
    {kDsSupportQuery, {Need::Exactly, 4, Need::Exactly, 0}, [](const Call& c) { return supportQuery(c.in); }},
    {kDsVersion, {Need::Exactly, 0, Need::Exactly, 4}, [](const Call& c) { return version(c.out); }},
    {kDsReadValueA, {Need::AtLeast, 12, Need::AtLeast, 12},
     [](const Call& c) { return readRegisters(c.pdev, 0, c.in, c.outSize, c.out); }},
    {kDsWriteValueA, {Need::AtLeast, 12, Need::Any, 0},
     [](const Call& c) { return loadRegisters(c.pdev, 0, c.inSize, c.in, c.outSize, c.out); }},
    {kDsCpuDescription, {Need::Exactly, 0, Need::Exactly, sizeof(CpuDescription)},
     [](const Call& c) { return cpuDescription(c.out); }},
    {kDsBoardDescription, {Need::Exactly, 0, Need::Exactly, sizeof(AdapterDescription)},
     [](const Call& c) { return adapterDescription(c.pdev, c.out); }},
    {kDsDisplayDescription, {Need::Exactly, 0, Need::Exactly, sizeof(DisplayDescription)},
     [](const Call& c) { return displayDescription(c.pdev, c.out); }},
    {kDsCapabilityDescription, {Need::Exactly, 0, Need::Exactly, sizeof(PciDescription)},
     [](const Call& c) { return pciDescription(c.pdev, c.out); }},
    {kDsReadValueB, {Need::AtLeast, 12, Need::AtLeast, 12},
     [](const Call& c) { return readRegisters(c.pdev, 1, c.in, c.outSize, c.out); }},
    {kDsWriteValueB, {Need::AtLeast, 12, Need::Any, 0},
     [](const Call& c) { return loadRegisters(c.pdev, 1, c.inSize, c.in, c.outSize, c.out); }},
    {kDsRegistryRead, {Need::AtLeast, sizeof(RegistryPayload), Need::AtLeast, sizeof(RegistryPayload)},
     [](const Call& c) {
         return registryAccess(c.pdev, kvl::IOCTL_KVL_READ_REGISTRY, c.inSize, c.in, c.outSize, c.out);
     }},
    {kDsRotationInfo, {Need::Exactly, 0, Need::Exactly, sizeof(RotationInfo)},
     [](const Call& c) { return ulRotationInfo(c.pdev, c.out); }},
    {kDsSetRotation, {Need::AtLeast, sizeof(RotationRequest), Need::AtLeast, sizeof(ServiceResult)},
     [](const Call& c) { return ulSetRotation(c.pdev, c.in, c.out); }},
    {kDsCheckRotation, {Need::AtLeast, sizeof(RotationRequest), Need::AtLeast, sizeof(ServiceResult)},
     [](const Call& c) { return ulCheckRotation(c.pdev, c.in, c.out); }},
    // The mode word is payload word 1: a shorter payload is refused.
    {kDsScanoutTiling, {Need::Exactly, sizeof(ClientModeRequest), Need::Any, 0},
     [](const Call& c) { return ulClientMode(c.pdev, c.in); }},
    {kDsQueryRotationTracking, {Need::Exactly, 0, Need::Exactly, sizeof(RotationTracking)},
     [](const Call& c) { return ulQueryRotationTracking(c.pdev, c.out); }},
    {kDsSetRotationTracking, {Need::AtLeast, sizeof(RotationTracking), Need::Exactly, 0},
     [](const Call& c) { return ulSetRotationTracking(c.pdev, c.in); }},
    {kDsRegisterEvent, {Need::AtLeast, sizeof(EventRegistration), Need::Exactly, 0},
     [](const Call& c) { return ulRegisterEvent(c.pdev, c.in); }},
    {kDsRegistryWrite, {Need::AtLeast, sizeof(RegistryPayload), Need::AtLeast, sizeof(RegistryPayload)},
     [](const Call& c) {
         // Writing takes the same path as reading, so it too needs an output: the payload comes
         // back with its length word updated.
         return registryAccess(c.pdev, kvl::IOCTL_KVL_WRITE_REGISTRY, c.inSize, c.in, c.outSize, c.out);
     }},
    {kDsClientEventState, {Need::Exactly, sizeof(ClientEventRequest), Need::Any, 0},
     [](const Call& c) { return ulClientEventState(c.pdev, c.in, c.outSize, c.out); }},
    {kDsClientEventTick, {Need::Any, 0, Need::Any, 0}, [](const Call& c) { return ulClientEventTick(c.pdev); }},
    {kDsGameGamma, {Need::AtLeast, sizeof(GameGamma), Need::Any, 0},
     [](const Call& c) { return ulGameGamma(c.pdev, c.in, c.outSize, c.out); }},
    {kDsDriverMessage, {Need::Exactly, sizeof(DriverMessageRequest), Need::AtLeast, sizeof(DriverMessageRequest)},
     [](const Call& c) { return ulDriverMessage(c.pdev, c.in, c.outSize, c.out); }},
    {kDsQueryOverlayTv, {Need::Any, 0, Need::AtLeast, sizeof(OverlayTvSettings)},
     [](const Call& c) { return ulQueryOverlayTv(c.pdev, c.out); }},
    {kDsSetOverlayTv, {Need::AtLeast, sizeof(OverlayTvSettings), Need::Any, 0},
     [](const Call& c) { return ulSetOverlayTv(c.pdev, c.in); }},
    {kDsCountClient, {Need::AtLeast, sizeof(ClientCountRequest), Need::Any, 0}, [](const Call& c) { return countClient(c.pdev, c.in, true); }},
    {kDsUncountClient, {Need::AtLeast, sizeof(ClientCountRequest), Need::Any, 0},
     [](const Call& c) { return countClient(c.pdev, c.in, false); }},
    // These two ask for a payload pointer even with no payload; the first
    // checks each size before its pointer.
    {kDsClientModeState, {Need::Exactly, 0, Need::Exactly, sizeof(ClientModeStateReply), kSizesFirst, true},
     [](const Call& c) {
         // Either of the two bits gives 1. The same mask is kStatusSpanning in
         // display_settings.cpp.
         return classReply(c.out, sizeof(ClientModeStateReply), c.pdev->flStatus & 0x30000 ? 1 : 0);
     }},
    {kDsBackBlock, {Need::Exactly, 0, Need::Exactly, sizeof(BackBlockReply), kPointersFirst, true},
     [](const Call& c) { return ulBackBlock(c.pdev, c.out); }},
    {kDsQueryBusCaps, {Need::Any, 0, Need::AtLeast, sizeof(kvl::BusCaps)},
     [](const Call& c) { return ulQueryBusCaps(c.pdev, c.out); }},
    {kDsSetBusCaps, {Need::AtLeast, sizeof(kvl::BusCaps), Need::AtLeast, sizeof(ServiceResult)},
     [](const Call& c) { return ulSetBusCaps(c.pdev, c.in, c.out); }},
    {kDsAddNotifySlot, {Need::AtLeast, sizeof(NotifySlotRequest), Need::Any, 0},
     [](const Call& c) { return ulAddNotifySlot(c.pdev, c.in); }},
    {kDsRemoveNotifySlot, {Need::AtLeast, sizeof(NotifySlotRequest), Need::Any, 0},
     [](const Call& c) { return ulRemoveNotifySlot(c.pdev, c.in); }},
    // The client sends the header alone: the 16 bytes the allocation asks
    // for are the escape's input, which the dispatcher has checked.
    {kDsOverlaySurfaces, {Need::Any, 0, Need::AtLeast, sizeof(OverlaySurfacesReply)},
     [](const Call& c) { return allocOverlay(c.pdev, c.out); }},
    {kDsReleaseOverlay, {Need::Any, 0, Need::Any, 0}, [](const Call& c) { return freeOverlay(c.pdev); }},
    // Allocated first: the payload rule applies only to an overlay there is.
    {kDsOverlayWindow, {Need::Any, 0, Need::Any, 0},
     [](const Call& c) { return updateOverlay(c.pdev, c.inSize, c.in); }},
    {kDsBoardClass, {Need::Any, 0, Need::AtLeast, sizeof(BoardClassReply)},
     [](const Call& c) {
         return classReply(c.out, sizeof(BoardClassReply), c.pdev->ulAdapterFlags & kAdapterFeatureSetA ? 1 : 0);
     }},
};

}  // namespace

uint32_t ulDisplayServiceEscape(PDEV* pdev, uint32_t function, uint32_t inSize, void* in, uint32_t outSize,
                                void* out) {
    // A size without a buffer counts as nothing, so a row asking for at least some bytes cannot be
    // passed by a length alone.
    if (!in) inSize = 0;
    if (!out) outSize = 0;
    for (const Service& s : kServices) {
        if (s.function != function) continue;
        // The size rules run before the service, so a request that breaks them has no effect on
        // the device or its state.
        if (uint32_t bad = checkSizes(s.sizes, in, inSize, out, outSize)) return bad;
        return s.serve({pdev, inSize, in, outSize, out});
    }
    return kNotServed;
}

}  // namespace hlxq
