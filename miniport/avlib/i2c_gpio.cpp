// I2C and GPIO: not built yet; neither starts.
#include "miniport/avlib/i2c_gpio.h"

#include "miniport/avlib/context.h"

uint32_t AvStartI2c(AVLibContext*) { return kAvNotStarted; }
uint32_t AvStartGpio(AVLibContext*) { return kAvNotStarted; }
