// What the driver asks the display driver about the board and the display
// set-up, and the OpenGL command escapes (lock registration, fast swap, pixel
// readback, layer palette, desktop format class).
#pragma once

#include <cstdint>

#include "include/kvl_escape.h"
#include "platform/core/types.h"

struct AdapterDescription {
    uint32_t frameBufferBase;
    uint32_t primaryInfo;
    uint32_t deviceIdentity;
    uint32_t boardValue;
    uint32_t videoMemorySize;
    uint32_t screenWidth;
    uint32_t screenHeight;
    uint32_t bytesPerPixel;
    uint32_t boardValueA;
    uint32_t boardValueB;
    int32_t generation;
    uint8_t ddrMemory;
    uint8_t extraCapA, extraCapB, extraCapC;
    uint8_t hasSecondController;
    uint8_t serviceCapable;
    uint8_t sleepFlag;
    int32_t singleDisplay;
};

bool icdQueryAdapterInfo(HDC dc, AdapterDescription* description);
// Chip generation 1-4 of an encoded device identity, 0 when unsupported.
int32_t icdDetectChipFamily(uint32_t deviceIdentity);
// Family code for the command-queue library: 1→5, 2→8, 3→44, 4→50, else 0.
uint32_t icdChipFamilyCode(uint32_t deviceIdentity);
// The generation an identity has in the supported-device table (no overrides).
int32_t icdGenerationOfIdentity(uint32_t deviceIdentity);
// Names of the three private override values that force generation 2, 3, 4.
extern const char* const kGenerationOverrideNames[3];

bool icdQueryControllerDisplays(HDC dc, uint32_t* mask);
int32_t icdQueryDisplayConfigSerial();
bool icdQueryTiledScanout(HDC dc, bool* macro, bool* micro);
bool icdSetScanoutTiling(HDC dc, uint32_t value);
bool icdEscReadDisplayValue(HDC dc, bool firstTable, uint32_t index, uint32_t* value);
bool icdEscGetOverlaySurfaces(HDC dc, void* record0, void* record1, void* record2);
bool icdEscReleaseOverlaySurfaces(HDC dc);
bool icdEscSetOverlayWindow(HDC dc, const uint32_t* record8);

// 0x1100 commands. The lock and fast-swap commands open their own DC.
bool icdEscMapLockWord(uint32_t lockAddress, uint32_t* handle);
bool icdEscUnmapLockWord(uint32_t handle);
bool icdEscGetThreadLockId(HANDLE lockEvent, uint32_t* ownerId);
bool icdEscReleaseThreadLockId(uint32_t ownerId);
int32_t icdEscFastSwapState(uint32_t operation, uint32_t value, uint32_t first, uint32_t second);
extern int32_t icdFastSwapStateWord;  // the process-wide fast-swap state
bool icdEscDesktopFormatClass(HDC dc, uint32_t* formatClass);
int icdEscapePixelTransfer(HDC dc, const uint32_t* record9);
bool icdEscSetLayerPalette(HDC dc, uint32_t window, uint32_t layerPlane, uint32_t count,
                           uint32_t realize, const uint32_t* entries);
