// Register, indexed-register, ROM and configuration access.
#include "miniport/bil/access.h"

#include <cstring>

namespace {

// Reaches the chip's registers, the BIOS image and PCI configuration space through the port
// services and callbacks held in the BilRecord. Direct register access is the base layer. The MC
// and PLL functions build on it by writing an index register and then using a data register, so
// one access is several register cycles and must not be interleaved with another use of the same
// pair. The small ROM reads rely on the bounds check in BilReadRom, and the bus scan relies on
// BilReadHostConfig.
constexpr ULONG kPllIndexReg = 2;
constexpr ULONG kPllDataReg = 3;
constexpr ULONG kMcIndexReg = 126;
constexpr ULONG kMcDataReg = 127;
constexpr ULONG kPllIndexBits = 0x3F;
constexpr ULONG kPllWriteEnable = 0x80;

// The extra index access that stepping-1 MT61 chips need after each PLL
// access, so the next access does not see the previous index latched.
void PllDummyAccess(const BilRecord* r, volatile ULONG* base) {
    ULONG saved = BilReadReg(r, base, kPllIndexReg);
    BilWriteReg(r, base, kPllIndexReg, saved & ~(kPllIndexBits | kPllWriteEnable));
    BilReadReg(r, base, kPllDataReg);
    BilWriteReg(r, base, kPllIndexReg, saved);
}

bool NeedsDummyAccess(const BilRecord* r) { return r->ChipFamily == BIL_FAMILY_MT61 && r->Stepping == 1; }

}  // namespace

ULONG BilReadReg(const BilRecord* r, volatile ULONG* base, ULONG index) {
    return r->Port->ReadRegisterUlong(base + index);
}

void BilWriteReg(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG value) {
    r->Port->WriteRegisterUlong(base + index, value);
}

ULONG BilReadMc(const BilRecord* r, volatile ULONG* base, ULONG index) {
    // Register 126 keeps this index afterwards, unlike the PLL functions, which put register 2
    // back.
    BilWriteReg(r, base, kMcIndexReg, index);
    return BilReadReg(r, base, kMcDataReg);
}

void BilWriteMc(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG value) {
    BilWriteReg(r, base, kMcIndexReg, index | 0x100);
    BilWriteReg(r, base, kMcDataReg, value);
}

ULONG BilReadPll(const BilRecord* r, volatile ULONG* base, ULONG index) {
    ULONG saved = BilReadReg(r, base, kPllIndexReg);
    // Clearing the write-enable bit makes this a read selection; the other bits of register 2 are
    // carried over.
    BilWriteReg(r, base, kPllIndexReg, (saved & ~(kPllIndexBits | kPllWriteEnable)) | (index & kPllIndexBits));
    if (r->AsicClass == 2) {  // these chips latch the index only after a data and a clock read
        BilReadReg(r, base, kPllDataReg);
        BilReadReg(r, base, 20);
    }
    ULONG value = BilReadReg(r, base, kPllDataReg);
    BilWriteReg(r, base, kPllIndexReg, saved);
    if (NeedsDummyAccess(r)) PllDummyAccess(r, base);
    return value;
}

void BilWritePll(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG value) {
    ULONG saved = BilReadReg(r, base, kPllIndexReg);
    // Index 12 gives a low byte of 0x8C when bit 6 was clear. The write-enable bit must be set
    // before the data write, and restoring the saved value ends the write window.
    BilWriteReg(r, base, kPllIndexReg, (saved & ~kPllIndexBits) | (index & kPllIndexBits) | kPllWriteEnable);
    BilWriteReg(r, base, kPllDataReg, value);
    BilWriteReg(r, base, kPllIndexReg, saved);
    if (NeedsDummyAccess(r)) PllDummyAccess(r, base);
}

// Read-modify-write of one byte of a PLL register. Old bits survive only where keepMask is 1, and
// newBits are ORed in afterwards, so they can set a kept bit but not clear it. With lane 1,
// keepMask 0x0F and newBits 0x30, keep is 0xFFFF0FFF and 0x12345678 becomes 0x12343678.
void BilUpdatePllByte(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG lane, ULONG newBits, ULONG keepMask) {
    ULONG shift = 8 * (lane & 3);
    ULONG v = BilReadPll(r, base, index);
    ULONG keep = ~(0xFFu << shift) | ((keepMask & 0xFF) << shift);
    BilWritePll(r, base, index, (v & keep) | ((newBits & 0xFF) << shift));
}

