// The bus-0 bridge scan and the host-bridge workarounds.
#include <cstring>

#include "miniport/bil/access.h"

namespace {

// Finds the host and AGP bridges on the PCI bus, then adapts the record and the bridge's
// configuration space to the chipset found. BilFindBridges must run first: it fills the slots and
// headers from which BilCheckHostBridge builds an id to look up in kBridgeFixes. The matching
// handler may edit a bridge dword, lower the AGP rate limit or leave flags that power.cpp reads
// later. An id packs like configuration dword 0, so vendor 0x8086 with device 0x1A30 gives
// 0x1A308086.
constexpr ULONG Id(USHORT vendor, USHORT device) { return (ULONG(device) << 16) | vendor; }

USHORT Vendor(const UCHAR* h) { return static_cast<USHORT>(h[0] | (h[1] << 8)); }
USHORT Device(const UCHAR* h) { return static_cast<USHORT>(h[2] | (h[3] << 8)); }

// Host bridges that run AGP fast writes reliably; the last two are our own.
constexpr ULONG kFastWriteBridges[] = {
    Id(0x8086, 0x1A21), Id(0x8086, 0x1A30), Id(0x8086, 0x2530), Id(0x8086, 0x2531),
    Id(0x8086, 0x2550), Id(0x8086, 0x255D), Id(0x1C4E, 0x7A10), Id(0x1C4E, 0x7A11),
};

// Read-modify-write of one host-bridge configuration dword.
ULONG UpdateHostDword(BilRecord* r, ULONG offset, ULONG clear, ULONG set) {
    ULONG v = 0;
    if (BilReadHostConfig(r, r->HostBridgeSlot, offset, 4, &v) != BIL_OK) return BIL_FAILED;
    v = (v & ~clear) | set;
    return BilWriteHostConfig(r, r->HostBridgeSlot, offset, 4, &v);
}

ULONG Tweak(BilRecord* r) {
    if (r->BoardKind == 2) r->BilOptionBits |= 0x200;
    return UpdateHostDword(r, 0xAC, 0, 1u << 6);
}

// The limit can be lowered but not raised: a record already at 1 stays at 1 when a fix asks for 2.
void LimitAgpRate(BilRecord* r, ULONG limit) {
    if (r->AgpRateLimit > limit) r->AgpRateLimit = limit;
}

// Each row answers 0, 1 (stop: transfer failed or DMA must go), or kSkipAgpStep.
constexpr ULONG kSkipAgpStep = 2;
using BridgeFix = ULONG (*)(BilRecord* r, ULONG revision);

ULONG Via0305(BilRecord* r, ULONG) {
    // When this flag is set, saveBusState in power.cpp copies the bridge's configuration space and
    // BilPowerUpSequence writes it back.
    r->BilStateFlags |= BIL_STATE_BRIDGE_FIX;
    return Tweak(r);
}
ULONG Via0391(BilRecord* r, ULONG rev) {
    if (rev <= 1) LimitAgpRate(r, 2);
    return Tweak(r);
}
ULONG BoardKind2Only(BilRecord* r, ULONG) {
    if (r->BoardKind == 2) r->BilOptionBits |= 0x200;
    return BIL_OK;
}
// Revisions below 192 are forced to rate 1. From 192 to 196 the rate is capped at 2 unless bit 0
// of dword 0xAC is set, and from 197 up that bit no longer matters.
ULONG Via0691(BilRecord* r, ULONG rev) {
    if (rev < 192) {
        r->AgpRateLimit = 1;
        return Tweak(r);
    }
    ULONG v = 0;
    if (BilReadHostConfig(r, r->HostBridgeSlot, 0xAC, 4, &v) != BIL_OK) return BIL_FAILED;
    if (!((v & 1) || rev > 196)) LimitAgpRate(r, 2);
    return Tweak(r);
}
ULONG Intel1130(BilRecord* r, ULONG) {
    ULONG v = 0;
    if (BilReadHostConfig(r, r->HostBridgeSlot, 0x8C, 4, &v) != BIL_OK) return BIL_FAILED;
    if (v & 1) {
        // generalSetup answers this flag with a fixed queue depth of 32, so BridgeQueueDepth needs
        // no adjustment on this path. The assignment replaces any other bridge flags.
        r->BilBridgeFlags = 2;
    } else if (r->RegisterBase) {
        ULONG reg93 = BilReadReg(r, r->RegisterBase, 93);
        // 64 is both the ceiling and the value used when the low byte of register 93 reads zero; a
        // recorded 48 stays 48 if that byte is non-zero.
        if ((reg93 & 0xFF) == 0 || r->BridgeQueueDepth > 64) r->BridgeQueueDepth = 64;
    }
    return BIL_OK;
}
ULONG Ali1541(BilRecord* r, ULONG) {
    // Returning kSkipAgpStep makes BilCheckHostBridge finish with BIL_OK at once, so the AGP
    // bridge step is left out too.
    if (r->BilControlFlags & BIL_CTL_NO_ALI_FIX) return kSkipAgpStep;
    if (r->BoardKind == 2) r->BilOptionBits |= 0x200;
    return UpdateHostDword(r, 0x40, 0, 0x80000000u);
}
ULONG Ali1647(BilRecord* r, ULONG) {
    r->BridgeWord = 4;
    return BIL_OK;
}
ULONG Intel1A30(BilRecord* r, ULONG) {
    ULONG v = 0;
    if (BilReadHostConfig(r, r->HostBridgeSlot, 0xE4, 4, &v) != BIL_OK) return BIL_FAILED;
    if (v & (1u << 30)) r->BilBridgeFlags |= 2;
    return BIL_OK;
}
ULONG Intel2500(BilRecord*, ULONG rev) { return rev == 1 ? BIL_FAILED : BIL_OK; }
ULONG Intel3340(BilRecord* r, ULONG) {
    r->BilBridgeFlags |= 2;
    return BIL_OK;
}
ULONG Intel3575(BilRecord* r, ULONG rev) {
    if (rev == 0 || rev == 64) r->AgpRateLimit = 1;
    return Intel3340(r, rev);
}
ULONG Intel7180(BilRecord* r, ULONG) { return UpdateHostDword(r, 0xB0, 0, 1u << 13); }
ULONG Intel7190(BilRecord* r, ULONG) {
    r->BilStateFlags |= BIL_STATE_BRIDGE_FIX;
    return UpdateHostDword(r, 0xB0, (1u << 13) | (1u << 15), 0);
}

struct BridgeRow {
    ULONG id;
    BridgeFix fix;
};

constexpr BridgeRow kBridgeFixes[] = {
    {Id(0x1106, 0x0305), Via0305},        {Id(0x1106, 0x0391), Via0391},
    {Id(0x1106, 0x0597), BoardKind2Only}, {Id(0x1039, 0x5600), BoardKind2Only},
    {Id(0x1022, 0x700C), BoardKind2Only}, {Id(0x1022, 0x700E), BoardKind2Only},
    {Id(0x1106, 0x0691), Via0691},        {Id(0x8086, 0x1130), Intel1130},
    {Id(0x10B9, 0x1541), Ali1541},        {Id(0x10B9, 0x1647), Ali1647},
    {Id(0x8086, 0x1A30), Intel1A30},      {Id(0x8086, 0x2500), Intel2500},
    {Id(0x8086, 0x3575), Intel3575},      {Id(0x8086, 0x3340), Intel3340},
    {Id(0x8086, 0x7180), Intel7180},      {Id(0x8086, 0x7190), Intel7190},
};

}  // namespace

