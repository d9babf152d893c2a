// AVLib's I2C bus (the chip's I2C engine or two GPIO lines toggled by the
// library) and its one GPIO pin, offered to the outside drivers.
#pragma once

#include <cstdint>

#include "include/avlib.h"
#include "platform/videoport/videoport.h"

struct AVLibContext;

// Engine kinds.
constexpr uint32_t kAvI2cNotStarted = 0, kAvI2cNone = 1, kAvI2cEngine = 2, kAvI2cSoftware = 3;
constexpr uint32_t kAvI2cDefaultRate = 1000;
constexpr uint32_t kAvI2cFirstCookie = 32;
constexpr uint32_t kAvGpioFirstCookie = 64;
constexpr uint32_t kAvI2cOwnershipMs = 5000;
constexpr uint32_t kAvBusWaitMs = 100;  // the longest wait on the engine
constexpr uint32_t kAvGpioSlots = 3;

struct AvGpioSlot {
    uint32_t cookie;  // 0: free
    uint8_t pins;
};

struct AvI2cGpioState {
    // I2C: the owner word is 0 free, 1 owned, 2 while an opener takes it.
    uint32_t owner;
    uint32_t cookie;  // the current owner's
    uint32_t lastCall;  // milliseconds of the owner's last open or access
    uint32_t clockRate;
    uint32_t kind;
    // software I2C: select, output enable, output level and input registers, line masks
    uint32_t selectRegister, enableRegister, outputRegister, inputRegister;
    uint32_t dataMask, clockMask;
    // GPIO
    uint8_t freePins;
    AvGpioSlot slots[kAvGpioSlots];
    uint32_t gpioCookie;
};

uint32_t AvStartI2c(AVLibContext* ctx);
uint32_t AvStartGpio(AVLibContext* ctx);

// The I2C interface's two operations and the GPIO interface's.
uint32_t AVLibI2cOpen(void* deviceObject, uint32_t open, avlib::I2CControl* control);
uint32_t AVLibI2cAccess(void* deviceObject, avlib::I2CControl* control);
uint32_t AVLibGpioOpen(void* deviceObject, uint32_t ignored, avlib::GPIOControl* control);
uint32_t AVLibGpioAccess(void* deviceObject, avlib::GPIOControl* control);
// One byte transaction on the bus (also decoder detection); the status
// lands in the record.
void AVLibI2cTransfer(AVLibContext* ctx, avlib::I2CControl* control);
// The same calls on a context (the entries above after the device lookup).
uint32_t AvI2cOpenOn(AVLibContext* ctx, uint32_t open, avlib::I2CControl* control);
uint32_t AvI2cAccessOn(AVLibContext* ctx, avlib::I2CControl* control);
