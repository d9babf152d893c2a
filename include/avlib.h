// Records AVLib shares with the outside multimedia drivers and with the
// miniport's private request. Records that carry routine pointers or
// addresses are native 64-bit records in their documented field order; the
// size words the library checks are stamps the caller writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

namespace avlib {

// NTSTATUS values AVLib answers outside drivers with.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusUnsuccessful = 0xC0000001u;
constexpr uint32_t kStatusInvalidParameter = 0xC000000Du;
constexpr uint32_t kStatusNotSupported = 0xC00000BBu;
constexpr uint32_t kStatusNoContext = 0xC00000C2u;
constexpr uint32_t kStatusInvalidHandle = 0xC0000008u;
constexpr uint32_t kStatusDeviceBusy = 0xC0000136u;

// Interrupt registration statuses (the status word of both request forms).
constexpr uint32_t kIrqDone = 0;
constexpr uint32_t kIrqBadRequest = 1;     // bad operation, bad size or handle not found
constexpr uint32_t kIrqNoHardwareBit = 3;
constexpr uint32_t kIrqNoRoom = 4;
constexpr uint32_t kIrqMissingCallback = 5;
constexpr uint32_t kIrqBadSource = 6;
constexpr uint32_t kIrqBadTypeModeLevel = 7;
constexpr uint32_t kIrqSwitchedOff = 8;

constexpr uint32_t kIrqRegister = 1, kIrqUnregister = 2, kIrqReadGroup0 = 3, kIrqReadGroup1 = 4;
constexpr uint32_t kIrqRegistrationSize = 48;

// I2C and GPIO statuses and commands.
constexpr uint32_t kBusDone = 0, kBusBusy = 1, kBusError = 2, kBusNoAsync = 4;
constexpr uint32_t kI2cNone = 0, kI2cRead = 1, kI2cWrite = 2, kI2cStatus = 4, kI2cReset = 8;
constexpr uint32_t kI2cFlagStart = 0x1, kI2cFlagStop = 0x2, kI2cFlagAck = 0x10;
constexpr uint32_t kGpioOpen = 1, kGpioOpenPins = 2, kGpioClosePins = 4, kGpioRead = 8, kGpioWrite = 16;

// One byte over the multimedia I2C bus.
struct I2CControl {
    uint32_t command;
    uint32_t cookie;
    uint32_t data;
    uint32_t flags;
    uint32_t status;
    uint32_t clockRate;
};
static_assert(sizeof(I2CControl) == 24);
static_assert(offsetof(I2CControl, clockRate) == 20);

struct GPIOControl;
using GPIOCompletion = void (*)(void* deviceObject, GPIOControl* control);

// A GPIO request. The words up to the pin count keep their wire offsets; the
// pointers that follow are native.
struct GPIOControl {
    uint32_t command;
    uint32_t flags;  // width of one pin value: 1, 2 or 4 bytes
    uint32_t cookie;
    uint32_t status;
    uint32_t byteCount;
    uint32_t bufferSize;
    uint32_t pinCount;
    uint8_t* pins;    // the requested pins as a bit mask in the first byte
    uint8_t* buffer;
    GPIOCompletion asyncCompletion;
    uint8_t privateInterfaceType[16];
    void* privateInterfaceRoutine;
};
static_assert(offsetof(GPIOControl, pinCount) == 24);
static_assert(offsetof(GPIOControl, pins) == 32);

// IOCTL 0x23212C's buffer: a wire record with 32-bit pointer words (the
// caller's memory lies below 4 GiB).
struct PrivateRequestBlock {
    uint32_t command;
    uint32_t inputSize;
    uint32_t input;
    uint32_t outputSize;
    uint32_t output;
};
static_assert(sizeof(PrivateRequestBlock) == 20);
static_assert(offsetof(PrivateRequestBlock, output) == 16);

// ---- Interfaces by GUID ----

// The published interfaces the video port's query reaches.
constexpr GUID kI2cInterfaceGuid = {0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
constexpr GUID kGpioInterfaceGuid = {0x02295E87, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
constexpr GUID kDxapiInterfaceGuid = {0x8A79BEF0, 0xB915, 0x11D0, {0x91, 0x44, 0x08, 0x00, 0x36, 0xD2, 0xEF, 0x02}};

// The private GUIDs differ only in their last byte: 0x01-0x0B the
// interfaces, 0x0C the private-interface type the GPIO open hands out.
constexpr GUID PrivateGuid(uint8_t last) {
    return GUID{0x5C0E7A10, 0x2B61, 0x4D3F, {0x8E, 0x21, 0x7A, 0x4C, 0x90, 0xB1, 0xD0, last}};
}
constexpr uint8_t kPrivRoot = 0x01, kPrivBiosTables = 0x02, kPrivVipTransport = 0x03, kPrivTableRevisions = 0x04,
                  kPrivTransferLineLimit = 0x05, kPrivReservedPair = 0x06, kPrivCaptureStreams = 0x07,
                  kPrivNotOffered = 0x08, kPrivFieldMode = 0x09, kPrivVipAccess = 0x0A,
                  kPrivInterruptRegistration = 0x0B, kPrivInterfaceType = 0x0C;

// The version D003 asks for.
constexpr uint16_t kVipTransportVersion = 0x101;

// The video port's interface query.
struct QueryInterfaceRecord {
    const GUID* interfaceType;
    uint16_t size;
    uint16_t version;
    void* interface;
    void* interfaceSpecificData;
};

// I2C and GPIO control records (defined with the I2C and GPIO engine).
struct I2CControl;
struct GPIOControl;

using I2cOpenFn = uint32_t (*)(void* deviceObject, uint32_t open, I2CControl* control);
using I2cAccessFn = uint32_t (*)(void* deviceObject, I2CControl* control);
using GpioOpenFn = uint32_t (*)(void* deviceObject, uint32_t ignored, GPIOControl* control);
using GpioAccessFn = uint32_t (*)(void* deviceObject, GPIOControl* control);
using InterfaceReferenceFn = void (*)(void* context);

// The published I2C and GPIO interfaces; size 24 and version 1 are the
// stamps the caller writes.
constexpr uint16_t kI2cGpioInterfaceSize = 24, kI2cGpioInterfaceVersion = 1;
struct I2cInterface {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;
    InterfaceReferenceFn dereference;
    I2cOpenFn open;
    I2cAccessFn access;
};
struct GpioInterface {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;
    InterfaceReferenceFn dereference;
    GpioOpenFn open;
    GpioAccessFn access;
};

// The DirectX kernel video transport: size 68 and version 1, the context is
// the miniport's device extension, then 13 operations in slot order.
constexpr uint16_t kDxapiInterfaceSize = 68, kDxapiInterfaceVersion = 1;
constexpr uint32_t kDxapiOperationCount = 13;
constexpr uint32_t kDxFailure = 0x80004005u;
using DxapiOperationFn = uint32_t (*)(void* hwDeviceExtension, void* input, void* output);
struct DxapiInterface {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;
    InterfaceReferenceFn dereference;
    DxapiOperationFn operations[kDxapiOperationCount];
};

// The private door's record: the caller's interface buffer (or, for the
// root interface, the root table the library writes back). Cleared whenever
// the query is not answered.
struct PrivateQueryRecord {
    void* buffer;
};

// Private interface buffers in their three forms; the size words (24, 12,
// 8) are stamps the caller writes. Operations are untyped here: each
// interface's table says which routine sits in which slot.
using PrivateOperationFn = void (*)();
constexpr uint16_t kPrivateForm24 = 24, kPrivateForm12 = 12, kPrivateForm8 = 8;
struct PrivateInterface24 {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;  // left as the caller set it
    InterfaceReferenceFn dereference;
    PrivateOperationFn operation1;
    PrivateOperationFn operation2;
};
struct PrivateInterface12 {
    uint16_t size;
    uint16_t version;
    PrivateOperationFn operation1;
    PrivateOperationFn operation2;
};
struct PrivateInterface8 {
    uint16_t size;
    uint16_t version;
    PrivateOperationFn operation;
};

// The private-door entry and the root table's shape.
using QueryPrivateInterfaceFn = void (*)(void* deviceObject, const GUID* guid, PrivateQueryRecord* record);
using GetTableByDeviceFn = uint32_t (*)(void* deviceObject, uint8_t* buffer, uint32_t* size);
using RootNoOpFn = uint32_t (*)(void*, void*, void*);
struct RootTable {
    QueryPrivateInterfaceFn queryPrivateInterface;
    GetTableByDeviceFn getMultimediaTableByDevice;
    RootNoOpFn noOp;
};

// Routine shapes of the private interfaces' operations.
using GetTableFn = uint32_t (*)(void* context, uint8_t* buffer, uint32_t* size);
using ReadTableFn = uint32_t (*)(void* context, uint32_t which, uint8_t* buffer, uint32_t* size);
using GetTableRevisionFn = uint32_t (*)(void* context, uint32_t which, uint32_t* revision);
using SetDeviceWordFn = uint32_t (*)(void* deviceObject, uint32_t value);
using GetDeviceWordFn = uint32_t (*)(void* deviceObject, uint32_t* out);
using ReservedOpAFn = uint32_t (*)(void* context, uint32_t a, void* request, uint32_t b);
using ReservedOpBFn = uint32_t (*)(void* context, uint32_t a, uint32_t b, void* request);
using ContextRequestFn = uint32_t (*)(void* context, void* request);

// The table readers' selector.
constexpr uint32_t kTableMultimedia = 1, kTableHardware = 2;

}  // namespace avlib

// Passed to every interrupt client call.
struct AVLibInterruptInfo {
    uint32_t sourceId;
    uint32_t handle;
    uint32_t callCount;  // the client's call count before this call
};
static_assert(sizeof(AVLibInterruptInfo) == 12);

using AVLibInterruptCallback = void (*)(void* userContext, AVLibInterruptInfo* info);

// An interrupt client's registration (size stamp 48).
struct AVLibInterruptRegistration {
    uint32_t size;
    uint32_t type;       // 1, 2, 4, ... 128
    uint32_t operation;  // 1 register, 2 unregister, 3/4 read a group's available ids
    uint32_t sourceId;
    uint32_t mode;       // 1 stays armed; 2, 3: an interrupt-routine client is disarmed after a call
    uint32_t level;      // 1-3
    uint32_t callbacksPresent;  // 1 interrupt routine, 2 DPC, 3 both
    AVLibInterruptCallback isrCallback;
    AVLibInterruptCallback dpcCallback;
    void* userContext;
    uint32_t status;
    uint32_t handle;
};
static_assert(offsetof(AVLibInterruptRegistration, callbacksPresent) == 24);
static_assert(offsetof(AVLibInterruptRegistration, isrCallback) == 32);

