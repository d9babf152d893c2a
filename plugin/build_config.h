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
