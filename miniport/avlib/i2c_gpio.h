// AVLib's I2C engine and GPIO pins.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvI2cGpioState {
    uint32_t reserved;
};

uint32_t AvStartI2c(AVLibContext* ctx);
uint32_t AvStartGpio(AVLibContext* ctx);
