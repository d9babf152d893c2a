// Records AVLib shares with the outside multimedia drivers and with the
// miniport's private request. Records that carry routine pointers or
// addresses are native 64-bit records in their documented field order; the
// size words the library checks are stamps the caller writes.
#pragma once

#include <cstddef>
#include <cstdint>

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

