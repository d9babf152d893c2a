// AVLibContext: one per adapter instance, inside the miniport's device
// extension (zero-filled by the core, sized by AVLibGetContextSize). The
// frame's fields come first; each engine keeps its state in its own record,
// declared in the engine's header.
#pragma once

#include <cstdint>

#include "miniport/avlib/avlib.h"
#include "miniport/avlib/capture.h"
#include "miniport/avlib/dma.h"
#include "miniport/avlib/i2c_gpio.h"
#include "miniport/avlib/interfaces.h"
#include "miniport/avlib/interrupts.h"
#include "miniport/avlib/options.h"
#include "miniport/avlib/power.h"
#include "miniport/avlib/private_request.h"
#include "miniport/avlib/streams.h"
#include "miniport/avlib/tables.h"
#include "miniport/avlib/vip.h"

// Answers of the engines' start routines.
constexpr uint32_t kAvStarted = 0;
constexpr uint32_t kAvNotStarted = 1;

// AVLibFeatureFlags: a set bit switches its engine off; bit 31 switches
// everything off.
constexpr uint32_t kAvOffAll = 0x80000000u;
constexpr uint32_t kAvSecondary = 0x1;
constexpr uint32_t kAvOffInterrupts = 0x2;
constexpr uint32_t kAvOffI2c = 0x4;
constexpr uint32_t kAvReduced = 0x8;
constexpr uint32_t kAvOffVip = 0x20;
constexpr uint32_t kAvOffVipFifoDma = 0x40;
constexpr uint32_t kAvOffDma = 0x80;
constexpr uint32_t kAvOffGpio = 0x100;
constexpr uint32_t kAvOffPrivateInterfaces = 0x200;
constexpr uint32_t kAvOffStreams = 0x400;
constexpr uint32_t kAvOffCapture = 0x800;

// The engines in start order, for the start log.
enum AvEngine : uint8_t {
    kAvEngineTables, kAvEngineI2c, kAvEngineGpio, kAvEngineInterrupts, kAvEngineDma, kAvEngineVip,
    kAvEngineStreams, kAvEngineCapture, kAvEngineLoopback, kAvEngineCount
};

constexpr uint32_t kAvTableBytes = 40;
constexpr uint32_t kAvMemoryKinds = 5;

// What one memory kind got: its address and usable size.
struct AvPlacement {
    uint8_t* address;
    uint32_t size;
};

struct AVLibContext {
    // adapter identity
    uint16_t deviceId;
    uint16_t pciWord1A;  // bit 0 cleared
    uint32_t localMemorySize;
    uint32_t osVersion;  // 1296 and above: XP or later
    // mappings
    void* hwDeviceExtension;
    volatile uint32_t* registers;
    const uint8_t* biosImage;
    uint32_t biosLength;
    uint8_t* frameBuffer;
    uint64_t frameBufferPhysical;
    AVLibCoreHooks hooks;
    // switches and bookkeeping
    uint32_t featureFlags;
    uint32_t started;
    uint32_t firstChildIndex;
    // engines that ran their start routine, in order, with their answers
    uint8_t startOrder[kAvEngineCount];
    uint32_t startAnswer[kAvEngineCount];
    uint32_t startCount;
    // hardware tables, detection and clocks (filled by the tables engine)
    uint32_t detectedHardware;
    uint8_t hardwareTable[kAvTableBytes];
    uint32_t hardwareTableLength, hardwareTableRevision;
    uint8_t multimediaTable[kAvTableBytes];
    uint32_t multimediaTableLength, multimediaTableRevision;
    uint32_t coreClock, memoryClock, referenceClock;
    // memory: the two system areas (aligned to 16), the AGP areas the
    // negotiation placed, one slot per kind and the descriptor chain
    uint8_t* descriptorArea;
    uint32_t descriptorAreaSize;
    uint8_t* physicalListArea;
    uint32_t physicalListAreaSize;
    uint8_t* agpDescriptorArea;
    uint32_t agpDescriptorAreaSize;
    uint8_t* agpPhysicalListArea;
    uint32_t agpPhysicalListAreaSize;
    AvPlacement placements[kAvMemoryKinds];  // by kind - 1
    AVLibMemoryDescriptor memory[kAvMemoryKinds];
    uint32_t memoryCount;
    // engines
    AvOptions options;
    AvInterruptState interrupts;
    AvI2cGpioState i2c;
    AvTablesState tables;
    AvInterfacesState interfaces;
    AvVipState vip;
    AvDmaState dma;
    AvCaptureState capture;
    AvStreamState streams;
    AvPowerState power;
    AvPrivateState privateRequest;
};

// True when bit `bit` (or bit 31) of the feature word is set.
inline bool AvFeatureOff(const AVLibContext* ctx, uint32_t bit) { return (ctx->featureFlags & (bit | kAvOffAll)) != 0; }
