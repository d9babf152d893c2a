// The core's side of BIL: filling the record, calling the entry points and
// taking the results back into the extension.
#include <cstring>

#include "miniport/core/bil_glue.h"
#include "miniport/core/options.h"
#include "miniport/core/services.h"

namespace hlxqm {

namespace {

// Goes byte by byte through the port call instead of a plain copy, because the source is device
// memory.
void readRegisterBuffer(volatile UCHAR* address, UCHAR* buffer, ULONG count) {
    for (ULONG i = 0; i < count; ++i) buffer[i] = VideoPortReadRegisterUchar(address + i);
}
void moveMemory(void* d, const void* s, ULONG n) { std::memmove(d, s, n); }

// The record keeps a pointer to this table, so it must outlive each call; static storage ensures
// that.
const BilPortServices kPort = {&VideoPortReadRegisterUlong, &VideoPortWriteRegisterUlong, &VideoPortStallExecution,
                               &readRegisterBuffer, &moveMemory};

// The callback receives no host pointer, so the extension argument is null. The count goes through
// a local because ULONG and uint32_t are distinct types, and because the caller may pass no count.
ULONG readBus(ULONG bus, ULONG slot, ULONG offset, void* buffer, ULONG length, ULONG* count) {
    uint32_t n = 0;
    ULONG r = ReadBusConfig(nullptr, bus, slot, offset, buffer, length, &n);
    if (count) *count = n;
    return r;
}
ULONG writeBus(ULONG bus, ULONG slot, ULONG offset, void* buffer, ULONG length, ULONG* count) {
    uint32_t n = 0;
    ULONG r = WriteBusConfig(nullptr, bus, slot, offset, buffer, length, &n);
    if (count) *count = n;
    return r;
}
// The host pointer must be the extension, which setupRecord stores in HostContext; the cast relies
// on that.
ULONG readOwn(void* host, void* buffer, ULONG offset, ULONG length, ULONG* count) {
    uint32_t n = 0;
    ULONG r = ReadOwnConfig(static_cast<HwDeviceExtension*>(host), buffer, offset, length, &n);
    if (count) *count = n;
    return r;
}
ULONG writeOwn(void* host, void* buffer, ULONG offset, ULONG length, ULONG* count) {
    uint32_t n = 0;
    ULONG r = WriteOwnConfig(static_cast<HwDeviceExtension*>(host), buffer, offset, length, &n);
    if (count) *count = n;
    return r;
}

// BilSetupRecord: what BIL needs to know of the adapter. Only the in-fields
// are written: the bridge scan's results stay for BIL's later steps.
void setupRecord(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    BilRecord& r = e->bil;
    r.RecordSize = BIL_RECORD_SIZE;
    r.HostContext = e;
    r.Name = "hlxqm";
    r.ReadBusConfig = &readBus;
    r.WriteBusConfig = &writeBus;
    r.ReadOwnConfig = &readOwn;
    r.WriteOwnConfig = &writeOwn;
    r.Port = &kPort;
    r.DeviceId = f.deviceId;
    r.ChipFamily = f.chipFamily;
    r.Revision = f.revision;
    r.Stepping = f.stepping;
    r.RegisterBase = reinterpret_cast<volatile ULONG*>(f.regsMapped);
    r.SecondRegisterBase = reinterpret_cast<volatile ULONG*>(f.regs2Mapped);
    r.RomBase = f.romImage;
    r.RomSize = f.romImage ? f.romLength : 0;
    r.RomHeaderOffset = f.biosTable;
    // The record's field takes the start as a ULONG; BilInitializeAsicFor passes the start
    // separately as a 64-bit value.
    r.FrameBufferStart = static_cast<ULONG>(f.frameBuffer.start);
    // BIL caps the size it finds at the aperture: left at 0 it would report no memory.
    r.ApertureSize = f.frameBuffer.length;
    // The flag is only added here. It goes away when ScanBridges resets the whole record.
    if (f.legacyDecode) r.BilAdapterFlags |= BIL_ADAPTER_LEGACY;
}

// The options BIL reads as control bits, key first.
struct ControlOption {
    FeatureBit option;
    ULONG control;
};
// A set option sets its control bit. DisableTinker follows the same rule, although its bit turns
// something on where its neighbours turn something off.
constexpr ControlOption kControlOptions[] = {
    {ff::DisableXRegisterInit, BIL_CTL_NO_XREG_INIT},       {ff::DisableMemInit, BIL_CTL_NO_MEM_INIT},
    {ff::DisableFullAdapterInit, BIL_CTL_NO_FULL_INIT},     {ff::DisableMultiAdapter, BIL_CTL_NO_MULTI_ADAPTER},
    {ff::DisablePllInit, BIL_CTL_NO_PLL_INIT},              {ff::DisableAdapterInitSkip, BIL_CTL_NO_INIT_SKIP},
    {ff::DisableTinker, BIL_CTL_CLOCK_OVERRIDE},            {ff::DisableSClkHalfSpeed, BIL_CTL_NO_SCLK_HALF},
    {ff::DisableChipsetFixs, BIL_CTL_NO_CHIPSET_FIXES},     {ff::DisableAGPFW, BIL_CTL_NO_AGP_FAST_WRITE},
    {ff::DisableALIFix, BIL_CTL_NO_ALI_FIX},                {ff::DisableProgPCILatency, BIL_CTL_NO_PCI_LATENCY},
    {ff::DisableRXConfig, BIL_CTL_NO_RX_CONFIG},
};

// The options and memory-configuration bits BIL reads from the record.
void fillOptions(HwDeviceExtension* e) {
    BilRecord& r = e->bil;
    // Each bit is set or cleared to match its option, so a later call follows options changed
    // since. Control bits outside the table, such as BIL_CTL_NO_DUAL_VIEW, keep their value.
    for (const auto& o : kControlOptions) {
        if (Has(e, o.option)) r.BilControlFlags |= o.control;
        else r.BilControlFlags &= ~o.control;
    }
    // The default of 0 means that the timer register is not written.
    r.MemLatencyTimer = ReadDwordOption(e, u"MemInitLatencyTimer", 0);
    r.BilOptionBits |= e->f.memoryConfigFlags;
}

}  // namespace

// Starts the record from scratch, runs the bridge scan and copies its findings into the extension.
// It has to come before BilSetupAndRead and BilFillRecord, which do not reset the record and so
// keep what was found here.
void ScanBridges(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    e->bil = BilRecord{};
    setupRecord(e);
    // The bridge workarounds already answer to DisableChipsetFixs and DisableALIFix.
    fillOptions(e);
    BilRecord& r = e->bil;
    BilFindBridges(&r);
    // PCI numbers are stored low byte first: header bytes 0x86 and 0x80 give 0x8086.
    f.hostBridgeVendor = static_cast<uint16_t>(r.HostBridgeHeader[0] | r.HostBridgeHeader[1] << 8);
    f.hostBridgeDevice = static_cast<uint16_t>(r.HostBridgeHeader[2] | r.HostBridgeHeader[3] << 8);
    f.agpBridgeVendor = static_cast<uint16_t>(r.AgpBridgeHeader[0] | r.AgpBridgeHeader[1] << 8);
    f.agpBridgeDevice = static_cast<uint16_t>(r.AgpBridgeHeader[2] | r.AgpBridgeHeader[3] << 8);
    if (BilCheckHostBridge(&r) != 0) Set(e, ff::DisableDMA);
    // The scan may change this bit, so it is copied back to the option in both directions.
    // Otherwise the next fillOptions would overwrite it from the old option, and ConfigureAgpRate
    // would act on that too.
    if (r.BilControlFlags & BIL_CTL_NO_AGP_FAST_WRITE) Set(e, ff::DisableAGPFW);
    else Clear(e, ff::DisableAGPFW);
    // Kept in the extension as well, because fillOptions merges memoryConfigFlags into the record
    // again.
    if (r.BilOptionBits & 0x200) f.memoryConfigFlags |= 0x200;
    if (r.BilBridgeFlags == 2) f.adapterFlags |= af::kBridgeFlags2;
}

bool BilSetupAndRead(HwDeviceExtension* e) {
    setupRecord(e);
    BilRecord& r = e->bil;
    // Cleared before the first step that can fail, so it ends up true only when both BIL calls
    // succeeded.
    e->bilReady = false;
    if (BilInitialize(&r) != BIL_OK) return false;
    if (BilReadBiosInfo(&r, e->f.biosTable) != BIL_OK) return false;
    FixedPart& f = e->f;
    f.memoryType = r.MemoryTypeId;
    f.memoryWord2 = r.BiosWord;
    // The extension keeps the clocks in 16 bits, so only the low half of each word is taken.
    f.memoryClock = static_cast<uint16_t>(r.ClockWord0);
    f.engineClock = static_cast<uint16_t>(r.ClockWord1);
    f.clockWord2 = r.ClockWord2;
    f.clockWord3 = r.ClockWord3;
    if (r.BilControlFlags & BIL_CTL_NO_DUAL_VIEW) Set(e, ff::DisableDualView);
    e->bilReady = true;
    return true;
}

uint32_t BilFillRecord(HwDeviceExtension* e) {
    BilRecord& r = e->bil;
    // setupRecord stores the size, so a mismatch means the record was never set up. That case
    // returns BIL_BAD_RECORD; success is 0.
    if (r.RecordSize != BIL_RECORD_SIZE) return BIL_BAD_RECORD;
    fillOptions(e);
    return 0;
}

// Set 0 means the first register window with the first frame buffer; any other value selects the
// second pair. An unmapped window fails before BIL is called. The start is passed by the address
// of a local, valid only during the call.
uint32_t BilInitializeAsicFor(HwDeviceExtension* e, int set) {
    FixedPart& f = e->f;
    volatile ULONG* base = reinterpret_cast<volatile ULONG*>(set == 0 ? f.regsMapped : f.regs2Mapped);
    if (base == nullptr) return BIL_FAILED;
    ULONGLONG start = set == 0 ? f.frameBuffer.start : f.frameBuffer2.start;
    return BilInitializeAsic(&e->bil, base, &start);
}

uint32_t BilPowerUpFor(HwDeviceExtension* e) { return BilPowerUp(&e->bil); }

void TakeBilResults(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    const BilRecord& r = e->bil;
    // A chip BIL did not have to size (already posted) reports its size in register 62.
    f.memorySize = r.MemorySize ? r.MemorySize : ReadReg(e, 62);
    // BilSetupAndRead stored these clocks before the chip was initialised; they are taken again so
    // that the extension holds the record's current values.
    f.memoryClock = static_cast<uint16_t>(r.ClockWord0);
    f.engineClock = static_cast<uint16_t>(r.ClockWord1);
    // The option table may be absent, so it is tested first. The link rate is the one
    // ProgramAgpBridge recorded; with option 35 at 4 and a rate of 1x, bit 0 of the bus state is
    // cleared.
    if (f.rqmOptions && f.rqmOptions[35].value == 4 && f.agpRate == 1) f.busCaps.state &= ~1u;
}

}  // namespace hlxqm
