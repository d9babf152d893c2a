// A BIL record wired to a simulated board, as the miniport core wires it:
// register access and stalls through the board, bus-0 configuration through
// the board's PCI space.
#pragma once

#include <cstring>

#include "miniport/bil/bil.h"
#include "platform/board/board.h"

namespace biltest {

using platform::board::Board;
using platform::board::BoardBuilder;
using platform::board::BoardConfig;

// Couples a zeroed BilRecord to a simulated board so that tests can call BIL without hardware. The
// stall and configuration callbacks find the board through this one static pointer, which BilBench
// sets when built and clears when destroyed. Only one bench may therefore be alive at a time: a
// second would take over the pointer, and the end of either would leave it null. Register accesses
// go by address instead and do not use the pointer.
inline Board*& CurrentTestBoard() {
    static Board* board = nullptr;
    return board;
}

inline ULONG ReadUlong(volatile ULONG* a) { return platform::board::ReadRegisterAt(a, 4); }
inline void WriteUlong(volatile ULONG* a, ULONG v) { platform::board::WriteRegisterAt(a, v, 4); }
// A stall only moves the board's clock forward, so polls that time out cost little real time.
inline void Stall(ULONG us) { CurrentTestBoard()->advance(us); }

// The status is 0 even for a short or empty read; only the count tells the caller what arrived.
inline ULONG ReadBus(ULONG bus, ULONG slot, ULONG offset, void* buffer, ULONG length, ULONG* count) {
    *count = CurrentTestBoard()->pciRead(bus, slot, offset, buffer, length);
    return 0;
}
inline ULONG WriteBus(ULONG bus, ULONG slot, ULONG offset, void* buffer, ULONG length, ULONG* count) {
    *count = CurrentTestBoard()->pciWrite(bus, slot, offset, buffer, length);
    return 0;
}
// Ignores the context argument and addresses the first adapter function. Unlike ReadBus, it
// reports a short transfer as an error.
inline ULONG ReadOwn(void*, void* buffer, ULONG offset, ULONG length, ULONG* count) {
    Board* b = CurrentTestBoard();
    auto f = b->adapterFunctions().front();
    *count = b->pciRead(f.first, f.second, offset, buffer, length);
    return *count == length ? 0 : 1;
}
inline ULONG WriteOwn(void*, void* buffer, ULONG offset, ULONG length, ULONG* count) {
    Board* b = CurrentTestBoard();
    auto f = b->adapterFunctions().front();
    *count = b->pciWrite(f.first, f.second, offset, buffer, length);
    return *count == length ? 0 : 1;
}

inline const BilPortServices kPort{ReadUlong, WriteUlong, Stall, nullptr, nullptr};

constexpr ULONGLONG kFrameBufferStart = 0xD0000000u;

class BilBench {
public:
    explicit BilBench(const BoardConfig& config) : board(config) {
        CurrentTestBoard() = &board;
        // Fields not set below stay zero, including the Initialized mark and the control flags
        // that tests compare against.
        std::memset(&rec, 0, sizeof rec);
        rec.RecordSize = BIL_RECORD_SIZE;
        rec.ReadBusConfig = ReadBus;
        rec.WriteBusConfig = WriteBus;
        rec.ReadOwnConfig = ReadOwn;
        rec.WriteOwnConfig = WriteOwn;
        rec.Port = &kPort;
        rec.ChipFamily = static_cast<ULONG>(config.family);
        rec.DeviceId = config.deviceId;
        rec.Revision = config.revision;
        rec.Stepping = 3;
        rec.FrameBufferStart = static_cast<ULONG>(kFrameBufferStart);
        rec.ApertureSize = config.frameBufferBarBytes;
        rec.BoardKind = 1;
        rec.AgpRateLimit = 4;
        rec.RegisterBase = static_cast<volatile ULONG*>(board.registerAperture());
        rec.RomBase = static_cast<const UCHAR*>(board.romWindow());
        rec.RomSize = static_cast<ULONG>(board.romImage().size());
        const auto& rom = board.romImage();
        if (rom.size() > 0x4A) {
            // Both offsets are little-endian words, and each is read only if its bytes lie inside
            // the image; otherwise RomHeaderOffset stays 0.
            ULONG header = rom[0x48] | (rom[0x49] << 8);
            if (header + 8 <= rom.size()) rec.RomHeaderOffset = rom[header + 6] | (rom[header + 7] << 8);
        }
        rec.BilAdapterFlags = config.legacyDecoding ? BIL_ADAPTER_LEGACY : 0;
    }
    ~BilBench() { CurrentTestBoard() = nullptr; }

    ULONG initialize() { return BilInitialize(&rec); }
    // BilInitialize, BilReadBiosInfo, then the ASIC initialisation.
    ULONG bringUp() {
        ULONG res = BilInitialize(&rec);
        // Each step needs the one before it, and the first failing code is returned unchanged.
        if (res == BIL_OK) res = BilReadBiosInfo(&rec, rec.RomHeaderOffset);
        if (res == BIL_OK) res = BilInitializeAsic(&rec, rec.RegisterBase, &kFrameBufferStart);
        return res;
    }

    Board board;
    BilRecord rec;
};

}  // namespace biltest
