// Inside the board: one chip's register file and the PCI functions. Private to
// platform/board; everything else uses board.h.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "platform/board/board.h"

namespace platform::board {

struct Chip {
    uint32_t number = 0;
    uint16_t deviceId = 0;
    uint8_t revision = 0;
    uint32_t classWord = 0;         // PCI dword 8, mirrored at register 962
    std::vector<uint32_t> regs = std::vector<uint32_t>(kRegisterCount, 0);
    std::array<uint32_t, 64> pll{};
    std::array<uint32_t, 256> mc{};
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> forced;  // index -> {clear, set}
    uint8_t* fb = nullptr;          // CPU view of the frame-buffer BAR
    uint32_t fbBarBytes = 0;
    uint32_t installed = 0;
    bool banked = false;
    uint32_t bank[2] = {0, 0};
    bool bus32 = false;
    void* registerAperture = nullptr;
    uint64_t fbPhysical = 0;
    uint64_t regPhysical = 0;
    std::vector<uint8_t> i2cPending;
    std::vector<std::vector<uint8_t>> i2cLog;
    uint64_t sequencerBusyUntil = 0;
    uint64_t overlayRequestFrame = 0;
};

struct PciFunction {
    uint32_t bus = 0;
    uint32_t slot = 0;
    int chip = -1;                        // the chip whose BARs these are; -1: none of its own
    std::array<uint8_t, 256> cfg{};
    std::array<uint8_t, 256> writable{};  // per-byte write masks
    uint32_t barLength[6] = {};
    uint32_t barFlags[6] = {};          // the read-only low bits of each BAR
    bool viaIdMask = false;               // hide the ids while dword 0xFC bit 0 is set
    uint16_t maskedVendor = 0, maskedDevice = 0;
};

struct Board::State {
    mutable std::mutex lock;
    std::vector<Chip> chips;
    std::vector<PciFunction> functions;
    std::vector<RegisterAccess> log;
    std::array<uint8_t, 0x30> vgaPorts{};  // 0x3B0-0x3DF
    uint64_t now = 0;
    bool engineBusy = false;
    bool hotPlug[2] = {false, false};     // {register 161 bit 8, register 100 bit 25}
    InterruptLine line;
    bool linePending = false;
};

// Register side effects (registers.cpp); the caller holds the lock.
uint32_t ChipRead(Board::State& s, Chip& chip, uint32_t index);
// Returns true when the interrupt line turned on.
bool ChipWrite(Board::State& s, Chip& chip, uint32_t index, uint32_t value, uint32_t mask);
bool ChipInterruptPending(const Chip& chip);
void ChipPowerOn(Chip& chip, const BoardConfig& config, bool second);

// PCI set-up (pci.cpp).
void BuildPciFunctions(Board::State& s, const BoardConfig& config, uint32_t ioBase);

}  // namespace platform::board