void BilStall(const BilRecord* r, ULONG microseconds) { r->Port->StallExecution(microseconds); }

ULONG BilReadRom(const BilRecord* r, void* buffer, ULONG offset, ULONG length) {
    // The sum is taken in 64 bits because offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in
    // 32 bits and pass the check.
    if (!r->RomBase || !buffer || uint64_t(offset) + length > r->RomSize) return BIL_FAILED;
    const UCHAR* src = r->RomBase + offset;
    if ((r->BilAdapterFlags & BIL_ADAPTER_LEGACY) && r->Port->ReadRegisterBufferUchar) {
        r->Port->ReadRegisterBufferUchar(const_cast<volatile UCHAR*>(src), static_cast<UCHAR*>(buffer), length);
    } else if (r->Port->MoveMemory) {
        r->Port->MoveMemory(buffer, src, length);
    } else {
        std::memcpy(buffer, src, length);
    }
    return BIL_OK;
}

bool BilRomU8(const BilRecord* r, ULONG offset, UCHAR* out) { return BilReadRom(r, out, offset, 1) == BIL_OK; }

bool BilRomU16(const BilRecord* r, ULONG offset, USHORT* out) {
    UCHAR b[2];
    // On failure the caller's output is left unwritten.
    if (BilReadRom(r, b, offset, 2) != BIL_OK) return false;
    *out = static_cast<USHORT>(b[0] | (b[1] << 8));
    return true;
}

bool BilRomU32(const BilRecord* r, ULONG offset, ULONG* out) {
    UCHAR b[4];
    if (BilReadRom(r, b, offset, 4) != BIL_OK) return false;
    *out = ULONG(b[0]) | (ULONG(b[1]) << 8) | (ULONG(b[2]) << 16) | (ULONG(b[3]) << 24);
    return true;
}

USHORT BilTableWord(const UCHAR* table, ULONG at) {
    // The last readable word starts at byte 94; offset 95 would need a byte past the 96 and gives
    // 0.
    return at + 1 < 96 ? static_cast<USHORT>(table[at] | (table[at + 1] << 8)) : 0;
}

ULONG BilReadHostConfig(const BilRecord* r, ULONG slot, ULONG offset, ULONG length, void* buffer) {
    ULONG count = 0;
    if (!r->ReadBusConfig || r->ReadBusConfig(0, slot, offset, buffer, length, &count) != 0) return BIL_FAILED;
    // A callback can report success and still move fewer bytes, so the count is checked as well.
    return count == length ? BIL_OK : BIL_FAILED;
}

ULONG BilWriteHostConfig(const BilRecord* r, ULONG slot, ULONG offset, ULONG length, const void* buffer) {
    ULONG count = 0;
    if (!r->WriteBusConfig ||
        r->WriteBusConfig(0, slot, offset, const_cast<void*>(buffer), length, &count) != 0)
        return BIL_FAILED;
    return count == length ? BIL_OK : BIL_FAILED;
}

ULONG BilFindPciFunction(const BilRecord* r, UCHAR baseClass, UCHAR subClass, UCHAR progIf, UCHAR header[16]) {
    // 256 slot numbers cover 32 devices of 8 functions each.
    for (ULONG slot = 0; slot < 256; ++slot) {
        UCHAR h[16];
        // A slot that answers short is an empty one.
        if (BilReadHostConfig(r, slot, 0, 16, h) != BIL_OK) continue;
        // A vendor id of 0xFFFF is what PCI returns when no function is present.
        if (h[0] == 0xFF && h[1] == 0xFF) continue;
        if (h[11] == baseClass && h[10] == subClass && h[9] == progIf) {
            std::memcpy(header, h, 16);
            return slot;
        }
    }
    // The header is cleared so that a failed search does not leave the caller with stale bytes.
    std::memset(header, 0, 16);
    return BIL_NO_SLOT;
}

ULONG BilEnableOwnBusMaster(const BilRecord* r) {
    ULONG command = 0, count = 0;
    if (!r->ReadOwnConfig || r->ReadOwnConfig(r->HostContext, &command, 4, 4, &count) != 0 || count != 4)
        return BIL_FAILED;
    // Bit 2 of the PCI command register enables bus mastering.
    command |= 0x4;
    if (!r->WriteOwnConfig || r->WriteOwnConfig(r->HostContext, &command, 4, 4, &count) != 0 || count != 4)
        return BIL_FAILED;
    return BIL_OK;
}
