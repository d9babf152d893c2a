// AVLib's VIP host bus (vip.h).
#include "miniport/avlib/vip.h"

#include <cstring>

#include "miniport/avlib/context.h"
#include "miniport/avlib/dma.h"
#include "miniport/avlib/frame.h"
#include "miniport/avlib/interrupts.h"
#include "platform/videoport/videoport.h"

using avlib::AVLibVipAccessRequest;
using avlib::AVLibVipLockRequest;
using avlib::AVLibVipRequest;
using avlib::kVipAbsent, avlib::kVipBadRequest, avlib::kVipBusBusy, avlib::kVipNoResource, avlib::kVipTimedOut,
    avlib::kVipNotCapable;
using avlib::kVipBlock, avlib::kVipCallOnStop, avlib::kVipFifoPort, avlib::kVipNoStream, avlib::kVipRegister,
    avlib::kVipStreamNoCompletionMark, avlib::kVipWaitForStream, avlib::kVipWidthMask;

namespace {

// ---- register access: the data register takes byte, word and dword cycles ----
uint32_t Rd(AVLibContext* c, uint32_t offset) { return AvReadRegister(c, offset); }
void Wr(AVLibContext* c, uint32_t offset, uint32_t value) { AvWriteRegister(c, offset, value); }

// Byte and word reads go straight to the mapped window, so the bus sees a cycle of that width;
// other widths take the dword path. Without a mapping it returns all ones and touches nothing.
uint32_t RdWidth(AVLibContext* c, uint32_t offset, uint32_t width) {
    if (!c->registers) return 0xFFFFFFFFu;
    auto* base = reinterpret_cast<volatile uint8_t*>(c->registers) + offset;
    if (width == 1) return VideoPortReadRegisterUchar(const_cast<volatile UCHAR*>(base));
    if (width == 2) return VideoPortReadRegisterUshort(reinterpret_cast<volatile USHORT*>(const_cast<volatile uint8_t*>(base)));
    return Rd(c, offset);
}

// The value is cut to the width: 0x1234 with width 1 writes 0x34. BusStatus relies on this to
// touch a single byte of the status register.
void WrWidth(AVLibContext* c, uint32_t offset, uint32_t value, uint32_t width) {
    if (!c->registers) return;
    auto* base = reinterpret_cast<volatile uint8_t*>(c->registers) + offset;
    if (width == 1) VideoPortWriteRegisterUchar(const_cast<volatile UCHAR*>(base), static_cast<UCHAR>(value));
    else if (width == 2) VideoPortWriteRegisterUshort(reinterpret_cast<volatile USHORT*>(const_cast<volatile uint8_t*>(base)), static_cast<USHORT>(value));
    else Wr(c, offset, value);
}

// Busy-waits without yielding, so the poll loops that call it hold the processor for their whole
// wait.
void Stall(AVLibContext*, uint32_t microseconds) { VideoPortStallExecution(microseconds); }

// ---- registers ----
constexpr uint32_t kAddress = 0x80, kData = 0x84, kControl = 0xC40, kLatency = 0xC44, kStatus = 0xC50;
// One dword per channel at each base: channel k sits at base + 4 * k, so channel 2's count is at
// 0xC28.
constexpr uint32_t kChannelCode = 0xC10, kChannelCount = 0xC20, kChannelRemaining = 0xC30, kChannelCountMask = 0xFFFFF;
constexpr uint32_t kFifoStatus = 0xA10, kFifoFlush = 0xA88, kPresence = 0xE4, kConfigMirror = 0xF00;
constexpr uint32_t kCaptureControl = 0xA1C;
// Each bit belongs to one register: busy to kControl, timed-out and auto-read to kStatus, presence
// to kPresence. Busy and presence share the value of bit 13 but must not be mixed up.
constexpr uint32_t kBusyBit = 1u << 13, kTimedOutBit = 1u << 4, kAutoReadBit = 1u << 24, kPresenceBit = 1u << 13;
constexpr uint32_t kFifoPortBit = 0x1000, kReadBit = 0x2000;
// The fixed control bits start at bit 16, clear of the divider, which is at most 255 and is ORed
// into the low byte.
constexpr uint32_t kControlFixed = 0x3F0000, kLatencyValue = 0x444400FF;
constexpr uint32_t kBusClockKhz = 33000;

constexpr uint32_t kVipBoard = 2;              // hardware table's video-input bus kind
// Packed as Identity packs it, vendor in the high half: 0x1C4E4D54.
constexpr uint32_t kDecoderIdentity = 0x1C4E << 16 | 0x4D54;
constexpr uint32_t kVendorMirror = 0x1C4E;
constexpr uint32_t kNotifySource = 0x80;
constexpr uint32_t kTransportCapability = 0x13;
// Kinds count from 1, so the buffer code looks up placement kSpdifKind - 1, which is index 2.
constexpr uint32_t kSpdifKind = 3, kSpdifAreaBytes = 614400;
// The DMA engine's side: FIFO kinds it must offer, request flags, states.
constexpr uint32_t kFifoCapability = 0x10, kFifoWriteKinds = 0x800 | 0x1000 | 0x2000 | 0x4000;
constexpr uint32_t kStreamFlags = 0x10011, kStreamHoldStart = 0x10000000, kRequestQueued = 0x1000000;
// These are the kinds for channel 0; the others come from shifting left by the channel. Write
// kinds are thus 0x800, 0x1000, 0x2000 and 0x4000 for channels 0 to 3, the four bits in
// kFifoWriteKinds.
constexpr uint32_t kFifoReadKind = 128, kFifoWriteKind = 2048;

// NTSTATUS values the outside drivers see.
constexpr uint32_t kOk = 0, kInvalidParameter = 0xC000000D, kNoSuchDevice = 0xC000000E, kUnsuccessful = 0xC0000001,
                   kBusResult = 0x80000011;

// Bus waits rely on the host's own time-out bit; a host that never sets it
// must not hang the caller, so every wait also ends after 100 ms.
constexpr uint32_t kWaitLimitMicroseconds = 100000, kPollMicroseconds = 50;

// ---- what the engine reads of the frame and the other engines ----
// The hardware table's video-input bus kind: byte 3 when it is 1 or 2.
uint32_t VideoInputBusKind(const AVLibContext* c) {
    // The length test comes first because a short table has no byte 3; a missing byte counts as
    // kind 0.
    const uint32_t kind = c->hardwareTableLength > 3 ? c->hardwareTable[3] : 0;
    return kind == 1 || kind == 2 ? kind : 0;
}
bool ModeChangeSaved(const AVLibContext* c) { return c->power.saveCount != 0; }
// A links table set in the state replaces the default one at the end of the file. It is looked up
// at each call, so a change takes effect at once.
const AvVipLinks& Links(const AVLibContext* c) { return c->vip.links ? *c->vip.links : kAvVipLinks; }

enum class Bus { Busy, Done, TimedOut };

// A flagged time-out is acknowledged with a byte write, which leaves bits 8 to 31 of the status
// register alone, the auto-read bit among them. The control register then tells whether the cycle
// is over.
Bus BusStatus(AVLibContext* c) {
    if (!(Rd(c, kStatus) & kTimedOutBit)) return (Rd(c, kControl) & kBusyBit) ? Bus::Busy : Bus::Done;
    WrWidth(c, kStatus, kTimedOutBit, 1);
    return (Rd(c, kControl) & kBusyBit) ? Bus::Busy : Bus::TimedOut;
}

// Returns true only when the bus went idle with no time-out flagged; the host's time-out and the
// local limit both give false. The status is tested before the limit, so a cycle that ends during
// the last 50 microsecond stall still counts as done.
bool WaitBus(AVLibContext* c) {
    for (uint32_t waited = 0;; waited += kPollMicroseconds) {
        Bus b = BusStatus(c);
        if (b != Bus::Busy) return b == Bus::Done;
        if (waited >= kWaitLimitMicroseconds) return false;
        Stall(c, kPollMicroseconds);
    }
}

// Widths reach the access routines straight from the caller's flags, so 0, 3 and the like have to
// be turned away here.
bool GoodWidth(uint32_t width) { return width == 1 || width == 2 || width == 4; }

// Packs the target into one word: register address in bits 0 to 11, FIFO port in bit 12, read in
// bit 13, device in bits 14 and 15. A read of register 0x104 on device 1 gives 0x104 + 0x2000 +
// 0x4000 = 0x6104. Address bits above 11 are dropped.
uint32_t AddressWord(uint32_t device, uint32_t fifo, uint32_t address, bool read) {
    return (address & 0xFFF) | (fifo ? kFifoPortBit : 0) | (read ? kReadBit : 0) | (device & 3) << 14;
}

}  // namespace

