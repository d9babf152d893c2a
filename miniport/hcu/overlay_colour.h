// Overlay colour: the six adjustments (range and set operations), the
// overlay gamma curve, the YCbCr matrix the adjustments feed, the overlay's
// alpha and its allocation.
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

namespace hlxqm {

// Enable: each adjustment's value from its option when it lies in the range
// on a step, else the default; the gamma registers of the loaded gamma.
void HcuLoadOverlayDefaults(HcuContext* c);
// Enable: contrast, saturation and gamma factors 1.0, brightness 0.0, hue 0.
void HcuNeutralOverlayFactors(HcuContext* c);

// Range operations: out an HcuValueRange {value loaded at enable, min, max, step}.
uint32_t HcuGetOvBrightnessRange(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuGetOvGammaRange(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuGetOvContrastRange(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuGetOvSaturationRange(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuGetOvHueRange(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuGetOvAlphaRange(HcuContext*, uint32_t, const void*, void* out);
// Set operations: in the value (a signed word). The factor follows it and
// the matrix is programmed again; 0, nothing changed, for a value outside
// the range or off its step.
uint32_t HcuSetOvBrightness(HcuContext*, uint32_t, const void* in, void*);
uint32_t HcuSetOvGamma(HcuContext*, uint32_t, const void* in, void*);
uint32_t HcuSetOvContrast(HcuContext*, uint32_t, const void* in, void*);
uint32_t HcuSetOvSaturation(HcuContext*, uint32_t, const void* in, void*);
uint32_t HcuSetOvHue(HcuContext*, uint32_t, const void* in, void*);
// 0x0D60: alpha in bits 24-31 (255 for 256), bit 1 unless fully opaque.
uint32_t HcuSetOvAlpha(HcuContext*, uint32_t, const void* in, void*);
// in: an HcuOverlaySource. Records the overlay's CRTC, format and HD flag;
// the hot keys go off while it is held when the rule asks for it.
uint32_t HcuOvAlloc(HcuContext*, uint32_t controller, const void* in, void*);
uint32_t HcuOvFree(HcuContext*, uint32_t controller, const void*, void*);

}  // namespace hlxqm
