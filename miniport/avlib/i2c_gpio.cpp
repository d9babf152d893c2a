// I2C and GPIO: not built yet; neither starts.
#include "miniport/avlib/i2c_gpio.h"

#include "include/avlib.h"

#include "miniport/avlib/context.h"

uint32_t AvStartI2c(AVLibContext*) { return kAvNotStarted; }
uint32_t AvStartGpio(AVLibContext*) { return kAvNotStarted; }
uint32_t AVLibI2cOpen(void*, uint32_t, avlib::I2CControl*) { return avlib::kStatusUnsuccessful; }
uint32_t AVLibI2cAccess(void*, avlib::I2CControl*) { return avlib::kStatusUnsuccessful; }
uint32_t AVLibGpioOpen(void*, uint32_t, avlib::GPIOControl*) { return avlib::kStatusUnsuccessful; }
uint32_t AVLibGpioAccess(void*, avlib::GPIOControl*) { return avlib::kStatusUnsuccessful; }