// Returns 1 on success, otherwise a status code. The sequence spans the shared address, status and
// data registers, so two accesses must not interleave; the request paths hold the busy flag around
// it. A bad width leaves the caller's value untouched, while a time-out before the second data
// read leaves it 0.
uint32_t AVLibVipRead(AVLibContext* c, uint32_t device, uint32_t fifo, uint32_t address, uint32_t width, uint32_t* value) {
    if (!GoodWidth(width)) return kVipBadRequest;
    uint32_t scratch = 0;
    // The caller may pass no value pointer; the result then lands in the scratch variable.
    uint32_t& v = value ? *value : scratch;
    v = 0;
    // The address register must not change under a cycle still in progress, so the earlier one has
    // to end first.
    if (!WaitBus(c)) return kVipTimedOut;
    Wr(c, kAddress, AddressWord(device, fifo, address, true));
    if (!WaitBus(c)) return kVipTimedOut;
    // With automatic read off, this data read starts the bus cycle; the
    // value arrives on the read after it.
    Wr(c, kStatus, Rd(c, kStatus) & ~(kAutoReadBit | 0xFFu));
    RdWidth(c, kData, width);
    if (!WaitBus(c)) return kVipTimedOut;
    // Auto-read goes back on before the value is fetched. The low byte is written as zero so that
    // a time-out bit just read is not written back, which is how BusStatus acknowledges one.
    Wr(c, kStatus, (Rd(c, kStatus) & ~0xFFu) | kAutoReadBit);
    v = RdWidth(c, kData, width);
    if (!WaitBus(c)) return kVipTimedOut;
    Wr(c, kStatus, (Rd(c, kStatus) & ~0xFFu) | kAutoReadBit);
    return 1;
}

// The address word goes out first without the read bit, and the data write then carries the value
// at the requested width. The caller must keep other accesses out between the two.
uint32_t AVLibVipWrite(AVLibContext* c, uint32_t device, uint32_t fifo, uint32_t address, uint32_t width, uint32_t value) {
    if (!GoodWidth(width)) return kVipBadRequest;
    Wr(c, kAddress, AddressWord(device, fifo, address, false));
    if (!WaitBus(c)) return kVipTimedOut;
    WrWidth(c, kData, value, width);
    // A result of 1 means the bus went idle after the data write, not just that the value was
    // posted.
    return WaitBus(c) ? 1 : kVipTimedOut;
}

