// Memory sequences, pattern tests, probing and strap decoding.
#include "miniport/bil/memory.h"

#include <cstring>

#include "miniport/bil/access.h"

namespace {

// Runs the memory controller's set-up sequences and finds how much memory is fitted, either by
// trial or from strap values. Frame-buffer addresses are reached through an index and data
// register pair, which the pattern tests share. BilTestMemoryWidth settles the bus width bit in
// kMemConfig; BilProbeMemorySize reads that bit, then tries the size entries of a ROM table
// through BilTestMemorySize, which runs a controller sequence before writing its patterns. The
// strap variants skip the tests and look the configuration byte up in the table instead.
constexpr ULONG MB = 1u << 20;
constexpr ULONG kWindowIndex = 0;
constexpr ULONG kWindowData = 1;
constexpr ULONG kMemConfig = 80;
constexpr ULONG kMemStatus = 84;
constexpr ULONG kSequencer = 86;
constexpr ULONG kSizeEntryWindow = 0x3000;
// A sequence whose ready wait keeps timing out is restarted at most this often.
constexpr int kSequenceRestarts = 4;

// Reads a 100-byte sequence; bytes past the image read as the end marker.
void ReadSequence(BilRecord* r, ULONG offset, UCHAR* out) {
    std::memset(out, 0xFF, BIL_SEQUENCE_LENGTH);
    // An offset at or past the end gives zero rather than a wrapped difference; with 40 bytes
    // left, 40 are copied and 60 stay 0xFF.
    ULONG n = offset < r->RomSize ? r->RomSize - offset : 0;
    if (n > BIL_SEQUENCE_LENGTH) n = BIL_SEQUENCE_LENGTH;
    if (n) BilReadRom(r, out, offset, n);
}

bool PairTest(BilRecord* r, volatile ULONG* base, ULONG value, ULONG* read0, ULONG* read4) {
    BilWriteFrameBuffer(r, base, 0, value);
    *read0 = BilReadFrameBuffer(r, base, 0);
    BilWriteFrameBuffer(r, base, 4, value);
    *read4 = BilReadFrameBuffer(r, base, 4);
    return *read0 == value && *read4 == value;
}

bool SingleTest(BilRecord* r, volatile ULONG* base, ULONG value) {
    BilWriteFrameBuffer(r, base, 0, value);
    return BilReadFrameBuffer(r, base, 0) == value;
}

}  // namespace

void BilWriteFrameBuffer(BilRecord* r, volatile ULONG* base, ULONG address, ULONG value) {
    // The index register is shared state, so an index write and its data access must not be
    // interleaved with another window access.
    BilWriteReg(r, base, kWindowIndex, 0x80000000u | address);
    BilWriteReg(r, base, kWindowData, value);
}

ULONG BilReadFrameBuffer(BilRecord* r, volatile ULONG* base, ULONG address) {
    BilWriteReg(r, base, kWindowIndex, 0x80000000u | address);
    return BilReadReg(r, base, kWindowData);
}

ULONG BilWaitMemoryReady(BilRecord* r, volatile ULONG* base) {
    ULONG bits = r->AsicClass == 8 ? 0xF : 0x3;
    for (int i = 0; i < 32767; ++i) {
        BilStall(r, 10);
        if ((BilReadReg(r, base, kMemStatus) & bits) == bits) return 1;
    }
    return 0;
}