ULONG BilFindBridges(BilRecord* record) {
    if (!record) return BIL_FAILED;
    record->HostBridgeSlot = BilFindPciFunction(record, 6, 0, 0, record->HostBridgeHeader);
    record->AgpBridgeSlot = BilFindPciFunction(record, 6, 4, 0, record->AgpBridgeHeader);
    if (record->HostBridgeSlot == BIL_NO_SLOT || Vendor(record->HostBridgeHeader) != 0x1106) return BIL_OK;
    // Some VIA host bridges show substitute ids while bit 0 of dword 0xFC is
    // set; the workarounds need the real ones.
    ULONG slot = record->HostBridgeSlot;
    ULONG v = 0;
    if (BilReadHostConfig(record, slot, 0xFC, 4, &v) != BIL_OK) return BIL_FAILED;
    if (!(v & 1)) return BIL_OK;
    v &= ~1u;
    if (BilWriteHostConfig(record, slot, 0xFC, 4, &v) != BIL_OK) return BIL_FAILED;
    // Sixteen bytes refresh the ids at offsets 0 to 3 and the revision at 8 while bit 0 is clear;
    // the bit is set again afterwards.
    if (BilReadHostConfig(record, slot, 0, 16, record->HostBridgeHeader) != BIL_OK) return BIL_FAILED;
    v |= 1;
    return BilWriteHostConfig(record, slot, 0xFC, 4, &v);
}

ULONG BilCheckHostBridge(BilRecord* record) {
    if (!record) return BIL_FAILED;
    if (record->BilControlFlags & BIL_CTL_NO_CHIPSET_FIXES) return BIL_OK;
    const UCHAR* h = record->HostBridgeHeader;
    ULONG id = Id(Vendor(h), Device(h));
    // Fast writes start out forbidden and the list below lifts the ban, so an unknown or absent
    // bridge keeps them off.
    record->BilControlFlags |= BIL_CTL_NO_AGP_FAST_WRITE;
    for (ULONG fw : kFastWriteBridges)
        if (record->HostBridgeSlot != BIL_NO_SLOT && fw == id) record->BilControlFlags &= ~BIL_CTL_NO_AGP_FAST_WRITE;
    if (record->HostBridgeSlot == BIL_NO_SLOT) return BIL_OK;  // no bridge, no workaround
    if (Vendor(h) == 0x1106) record->BilControlFlags |= BIL_CTL_VIA_HOST;
    for (const auto& row : kBridgeFixes) {
        if (row.id != id) continue;
        ULONG result = row.fix(record, h[8]);
        if (result == kSkipAgpStep) return BIL_OK;
        if (result != BIL_OK) return result;
        break;
    }
    // This step depends on the AGP bridge, not the host bridge, so it runs whichever row matched,
    // unless that row stopped early.
    const UCHAR* a = record->AgpBridgeHeader;
    if (record->AgpBridgeSlot != BIL_NO_SLOT && Id(Vendor(a), Device(a)) == Id(0x10B9, 0x5243) &&
        !(record->BilControlFlags & BIL_CTL_NO_ALI_FIX)) {
        ULONG v = 0;
        if (BilReadHostConfig(record, record->AgpBridgeSlot, 0x84, 4, &v) != BIL_OK) return BIL_FAILED;
        // The low byte ends as 0x03 whatever it held: bits 2 to 7 are cleared and bits 0 and 1
        // set. The upper bytes keep their contents.
        v = (v & ~0xFCu) | 3;
        return BilWriteHostConfig(record, record->AgpBridgeSlot, 0x84, 4, &v);
    }
    return BIL_OK;
}