namespace {

AvVipState& Vip(AVLibContext* c) { return c->vip; }

// The bus is there when the board's tables name a VIP bus and the chip has
// the host; finding it absent switches the engine off for good.
bool VipOn(AVLibContext* c) {
    AvVipState& v = Vip(c);
    // These tests come before the register read, so an engine that is off or not started does not
    // touch the chip.
    if (!v.started || AvFeatureOff(c, kAvOffVip)) return false;
    if (VideoInputBusKind(c) == kVipBoard && (Rd(c, kPresence) & kPresenceBit)) return true;
    // The flag makes the test above fail on later calls, and it also stops AvStartVip from
    // starting the engine again while it stays set.
    c->featureFlags |= kAvOffVip;
    return false;
}

// Smallest odd divider from 3 that brings the core clock to the bus's 33 MHz.
uint32_t Divider(uint32_t coreKhz) {
    // An unknown core clock of 0 would satisfy the first divider tried, so it gets a fixed middle
    // value instead.
    if (coreKhz == 0) return 5;
    // The clock is divided by d + 1, not by d. For 200000 kHz, 3 gives 50000 and 5 gives 33333,
    // both above 33000; 7 gives 25000, so the result is 7.
    for (uint32_t d = 3; d < 256; d += 2)
        if (coreKhz / (d + 1) <= kBusClockKhz) return d;
    // Reached when even a division by 256 leaves the clock too fast. The result still fits the low
    // byte of the control register.
    return 255;
}

// Writes the host's control, status and latency registers from the stored divider, so the divider
// must be computed first. It can be repeated at will, but not in the middle of a bus cycle.
void ProgramHost(AVLibContext* c) {
    Wr(c, kControl, Vip(c).divider | kControlFixed);
    Wr(c, kStatus, (Rd(c, kStatus) & 0xFFFFFF00u) | kAutoReadBit);
    Wr(c, kLatency, kLatencyValue);
}

// Rebuilds the device table by reading registers 0 and 4 of each device. It drives the bus itself,
// so once clients exist it must run with the bus held, as it does in Recover.
void Enumerate(AVLibContext* c) {
    if (VideoInputBusKind(c) != kVipBoard) return;
    for (uint32_t i = 0; i < kAvVipDevices; ++i) {
        uint32_t id = 0, config = 0;
        AvVipDevice& d = Vip(c).devices[i];
        // Cleared before the reads, so a device that does not answer stays all zero, which Present
        // takes as absent.
        d = AvVipDevice{};
        if (AVLibVipRead(c, i, 0, 0, 4, &id) != 1 || AVLibVipRead(c, i, 0, 4, 4, &config) != 1) continue;
        // The device id is the high half and the vendor id the low one, the reverse of Identity: a
        // read of 0x4D541C4E becomes identity 0x1C4E4D54.
        d.deviceId = static_cast<uint16_t>(id >> 16);
        d.vendorId = static_cast<uint16_t>(id);
        d.configHigh = static_cast<uint16_t>(config >> 16);
        d.configLow = static_cast<uint16_t>(config);
    }
}

uint32_t Identity(const AvVipDevice& d) { return uint32_t{d.vendorId} << 16 | d.deviceId; }
// There is no separate presence flag: an entry with four zero fields is an empty one, so a device
// that answers zeros to both reads also counts as absent.
bool Present(const AvVipDevice& d) { return d.vendorId || d.deviceId || d.configHigh || d.configLow; }
// The index can come from a caller, so the range test must stay ahead of the table access.
bool Matches(AVLibContext* c, uint32_t device, uint32_t identity) {
    return device < kAvVipDevices && Present(Vip(c).devices[device]) && Identity(Vip(c).devices[device]) == identity;
}

// Steps on from the handle passed in. 0 marks a free slot, so 0xFFFFFFFF, whose successor would be
// 0, starts over at the first handle.
uint32_t NextHandle(uint32_t previous) { return previous == 0 || previous + 1 == 0 ? kAvVipFirstHandle : previous + 1; }

// Sets bit 0 and looks at its old value: the caller that found it clear has the bus. It does not
// wait; callers that lose refuse the request with kVipBusBusy. Each successful take needs one
// ReleaseBus on every way out.
bool TakeBus(AVLibContext* c) { return !(__atomic_fetch_or(&Vip(c).busy, 1u, __ATOMIC_ACQ_REL) & 1); }
void ReleaseBus(AVLibContext* c) { __atomic_fetch_and(&Vip(c).busy, ~1u, __ATOMIC_ACQ_REL); }

// After a bus time-out: find the devices again and point every open
// transport handle at the decoder (device 0 when there is none).
void Recover(AVLibContext* c) {
    // Device numbers may have changed, so the table is rebuilt before the decoder is looked up in
    // it.
    Enumerate(c);
    uint32_t decoder = 0;
    for (uint32_t i = 0; i < kAvVipDevices; ++i)
        if (Present(Vip(c).devices[i]) && Identity(Vip(c).devices[i]) == kDecoderIdentity) {
            decoder = i;
            break;
        }
    for (AvVipTransportSlot& s : Vip(c).transport)
        if (s.handle) s.device = decoder;
}

// Free slots carry handle 0, so a zero handle must not match; without that test it would find the
// first free slot.
AvVipTransportSlot* TransportSlot(AVLibContext* c, uint32_t handle) {
    for (AvVipTransportSlot& s : Vip(c).transport)
        if (handle && s.handle == handle) return &s;
    return nullptr;
}

// Errors travel two ways: the status goes into the request for the library's clients, the result
// is the NTSTATUS value the function returns.
uint32_t Refuse(AVLibVipRequest* r, uint32_t status, uint32_t result) {
    r->status = status;
    return result;
}

}  // namespace

// Resets the state, then brings up the host and fills the device table. The links and the copy
// buffers are set from outside, so they are carried across the reset. A failed start leaves the
// engine marked as not started.
uint32_t AvStartVip(AVLibContext* c) {
    AvVipState& v = Vip(c);
    const AvVipLinks* links = v.links;
    uint8_t* copies[kAvVipDevices][kAvVipStreamsPerDevice];
    for (uint32_t i = 0; i < kAvVipDevices; ++i)
        for (uint32_t j = 0; j < kAvVipStreamsPerDevice; ++j) copies[i][j] = v.streams[i][j].copyBuffer;
    v = AvVipState{};
    v.links = links;
    for (uint32_t i = 0; i < kAvVipDevices; ++i)
        for (uint32_t j = 0; j < kAvVipStreamsPerDevice; ++j) v.streams[i][j].copyBuffer = copies[i][j];
    if (AvFeatureOff(c, kAvOffVip)) return kAvNotStarted;
    // VipOn refuses an engine that is not started, so the mark has to be set before the check and
    // taken back if it fails.
    v.started = 1;
    if (!VipOn(c)) {
        v.started = 0;
        return kAvNotStarted;
    }
    uint32_t capability = 0, kinds = 0;
    // Without a DMA engine that answers, the capability is 0: Transport then refuses streams,
    // while single and block accesses still work.
    v.capability = Links(c).capabilities(c, &capability, &kinds) ? kTransportCapability : 0;
    v.divider = Divider(c->coreClock);
    // The host needs its divider and auto-read setting before Enumerate runs the first bus cycles.
    ProgramHost(c);
    Enumerate(c);
    return kAvStarted;
}