// A sequence is a run of three-byte commands, a command byte and 16 bits of data low byte first,
// mixed with one-byte waits (0x0F) and ended by 0xFF. A non-zero first byte means that two header
// bytes precede it.
ULONG BilRunMemorySequence(BilRecord* r, volatile ULONG* base, const UCHAR* seq) {
    ULONG start = seq[0] ? 2 : 0;
    ULONG mask = r->AsicClass == 8 ? 0x7FFFFFFFu : 0x6FFFFFFFu;
    int restarts = 0;
    for (ULONG i = start; i < BIL_SEQUENCE_LENGTH;) {
        UCHAR c = seq[i];
        if (c == 0xFF) return BIL_OK;
        if (c == 0x0F) {
            i += 1;
            if (!BilWaitMemoryReady(r, base)) {
                // A timeout starts the sequence over from its first command; the fifth one gives
                // up.
                if (++restarts > kSequenceRestarts) return BIL_FAILED;
                i = start;
            }
            continue;
        }
        if (i + 2 >= BIL_SEQUENCE_LENGTH) break;
        ULONG data = seq[i + 1] | (ULONG(seq[i + 2]) << 8);
        ULONG v = BilReadReg(r, base, kSequencer);
        // The register's upper half is carried over, less the bits the mask drops: 0x00120000 with
        // command 0x61 and data 0x0033 writes 0x61120033.
        BilWriteReg(r, base, kSequencer, (ULONG(c) << 24) | (((v & 0xFFFF0000u) | data) & mask));
        i += 3;
    }
    return BIL_OK;
}

ULONG BilFindMemorySequence(BilRecord* r, ULONG t, UCHAR* seq) {
    if (t == 0) return 0;
    for (ULONG at = t; at - t < kSizeEntryWindow; ++at) {
        UCHAR b;
        if (!BilRomU8(r, at, &b)) return 0;
        if (b != 0) continue;
        ReadSequence(r, at + 1, seq);
        return (seq[0] == 0 || seq[1] <= 1) ? 1 : 0;
    }
    return 0;
}

ULONG BilQuickMemoryTest(BilRecord* r, volatile ULONG* base, ULONG pattern) {
    BilWriteFrameBuffer(r, base, 0, 0xA5A55A5A);
    BilReadFrameBuffer(r, base, 0);
    // Testing a pattern and its complement makes every data bit hold both 0 and 1.
    return SingleTest(r, base, pattern) && SingleTest(r, base, ~pattern) ? 1 : 0;
}

ULONG BilTestMemoryWidth(BilRecord* r, volatile ULONG* base, ULONG p) {
    BilWriteReg(r, base, kMemConfig, BilReadReg(r, base, kMemConfig) & ~8u);
    ULONG r0, r4;
    bool passed = PairTest(r, base, p, &r0, &r4);
    if (!passed) {
        PairTest(r, base, ~p, &r0, &r4);
        if (r0 != r4) {
            // Half the word came back: the bus is 32 bits wide.
            BilWriteReg(r, base, kMemConfig, BilReadReg(r, base, kMemConfig) | 8);
            passed = PairTest(r, base, p, &r0, &r4);
        }
    }
    if (passed && PairTest(r, base, ~p, &r0, &r4)) return 1;
    // The pair tests failed, so the top three bits of register 95 are cleared and address 0 is
    // tried alone; if that fails too, bits 22 and 23 are cleared and the result is 0.
    BilWriteReg(r, base, 95, BilReadReg(r, base, 95) & 0x1FFFFFFF);
    if (SingleTest(r, base, p) && SingleTest(r, base, ~p)) return 1;
    BilWriteReg(r, base, 95, BilReadReg(r, base, 95) & 0xFF3FFFFF);
    return 0;
}

ULONG BilTestMemorySize(BilRecord* r, volatile ULONG* base, ULONG size, ULONG config, ULONG shift, ULONG pattern,
                        const UCHAR* sequence) {
    ULONG v = BilReadReg(r, base, kMemConfig);
    BilWriteReg(r, base, kMemConfig, (v & ~(0xFFu << shift)) | ((config & 0xFF) << shift));
    if (BilRunMemorySequence(r, base, sequence) != BIL_OK) return 0;
    ULONG megabytes = size / MB;
    // One dword per megabyte is written before any is read back, so a wrapped address shows up: if
    // 64 MB were tested as 128, the write at 64 MB would land on address 0, which would then read
    // pattern + 0x44444440.
    for (ULONG i = 0; i < megabytes; ++i) BilWriteFrameBuffer(r, base, i << 20, pattern + i * 0x11111111u);
    for (ULONG i = 0; i < megabytes; ++i)
        if (BilReadFrameBuffer(r, base, i << 20) != pattern + i * 0x11111111u) return 0;
    return 1;
}

