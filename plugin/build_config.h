// What differs between the plug-in built for the version-5 host (kvlom5gl)
// and the one built for the version-4 host (kvlom4gl): one source, this
// constant chooses.
#pragma once

#ifndef HLX_HOST_SDK
#error "HLX_HOST_SDK names the host SDK generation the plug-in is built for"
#endif

constexpr int kHostSdkVersion = HLX_HOST_SDK;
static_assert(kHostSdkVersion == 4 || kHostSdkVersion == 5);

// The version-4 host's fences are tested by their vertices only: no edge
// crossing tests, and no special case for a fence triangle without area.
constexpr bool kFencesByVertices = kHostSdkVersion < 5;

// The version-4 host's lights get no ambient term and no spot exponent, and
// any attenuation flag means linear attenuation 4 / end.
constexpr bool kLightAmbientAndExponent = kHostSdkVersion >= 5;
// Its materials take emission only from a positive self-illumination, never
// through the material's emission interface.
constexpr bool kMaterialEmissionInterface = kHostSdkVersion >= 5;
// Its triangle batches send vertex colours without the opacity and set no
// white colour for them at the start.
constexpr bool kTriangleColorsWithOpacity = kHostSdkVersion >= 5;