// Carves the reserved area into one copy buffer per stream entry, or clears all the pointers when
// it can't be used. Write streams without a buffer go out from the caller's MDL. AvStartVip keeps
// the pointers, so the two can run in either order.
void AvVipBuildSpdifBuffers(AVLibContext* c) {
    if (c->options.outDebugRegistry) AvWriteRegistryDword(c, "AVLIB", "ROUsingAGPMemcpyForSPDIF", 0);
    const AvPlacement& area = c->placements[kSpdifKind - 1];
    // It is all or nothing: an area smaller than 614400 bytes gives no entry a buffer.
    const bool fits = c->options.useAgpMemcpyForSpdif && area.address && area.size >= kSpdifAreaBytes;
    for (uint32_t i = 0; i < kAvVipDevices; ++i)
        for (uint32_t j = 0; j < kAvVipStreamsPerDevice; ++j)
            Vip(c).streams[i][j].copyBuffer =
                fits ? area.address + i * kAvVipCopyDeviceBytes + j * kAvVipCopyBufferBytes : nullptr;
    // The value was set to 0 above and is overwritten only here, so the registry shows whether the
    // buffers are in use, not merely what was asked for.
    if (fits && c->options.outDebugRegistry)
        AvWriteRegistryDword(c, "AVLIB", "ROUsingAGPMemcpyForSPDIF", c->options.useAgpMemcpyForSpdif);
}

// Type 1 describes a device, type 2 opens a transport handle and type 10 closes one. The status
// starts as a bad request, which is what paths that return kInvalidParameter directly leave
// behind; a break from the switch reports a missing device.
uint32_t AVLibVipDirectory(AVLibContext* c, AVLibVipRequest* r) {
    if (!c || !r) return kInvalidParameter;
    r->status = kVipBadRequest;
    if (!VipOn(c)) return Refuse(r, kVipAbsent, kInvalidParameter);
    AvVipState& v = Vip(c);
    switch (r->type) {
    case 1: {
        // For types 1 and 2 the address field holds a device index, not a bus address.
        if (r->address >= kAvVipDevices) return kInvalidParameter;
        const AvVipDevice& d = v.devices[r->address];
        if (!Present(d)) break;
        r->identity = Identity(d);
        // The halves are returned swapped against the bus: a configuration read of 0x12345678 is
        // reported as 0x56781234.
        r->value = uint32_t{d.configLow} << 16 | d.configHigh;
        r->status = 0;
        return kOk;
    }
    case 2: {
        if (r->address >= kAvVipDevices) return kInvalidParameter;
        // The index alone is not enough: the caller must also name the identity found there, so a
        // stale index does not open another device.
        if (!Matches(c, r->address, r->identity)) break;
        AvVipTransportSlot* slot = nullptr;
        for (AvVipTransportSlot& s : v.transport)
            if (!slot && s.handle == 0) slot = &s;
        if (!slot) return Refuse(r, kVipBusBusy, kBusResult);
        // The handle field is both input and output: the caller's old value is the starting point
        // for the new one.
        r->handle = NextHandle(r->handle);
        // These are the bits that Transport later tests before it accepts stream requests.
        r->flags = v.capability;
        ProgramHost(c);
        *slot = AvVipTransportSlot{r->handle, r->address, nullptr, nullptr};
        r->status = 0;
        return kOk;
    }
    case 10: {
        AvVipTransportSlot* slot = TransportSlot(c, r->handle);
        // The identity is compared with the device the slot points at now, which Recover may have
        // changed since the handle was opened.
        if (!slot || !Matches(c, slot->device, r->identity)) break;
        *slot = AvVipTransportSlot{};
        r->status = 0;
        return kOk;
    }
    default: return kInvalidParameter;
    }
    return Refuse(r, kVipAbsent, kNoSuchDevice);
}

