// AVLib's entry points for the miniport core: sizing, start-up, memory
// negotiation, the TV object's service door and the five callbacks. The
// context lives in the device extension; the core zero-fills it and never
// looks inside.
#pragma once

#include <cstdint>

#include "platform/videoport/videoport.h"

struct AVLibContext;

// Results the core sees.
constexpr uint32_t kAvOk = 0;
constexpr uint32_t kAvInvalidParameter = 87;

constexpr uint32_t kAvDescriptorAreaBytes = 160016;
constexpr uint32_t kAvPhysicalListAreaBytes = 80016;

// What the library asks of the core beyond the video port. The core fills
// these before AVLibInitialize; a null routine means "not offered".
struct AVLibCoreHooks {
    // The library's interrupts go off (on = 0) or on; with on set the core
    // inverts the library's interrupts-on word.
    void (*toggleWord)(void* hwDeviceExtension, uint32_t on, uint32_t* interruptsOn);
    // The context of the adapter a child's device object belongs to.
    AVLibContext* (*associatedContext)(void* deviceObject);
    // The context the extension holds (the private interfaces' check).
    AVLibContext* (*contextOf)(void* hwDeviceExtension);
    // The miniport's reader of the indexed PLL registers (the clocks).
    uint32_t (*readPll)(void* hwDeviceExtension, uint32_t index);
};

// Built by HwInitialize. The two trailing fields are the core's: the length
// of the mapped BIOS image (reads stay inside it) and its hooks.
struct AVLibInitRecord {
    uint32_t size;
    void* hwDeviceExtension;
    uint8_t* frameBuffer;
    const uint8_t* biosImage;
    volatile uint32_t* registers;
    uint32_t reserved;
    uint32_t secondary;
    uint32_t osVersion;
    uint32_t biosLength;
    const AVLibCoreHooks* hooks;
};

struct AVLibRequirements {
    uint32_t callerWord;  // 16; not read
    uint32_t contextSize;
    uint32_t descriptorAreaSize;
    uint32_t physicalListAreaSize;
};

// Memory kinds and placements of the negotiation.
constexpr uint32_t kAvMemDescriptorTables = 1, kAvMemPhysicalLists = 2, kAvMemSpdif = 3, kAvMemCapture = 4,
                   kAvMemLoopback = 5;
constexpr uint32_t kAvPlaceCommonBuffer = 1, kAvPlaceAgp = 2, kAvPlaceLocal = 4;
constexpr uint32_t kAvMemListRequirements = 1, kAvMemAcceptPlacements = 2;

struct AVLibMemoryDescriptor {
    uint32_t size;       // sizeof(AVLibMemoryDescriptor)
    uint32_t kind;
    uint32_t placement;  // in: the accepted placements; out: the one chosen
    AVLibMemoryDescriptor* next;
    uint32_t byteCount;
    uint8_t* address;    // 0: not placed
};

struct AVLibMemoryRequest {
    uint32_t size;  // sizeof(AVLibMemoryRequest)
    uint32_t operation;
    uint32_t count;
    AVLibMemoryDescriptor* first;
};

// Callback shapes, as the core's extension keeps them.
using AVLibQueryInterfaceFn = uint32_t (*)(void* context, void* query);
using AVLibInterruptFn = BOOLEAN (*)(void* context);
using AVLibChildDescriptorFn = uint32_t (*)(void* context, void* enumInfo, uint32_t* type, uint8_t* descriptor,
                                            uint32_t* uid);
using AVLibNotifyStateFn = uint32_t (*)(void* context, uint32_t code);
using AVLibPrivateRequestFn = int32_t (*)(void* context, uint32_t code, VIDEO_REQUEST_PACKET* packet);

// Context and area sizes; a null record is ignored.
void AVLibGetContextSize(AVLibRequirements* requirements);
// The five callbacks into whichever out-pointers are non-null.
void AVLibGetCallbacks(AVLibQueryInterfaceFn* queryInterface, AVLibInterruptFn* interrupt,
                       AVLibChildDescriptorFn* childDescriptor, AVLibNotifyStateFn* notifyState,
                       AVLibPrivateRequestFn* privateRequest);
// Starts the library on the two system areas: 0, or 87 for a null context.
uint32_t AVLibInitialize(const AVLibInitRecord* init, AVLibContext* context, uint32_t featureWord,
                         uint8_t* descriptorArea, uint8_t* physicalListArea);
// Operation 1 lists the requirements, operation 2 takes the placements: 0 or 87.
uint32_t AVLibNegotiateMemory(const uint32_t* reserved, AVLibContext* context, AVLibMemoryRequest* request);
// Lays the memory out after the placements: 0, or 87 for a null context.
uint32_t AVLibMemoryPlaced(const uint32_t* reserved, AVLibContext* context);
// The TV object's door: class 2, VIP directory and transport requests.
uint32_t AVLibService(AVLibContext* context, uint32_t requestClass, void* request);

// The callbacks themselves (also reachable directly).
uint32_t AVLibQueryInterface(void* context, void* query);
BOOLEAN AVLibInterrupt(void* context);
uint32_t AVLibGetChildDescriptor(void* context, void* enumInfo, uint32_t* type, uint8_t* descriptor, uint32_t* uid);
uint32_t AVLibNotifyState(void* context, uint32_t code);
int32_t AVLibPrivateRequest(void* context, uint32_t code, VIDEO_REQUEST_PACKET* packet);
