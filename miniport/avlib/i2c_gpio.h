// AVLib's I2C engine and GPIO pins.
#pragma once

#include <cstdint>

#include "include/avlib.h"

struct AVLibContext;

struct AvI2cGpioState {
    uint32_t reserved;
};

uint32_t AvStartI2c(AVLibContext* ctx);
uint32_t AvStartGpio(AVLibContext* ctx);

// The published I2C and GPIO interfaces' operations.
uint32_t AVLibI2cOpen(void* deviceObject, uint32_t open, avlib::I2CControl* control);
uint32_t AVLibI2cAccess(void* deviceObject, avlib::I2CControl* control);
uint32_t AVLibGpioOpen(void* deviceObject, uint32_t ignored, avlib::GPIOControl* control);
uint32_t AVLibGpioAccess(void* deviceObject, avlib::GPIOControl* control);