namespace {

// Runs one register or FIFO cycle for types 3 and 4 under the busy flag. A cycle that fails, or a
// bad width, returns kBusResult, and the request's status tells which it was.
uint32_t SingleAccess(AVLibContext* c, AVLibVipRequest* r, uint32_t device) {
    if (!(r->flags & (kVipFifoPort | kVipRegister))) return Refuse(r, kVipBadRequest, kInvalidParameter);
    if (!TakeBus(c)) return Refuse(r, kVipBusBusy, kBusResult);
    const uint32_t width = r->flags & kVipWidthMask, fifo = (r->flags & kVipFifoPort) ? 1 : 0;
    r->status = r->type == 3 ? AVLibVipRead(c, device, fifo, r->address, width, &r->value)
                             : AVLibVipWrite(c, device, fifo, r->address, width, r->value);
    // Recover reads the devices over the bus, so it has to come before the release.
    if (r->status == kVipTimedOut) Recover(c);
    ReleaseBus(c);
    return r->status == 1 ? kOk : kBusResult;
}

// Block access moves the bytes one at a time through a plain byte buffer:
// a FIFO port takes them all, a register space one register after another.
uint32_t BlockAccess(AVLibContext* c, AVLibVipRequest* r, uint32_t device) {
    // Checked before the bus is taken, so this refusal has nothing to release.
    if (!r->data || r->byteCount == 0) return Refuse(r, kVipBadRequest, kInvalidParameter);
    if (!TakeBus(c)) return Refuse(r, kVipBusBusy, kBusResult);
    const bool fifo = r->flags & kVipFifoPort;
    auto* bytes = static_cast<uint8_t*>(r->data);
    uint32_t done = 0, status = 1;
    for (; done < r->byteCount; ++done) {
        // For a register space starting at 0x10, the fourth byte goes to 0x13; for a FIFO port the
        // address stays the same throughout.
        const uint32_t address = fifo ? r->address : r->address + done;
        uint32_t value = bytes[done];
        status = r->type == 3 ? AVLibVipRead(c, device, fifo, address, 1, &value)
                              : AVLibVipWrite(c, device, fifo, address, 1, value);
        // Leaving before the store keeps the caller's byte as it was when its read failed.
        if (status != 1) break;
        if (r->type == 3) bytes[done] = static_cast<uint8_t>(value);
    }
    if (status == kVipTimedOut) Recover(c);
    ReleaseBus(c);
    r->status = status;
    // Reports the bytes that got through, without the one that failed: a failure at index 5 of 8
    // returns 5.
    r->byteCount = done;
    return status == 1 ? kOk : kBusResult;
}

// Free entries are skipped so that an id left or reset in them can't match. Finished and cancelled
// ones still match, which lets StreamStatus and StopStream collect them.
AvVipStream* StreamById(AVLibContext* c, uint32_t id) {
    for (auto& device : Vip(c).streams)
        for (AvVipStream& s : device)
            if (s.state != kAvVipStreamFree && s.transferId == id) return &s;
    return nullptr;
}

// A freed entry keeps its copy buffer: the buffers belong to the entry, not to the stream.
// A freed entry keeps its context too: a late call from the DMA engine
// still finds the library through it.
void FreeStream(AvVipStream* s) {
    AVLibContext* c = s->context;
    uint8_t* copy = s->copyBuffer;
    *s = AvVipStream{};
    s->context = c;
    s->copyBuffer = copy;
}

// Moves an entry from one state to another; false when it was elsewhere
// (the completion and a stop race for a running stream: one of them wins).
bool Move(AvVipStream* s, uint32_t from, uint32_t to) {
    // The exchange is the strong form, so false means that the state really differed. On failure
    // it overwrites the local copy of the expected state, not anything of the caller's.
    return __atomic_compare_exchange_n(&s->state, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The DMA engine hands the table to the chip: arm the channel's count.
void StreamStarted(void* user, uint32_t* id) {
    auto* s = static_cast<AvVipStream*>(user);
    AVLibContext* c = s->context;
    // Recorded here because the completion finds its entry by id and may arrive before the submit
    // call has returned that id.
    s->transferId = *id;
    // An entry that is neither reserved nor running has ended already and must not arm a channel.
    if (s->state != kAvVipStreamReserved && s->state != kAvVipStreamRunning) return;
    WaitBus(c);
    Wr(c, kChannelCount + 4 * s->channel, s->byteCount);
    s->state = kAvVipStreamRunning;
}

void StreamCompleted(void* user, uint32_t* id) {
    // The entry is looked up again by id instead of taken from the pointer: it may have been freed
    // and given to another stream since.
    AVLibContext* c = static_cast<AvVipStream*>(user)->context;
    AvVipStream* s = c ? StreamById(c, *id) : nullptr;
    if (!s) return;
    if (Move(s, kAvVipStreamRunning, kAvVipStreamDone)) {
        // The side that wins the move out of the running state drops the channel count, so it goes
        // down once even when a stop comes at the same moment.
        __atomic_fetch_sub(&Vip(c).channelUse[s->channel], 1u, __ATOMIC_ACQ_REL);
    } else if (!Move(s, kAvVipStreamReserved, kAvVipStreamDone)) {
        return;  // stopped meanwhile: the stop reports it
    }
    // Without a routine the entry stays in the done state until StreamStatus or StopStream reports
    // it and frees it.
    if (!s->routine) return;
    // Copied and freed before the call, so the routine may start a new stream and find this entry
    // available.
    const AvVipStream done = *s;
    FreeStream(s);
    // Reason 1 tells the client that the stream ran to its end; StopStream passes 2.
    done.routine(done.transferId, done.routineContext, 1, done.byteCount);
}

// A channel already programmed with this code is preferred even when it is in use, so streams for
// the same port and direction share it. Otherwise the first channel without streams is taken, and
// -1 means there is none.
int ChannelFor(AVLibContext* c, uint32_t code) {
    for (uint32_t k = 0; k < kAvVipChannels; ++k)
        if (Rd(c, kChannelCode + 4 * k) == code) return static_cast<int>(k);
    for (uint32_t k = 0; k < kAvVipChannels; ++k)
        if (Vip(c).channelUse[k] == 0) return static_cast<int>(k);
    return -1;
}

// The idle state is the inverse of bit 24 + k, so channel 2 is idle when bit 26 is clear.
bool ChannelIdle(AVLibContext* c, uint32_t k) { return !(Rd(c, kFifoStatus) & (1u << (24 + k))); }

// Hands the stream to the DMA engine on channel k.
bool SubmitStream(AVLibContext* c, AvVipStream* s, uint32_t code, uint32_t* id) {
    uint32_t capability = 0, kinds = 0;
    // The engine must offer FIFO transfers and all four write kinds, even for a read stream or one
    // that uses another channel.
    if (!Links(c).capabilities(c, &capability, &kinds) || !(capability & kFifoCapability) ||
        (kinds & kFifoWriteKinds) != kFifoWriteKinds)
        return false;
    const uint32_t k = s->channel;
    if (Rd(c, kChannelCode + 4 * k) != code) Wr(c, kChannelCode + 4 * k, code);
    AvVipDmaSubmit request{};
    // The channel selects the kind: a write on channel 2 gives 2048 << 2 = 0x2000, a read on
    // channel 1 gives 128 << 1 = 0x100.
    request.kind = (s->type == 5 ? kFifoReadKind : kFifoWriteKind) << k;
    request.flags = s->dmaExtra | kStreamFlags;
    request.mdl = s->mdl;
    request.byteCount = s->byteCount;
    request.start = &StreamStarted;
    request.complete = &StreamCompleted;
    // Both callbacks get the entry itself. It lives in the context's state, so the pointer
    // outlasts the stream.
    request.user = s;
    // Write streams with a copy buffer send from the buffer: the caller's
    // pages need not stay where the engine reads them.
    if (s->type == 6 && c->options.useAgpMemcpyForSpdif && s->copyBuffer) {
        const void* from = MmGetMdlVirtualAddress(static_cast<PMDL>(s->mdl));
        // The copy would run into the next entry's buffer if the stream were longer than one
        // buffer.
        if (!from || s->byteCount > kAvVipCopyBufferBytes) return false;
        std::memcpy(s->copyBuffer, from, s->byteCount);
        request.source = s->copyBuffer;
        // The request names one source: with the copy buffer set, the caller's MDL must not go
        // along.
        request.mdl = nullptr;
    }
    s->dmaKind = request.kind;
    // The callbacks can run inside this call, so everything they read from the entry must be
    // filled in before it. On false the caller undoes the reservation.
    if (!Links(c).submit(c, request, id)) return false;
    // The start routine records the id too; a stream that already
    // completed and freed its entry must not get it back.
    if (s->state != kAvVipStreamFree) s->transferId = *id;
    return true;
}

// Reserves an entry and a channel, submits the stream and, if asked, waits for the channel to go
// idle. The checks inside sit after the bus is taken, so they set status and result and fall
// through to the one release at the end.
uint32_t StartStream(AVLibContext* c, AVLibVipRequest* r, uint32_t device) {
    AvVipState& v = Vip(c);
    const bool read = r->type == 5;
    if (ModeChangeSaved(c) && !(c->featureFlags & kAvReduced)) Wr(c, kCaptureControl, 0);
    if (!TakeBus(c)) return Refuse(r, kVipBusBusy, kBusResult);
    uint32_t result = kBusResult;
    AvVipStream* s = nullptr;
    for (AvVipStream& e : v.streams[device])
        if (!s && e.state == kAvVipStreamFree) s = &e;
    if (!(r->flags & kVipFifoPort)) {
        r->status = kVipBadRequest;
        result = kInvalidParameter;
    } else if (!s) {
        r->status = kVipNoResource;
    } else {
        // The channel code joins port, direction and device: port 2 on device 1 gives 2 + 0x10 +
        // 0x40 = 0x52 for a write and 0x72 for a read.
        const uint32_t code = r->address | (read ? 0x30 : 0x10) | device << 6;
        // -1 means no channel. The entry is still filled, with channel 0 as a filler, but it is
        // neither counted nor submitted and is freed below.
        const int k = ChannelFor(c, code);
        *s = AvVipStream{c, r->type, r->address, r->data, r->byteCount, r->timeout, r->routine, r->context,
                         kAvVipStreamReserved, 0, k < 0 ? 0 : static_cast<uint32_t>(k),
                         r->status == kVipStreamNoCompletionMark ? kStreamHoldStart : 0, s->copyBuffer, 0};
        uint32_t id = 0;
        // Counted before the submit: the completion may come before it returns.
        if (k >= 0) __atomic_fetch_add(&v.channelUse[k], 1u, __ATOMIC_ACQ_REL);
        if (k >= 0 && SubmitStream(c, s, code, &id)) {
            r->transferId = id;
            // Status 3 is the running state, the same value StreamStatus gives; the wait below
            // turns it into 1 once the channel is idle.
            r->status = 3;
            result = kOk;
            if (r->flags & kVipWaitForStream) {
                for (uint32_t waited = 0;; waited += 1000) {
                    if (ChannelIdle(c, k)) {
                        r->status = 1;
                        break;
                    }
                    // The wait counts microseconds and the timeout is divided by 10, so it is in
                    // units of 100 ns: 50000 allows 5 ms. Running out of time is no failure: the
                    // result stays kOk with status 3, and the stream goes on.
                    if (waited >= r->timeout / 10) break;
                    Stall(c, 1000);
                }
            }
        } else {
            // Undoes the count made before the submit; left in place, it would keep the channel
            // from ever looking free.
            if (k >= 0) __atomic_fetch_sub(&v.channelUse[k], 1u, __ATOMIC_ACQ_REL);
            FreeStream(s);
            r->status = kVipNoResource;
        }
    }
    ReleaseBus(c);
    return result;
}

}  // namespace

namespace {

uint32_t Notification(AVLibContext* c, AVLibVipRequest* r, AvVipTransportSlot* slot) {
    AvVipState& v = Vip(c);
    // Counted before this slot changes, so the number covers the routines held so far and not the
    // one in this request.
    uint32_t holders = 0;
    for (const AvVipTransportSlot& s : v.transport) holders += s.routine ? 1 : 0;
    uint32_t result = kInvalidParameter;
    if (r->routine && holders == 0) {
        // The first notification client puts the library on the VIP
        // interrupt source; the clients are told through their slots.
        const bool ok = Links(c).registerClient(c, kNotifySource, &v.notifyHandle);
        r->status = ok ? 0 : kVipNotCapable;
        result = ok ? kOk : kUnsuccessful;
    } else if (!r->routine && holders == 1 && slot->routine) {
        // The interrupt source is given back when the last routine goes, which is when one is held
        // and this slot holds it.
        const bool ok = Links(c).unregisterClient(c, kNotifySource, v.notifyHandle);
        // Cleared only on success; after a failure the handle is still needed to unregister.
        if (ok) v.notifyHandle = 0;
        r->status = ok ? 0 : kVipNotCapable;
        result = ok ? kOk : kUnsuccessful;
    }
    slot->routine = r->routine;
    slot->routineContext = r->routine ? r->context : nullptr;
    return result;
}

uint32_t StopStream(AVLibContext* c, AVLibVipRequest* r) {
    AvVipStream* s = StreamById(c, r->transferId);
    r->status = kVipBadRequest;
    if (!s) return kInvalidParameter;
    // The entry is freed further down, before the client's routine is called, so the id, routine
    // and context are kept here.
    const AvVipStream stream = *s;
    uint32_t moved = 0;
    // Winning this move shuts out the completion, so the channel count and the entry are this
    // path's to settle.
    if (Move(s, kAvVipStreamRunning, kAvVipStreamCancelled)) {
        __atomic_fetch_sub(&Vip(c).channelUse[s->channel], 1u, __ATOMIC_ACQ_REL);
        uint32_t dmaState = 0;
        if (Links(c).state(c, s->transferId, &dmaState)) {
            // The chip counts down. With 4096 bytes and 1024 remaining, 3072 have moved; a
            // remainder above the stream's length can't belong to it and counts as nothing moved.
            const uint32_t remaining = Rd(c, kChannelRemaining + 4 * s->channel) & kChannelCountMask;
            moved = remaining > s->byteCount ? 0 : s->byteCount - remaining;
            Links(c).cancel(c, s->transferId);
            r->status = 0;
            // A request still queued in the DMA engine has put nothing into the FIFO, so there is
            // nothing to flush.
            if (dmaState != kRequestQueued) {
                // The timeout field is reused as output here: 1 when the channel was already idle,
                // otherwise 0.
                r->timeout = ChannelIdle(c, s->channel) ? 1 : 0;
                // The flush bit is 8 shifted by the channel, 0x10 for channel 1. It is set and
                // then cleared, so the FIFO is not held in flush.
                Wr(c, kFifoFlush, 8u << s->channel);
                Wr(c, kFifoFlush, 0);
                // If this leads to StreamCompleted, both moves there fail on a cancelled entry and
                // it returns without calling the client.
                Links(c).complete(c, s->transferId);
            }
        }
        FreeStream(s);
    } else if (Move(s, kAvVipStreamReserved, kAvVipStreamCancelled)) {
        r->status = 0;
    } else if (s->state == kAvVipStreamDone) {
        // The stream finished before the stop and nobody had collected it, so its whole length
        // counts as moved.
        moved = s->byteCount;
        r->status = 0;
        FreeStream(s);
    }
    r->byteCount = moved;
    if (r->status == 0 && (r->flags & kVipCallOnStop) && stream.routine)
        stream.routine(stream.transferId, stream.routineContext, 2, moved);
    return kInvalidParameter;
}

// Reporting a finished or cancelled stream also frees its entry, so a second query with the same
// id is refused as a bad request. A running stream reports 0 bytes, not its progress.
uint32_t StreamStatus(AVLibContext* c, AVLibVipRequest* r) {
    AvVipStream* s = StreamById(c, r->transferId);
    if (!s) return Refuse(r, kVipBadRequest, kInvalidParameter);
    switch (s->state) {
    case kAvVipStreamDone:
        r->status = 1;
        r->byteCount = s->byteCount;
        FreeStream(s);
        break;
    case kAvVipStreamCancelled:
        r->status = 2;
        r->byteCount = s->byteCount;
        FreeStream(s);
        break;
    case kAvVipStreamRunning:
        r->status = 3;
        r->byteCount = 0;
        break;
    default: r->byteCount = s->byteCount; break;
    }
    return kOk;
}

}  // namespace

// Entry point for work on an open transport handle: 3 and 4 read and write directly, 5 and 6 start
// read and write streams, 7 sets the notification routine, 8 stops a stream and 9 queries one.
uint32_t AVLibVipTransport(AVLibContext* c, AVLibVipRequest* r) {
    if (!c || !r) return kInvalidParameter;
    if (!VipOn(c)) return Refuse(r, kVipAbsent, kInvalidParameter);
    AvVipState& v = Vip(c);
    // During a mode change the chip may not answer at all; the mirror of
    // its configuration space tells.
    const bool quiet = c->options.noVipDuringModeChange && ModeChangeSaved(c) &&
                       (Rd(c, kConfigMirror) & 0xFFFF) != kVendorMirror;
    if (r->handle == 0 || quiet) return Refuse(r, kVipBadRequest, kInvalidParameter);
    AvVipTransportSlot* slot = TransportSlot(c, r->handle);
    if (!slot) return Refuse(r, kVipAbsent, kInvalidParameter);
    bool channelsIdle = true;
    for (uint32_t use : v.channelUse) channelsIdle = channelsIdle && use == 0;
    // The host registers are refreshed only when no access holds the bus and no channel is counted
    // as in use, so a transfer under way does not have its divider rewritten.
    if (!(__atomic_load_n(&v.busy, __ATOMIC_ACQUIRE) & 1) && channelsIdle) ProgramHost(c);
    const uint32_t device = slot->device;
    switch (r->type) {
    case 3:
    case 4:
        if ((r->flags & kVipFifoPort) && r->address > 16) return Refuse(r, kVipBadRequest, kInvalidParameter);
        return (r->flags & kVipBlock) ? BlockAccess(c, r, device) : SingleAccess(c, r, device);
    case 5:
    case 6: {
        // A read stream needs capability bits 0 and 1, a write stream only bit 0. The value 0x13
        // set at start has both.
        const uint32_t needs = r->type == 5 ? 0x3 : 0x1;
        if ((v.capability & needs) != needs) return Refuse(r, kVipNotCapable, kInvalidParameter);
        // The channel's byte-count register holds 20 bits: a longer stream
        // would end early with its tail never moved.
        if ((r->flags & (kVipRegister | kVipNoStream)) || r->address > 16 || !r->data || !r->byteCount ||
            r->byteCount > kChannelCountMask || MmGetMdlByteCount(static_cast<PMDL>(r->data)) < r->byteCount)
            return Refuse(r, kVipBadRequest, kInvalidParameter);
        return StartStream(c, r, device);
    }
    case 7: return Notification(c, r, slot);
    case 8:
    case 9:
        if (!(v.capability & 0x3)) return Refuse(r, kVipNotCapable, kInvalidParameter);
        return r->type == 8 ? StopStream(c, r) : StreamStatus(c, r);
    default: return kInvalidParameter;
    }
}

// Operation 0 finds a device by identity, 1 opens an access handle and 2 closes one. Status 0 is
// success, 1 no such device or handle, 2 no free slot; the initial 3 remains for an unknown
// operation.
uint32_t AVLibVipOpen(AVLibContext* c, AVLibVipAccessRequest* r) {
    if (!c || !r) return kInvalidParameter;
    r->status = 3;
    if (!VipOn(c)) {
        r->status = 1;
        return kInvalidParameter;
    }
    AvVipState& v = Vip(c);
    switch (r->operation) {
    case 0:
        // With two devices of the same identity, the lower index is reported.
        for (uint32_t i = 0; i < kAvVipDevices; ++i) {
            if (!Matches(c, i, r->identity)) continue;
            r->config = v.devices[i].configHigh;
            r->deviceIndex = i;
            r->status = 0;
            return kOk;
        }
        break;
    case 1: {
        if (!Matches(c, r->deviceIndex, r->identity)) break;
        AvVipAccessSlot* slot = nullptr;
        for (AvVipAccessSlot& s : v.access)
            if (!slot && s.handle == 0) slot = &s;
        if (!slot) {
            r->status = 2;
            return kBusResult;
        }
        r->handle = NextHandle(r->handle);
        r->cleared = 0;
        *slot = AvVipAccessSlot{r->handle, r->deviceIndex};
        r->status = 0;
        return kOk;
    }
    case 2:
        for (AvVipAccessSlot& s : v.access) {
            // Free slots hold handle 0, so without the zero test a request with no handle could
            // match one of them.
            if (r->handle == 0 || s.handle != r->handle || !Matches(c, s.device, r->identity)) continue;
            s = AvVipAccessSlot{};
            r->status = 0;
            return kOk;
        }
        break;
    default: return kInvalidParameter;
    }
    r->status = 1;
    return kNoSuchDevice;
}

namespace {
// The exchange returns the old value, so just one of several callers sees 0 and becomes the owner.
// Unlike the busy flag, which covers a single request, ownership lasts across calls.
bool TakeOwnership(AvVipState& v) { return __atomic_exchange_n(&v.ownership, 1u, __ATOMIC_ACQ_REL) == 0; }
void ReleaseOwnership(AvVipState& v) { __atomic_exchange_n(&v.ownership, 0u, __ATOMIC_ACQ_REL); }
bool Owned(const AvVipState& v) { return __atomic_load_n(&v.ownership, __ATOMIC_ACQUIRE) != 0; }
}  // namespace

// Passes the bus between access clients through busState. Command 3 takes it in state 0 or 3 and
// sets 1; from there 4 leaves 3 and 5 leaves 2, both giving up ownership. Commands 7 and 8 take
// and release it within state 2, 6 resets to 0, and 9 reports ownership. A known command returns
// kOk even when refused, so callers must read the status.
uint32_t AVLibVipLock(AVLibContext* c, AVLibVipLockRequest* r) {
    if (!c || !r) return kInvalidParameter;
    r->status = 3;
    if (r->handle == 0) return kInvalidParameter;
    if (!VipOn(c)) {
        r->status = 1;
        return kInvalidParameter;
    }
    AvVipState& v = Vip(c);
    bool known = false;
    for (const AvVipAccessSlot& s : v.access) known = known || s.handle == r->handle;
    if (!known) {
        r->status = 1;
        return kInvalidParameter;
    }
    r->stateBefore = v.busState;
    // The owner field is not cleared on release, so it counts only while the ownership flag is
    // set.
    const bool mine = Owned(v) && v.owner == r->handle;
    switch (r->command) {
    case 3:
    case 7: {
        if (!TakeOwnership(v)) {
            r->status = 5;
            break;
        }
        // Tested after ownership is taken, since another owner could change the state before that.
        const bool allowed = r->command == 3 ? (v.busState == 0 || v.busState == 3) : v.busState == 2;
        if (!allowed) {
            ReleaseOwnership(v);
            r->status = 5;
            break;
        }
        v.owner = r->handle;
        if (r->command == 3) v.busState = 1;
        r->status = 0;
        break;
    }
    case 4:
    case 5:
        if (!mine || v.busState != 1) {
            r->status = 3;
            break;
        }
        // The new state is stored before the release, so the next client to take ownership sees
        // it.
        v.busState = r->command == 4 ? 3 : 2;
        ReleaseOwnership(v);
        r->status = 0;
        break;
    case 6:
        // A reset is refused while anyone owns the bus, the caller included.
        if (Owned(v)) {
            r->status = 3;
            break;
        }
        v.busState = 0;
        r->status = 0;
        break;
    case 8:
        if (!mine || v.busState != 2) {
            r->status = 3;
            break;
        }
        ReleaseOwnership(v);
        r->status = 0;
        break;
    case 9:
        r->ownership = __atomic_load_n(&v.ownership, __ATOMIC_ACQUIRE);
        r->status = 0;
        break;
    default: r->status = 3; return kInvalidParameter;
    }
    return kOk;
}

// ---- the DMA engine and the interrupt sources ----
namespace {

bool DmaCapabilities(AVLibContext* c, uint32_t* capability, uint32_t* kinds) {
    avlib::DmaRequest q{};
    // Success needs both the returned status and the one inside the request. The outputs are
    // written only then, so callers must not read them after false.
    q.operation = avlib::kDmaCapabilities;
    if (AVLibDmaRequest(c, &q) != avlib::kStatusSuccess || q.status != avlib::kDmaDone) return false;
    *capability = q.flags;
    *kinds = q.kind;
    return true;
}

bool DmaSubmit(AVLibContext* c, const AvVipDmaSubmit& r, uint32_t* id) {
    avlib::DmaRequest q{};
    q.operation = avlib::kDmaSubmit;
    q.flags = r.flags;
    q.kind = r.kind;
    q.start = r.start;
    q.completion = r.complete;
    q.userContext = r.user;
    q.source = reinterpret_cast<uintptr_t>(r.source);
    q.mdl = r.mdl;
    q.byteCount = r.byteCount;
    if (AVLibDmaRequest(c, &q) != avlib::kStatusSuccess || q.status != avlib::kDmaDone) return false;
    *id = q.requestId;
    return true;
}

bool DmaState(AVLibContext* c, uint32_t id, uint32_t* state) {
    avlib::DmaRequest q{};
    q.operation = avlib::kDmaState;
    q.requestId = id;
    if (AVLibDmaRequest(c, &q) != avlib::kStatusSuccess || q.status != avlib::kDmaDone) return false;
    *state = q.flags;
    return true;
}

// The outcome is dropped, because StopStream carries on with its cleanup either way.
void DmaCancel(AVLibContext* c, uint32_t id) {
    avlib::DmaRequest q{};
    q.operation = avlib::kDmaCancel;
    q.requestId = id;
    AVLibDmaRequest(c, &q);
}

void DmaComplete(AVLibContext* c, uint32_t id) { AVLibDmaComplete(c, id); }

// The notification client's routine: the transport clients learn of VIP
// interrupts through their own slots, not through this client.
void IgnoreInterrupt(void*, AVLibInterruptInfo*) {}

// The context is the client's user data, and the handle is stored only on success;
// UnregisterClient needs it again together with the same source.
bool RegisterClient(AVLibContext* c, uint32_t source, uint32_t* handle) {
    AVLibInterruptRequest q{};
    q.operation = 1;
    q.sourceId = source;
    q.kind = 1;
    q.callback = &IgnoreInterrupt;
    q.userContext = c;
    if (static_cast<uint32_t>(AVLibRequestInterrupt(c, &q)) != avlib::kStatusSuccess || q.status != 0) return false;
    *handle = q.handle;
    return true;
}

bool UnregisterClient(AVLibContext* c, uint32_t source, uint32_t handle) {
    AVLibInterruptRequest q{};
    q.operation = 2;
    q.sourceId = source;
    q.handle = handle;
    return static_cast<uint32_t>(AVLibRequestInterrupt(c, &q)) == avlib::kStatusSuccess && q.status == 0;
}

}  // namespace

// Makes the same hardware test as VipOn but needs no started engine and sets no flag, so asking
// has no lasting effect.
bool AvVipPresent(const AVLibContext* c) {
    return VideoInputBusKind(c) == kVipBoard && (AvReadRegister(c, kPresence) & kPresenceBit) != 0;
}

// Initialised by position, so the entries must stay in the order of the fields in AvVipLinks.
const AvVipLinks kAvVipLinks = {&DmaCapabilities, &DmaSubmit,      &DmaState,        &DmaCancel,
                                &DmaComplete,     &RegisterClient, &UnregisterClient};