ULONG BilProbeMemorySize(BilRecord* r, volatile ULONG* base, ULONG shift, ULONG pattern, ULONG t) {
    UCHAR probeOffset, multiplier;
    if (t < 3 || !BilRomU8(r, t - 3, &probeOffset) || !BilRomU8(r, t - 2, &multiplier)) return 0;
    if (multiplier == 0) multiplier = 1;
    UCHAR probe[BIL_SEQUENCE_LENGTH];
    ReadSequence(r, t + probeOffset, probe);
    for (ULONG at = t; at - t < kSizeEntryWindow; at += 2) {
        UCHAR entry[2];
        if (BilReadRom(r, entry, at, 2) != BIL_OK || entry[0] == 0) return 0;
        ULONG size = entry[0] * multiplier * MB;
        // Bit 3 is the 32-bit width that BilTestMemoryWidth records; with it set, an entry of 32
        // with multiplier 2 counts as 32 MB, not 64.
        if (r->MemoryChannelKind == 2 && (BilReadReg(r, base, kMemConfig) & 8)) size /= 2;
        if (BilTestMemorySize(r, base, size, entry[1], shift, pattern, probe)) return size;
    }
    return 0;
}

ULONG BilSizeFromStraps(BilRecord* r, volatile ULONG* base, ULONG t, ULONG* a, ULONG* b) {
    ULONG v = BilReadReg(r, base, kMemConfig);
    // The strap byte comes from bits 24 to 31 only when bit 1 is set, bit 0 is clear and the
    // channel kind is not 2; the size then goes to the second output.
    bool lowByte = r->MemoryChannelKind == 2 || (v & 1) || !(v & 2);
    ULONG strap = lowByte ? (v >> 8) & 0xFF : (v >> 24) & 0xFF;
    UCHAR multiplier = 1;
    if (t >= 2 && BilRomU8(r, t - 2, &multiplier) && multiplier == 0) multiplier = 1;
    for (ULONG at = t; at - t < kSizeEntryWindow; at += 2) {
        UCHAR entry[2];
        if (BilReadRom(r, entry, at, 2) != BIL_OK || entry[0] == 0) return 0;
        if (entry[1] != strap) continue;
        ULONG size = entry[0] * multiplier * MB;
        if (r->MemoryChannelKind == 2) {
            *a = (v & 8) ? size / 2 : size;
            *b = 0;
        } else if (v & 1) {
            *a = *b = size;
        } else if (v & 2) {
            *a = 0;
            *b = size;
        } else {
            *a = size;
            *b = 0;
        }
        return 1;
    }
    return 0;
}

ULONG BilSizeFromStrapsWide(BilRecord* r, volatile ULONG* base, ULONG t, ULONG ch[4]) {
    ULONG v = BilReadReg(r, base, kMemConfig);
    ULONG mode = v & 3;
    bool upper = v & 4;
    for (int i = 0; i < 4; ++i) ch[i] = 0;
    for (ULONG at = t; at - t < kSizeEntryWindow; at += 2) {
        UCHAR entry[2];
        if (BilReadRom(r, entry, at, 2) != BIL_OK) return 0;
        if (entry[0] == 0) {
            if (mode == 1) {
                ch[upper ? 2 : 0] = ch[upper ? 3 : 1] = 64 * MB;
                return 1;
            }
            if (mode == 2) {
                ch[0] = ch[1] = ch[2] = ch[3] = 32 * MB;
                return 1;
            }
            if (mode == 0) ch[0] = 128 * MB;
            continue;
        }
        if (entry[1] != (v & 0xFF)) continue;
        // An entry of 64 stands for 128 MB in total: four channels of 32 in mode 2, two of 64 in
        // mode 1, with bit 2 choosing the pair, or otherwise all in the first channel.
        ULONG e = entry[0] * 2 * MB;
        for (int i = 0; i < 4; ++i) ch[i] = 0;
        if (mode == 2) {
            ch[0] = ch[1] = ch[2] = ch[3] = e / 4;
        } else if (mode == 1) {
            ch[upper ? 2 : 0] = ch[upper ? 3 : 1] = e / 2;
        } else {
            ch[0] = e;
        }
        return 1;
    }
    return 0;
}
