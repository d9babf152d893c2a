// The display-driver key lookup: which registry key holds the settings of the
// display-driver instance that drives a display, and whether a given service
// drives it at all. A display another driver drives yields no key; that is
// how the pages tell this package's displays from others. Every deliverable
// that needs the lookup picks its form from the table below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/core/win32.h"

namespace pages {

// The callers' key buffers.
constexpr size_t kDriverKeyPathSize = 1000;
// This package's display-driver service.
constexpr char kPackageService[] = "KVLHLXQ";

enum class DisplayFilter : uint8_t {
    Any,           // the first display device of the name
    PrimaryOnly,   // only a device with the primary-device state flag
    ByNonPrimary,  // primary when the caller's nonPrimary is 0, else only a non-primary one
};

struct DriverKeyForm {
    const char* service;   // the fixed service name; nullptr takes the caller's
    DisplayFilter filter;
    DWORD maxDevices;      // display devices looked at (enumeration indexes below it); 0: all
    bool reportsOrdinal;   // writes the matched device's enumeration index to deviceOrdinal
};

enum class DriverKeyFormId : uint8_t {
    Config,       // hlxqcfg: the caller's service, filtered by nonPrimary
    Adjust,       // hlxqadj: reports the device's enumeration index
    Primary,      // hlxqinf, hlxqevi: the primary display only
    Direct3D,     // hlxqd3d
    MultiScreen,  // hlxqmul: the first ten display devices, reports the index
    Tools,        // the hooks, the hook loader and the setup tools
};

constexpr DriverKeyForm kDriverKeyForms[] = {
    {nullptr, DisplayFilter::ByNonPrimary, 0, false},
    {kPackageService, DisplayFilter::Any, 0, true},
    {kPackageService, DisplayFilter::PrimaryOnly, 0, false},
    {kPackageService, DisplayFilter::Any, 0, false},
    {kPackageService, DisplayFilter::Any, 10, true},
    {kPackageService, DisplayFilter::Any, 0, false},
};
static_assert(std::size(kDriverKeyForms) == static_cast<size_t>(DriverKeyFormId::Tools) + 1);

// Maps a 0-based display ordinal (0 is \\.\DISPLAY1; -1 tries every video
// device in turn) to the driver key's path below HKEY_LOCAL_MACHINE in
// `keyPath` (`keyPathSize` bytes; empty on failure). `serviceName` is read
// by the forms without a fixed service, `nonPrimary` by the Config form.
// Forms that report an ordinal write the enumeration index of the display
// device whose name matched to `deviceOrdinal` (when not null), even when its
// key then belongs to another service. Returns 1 when a key was found, else 0.
int FindDriverKey(DriverKeyFormId form, int displayIndex, char* keyPath, size_t keyPathSize,
                  const char* serviceName = nullptr, int nonPrimary = 0, int* deviceOrdinal = nullptr);

// The display ordinal of a device name such as "\\.\DISPLAY12": the whole
// number after "DISPLAY" less one. kNoDisplayOrdinal for a name without one.
constexpr int kNoDisplayOrdinal = -2;
int DisplayOrdinalOf(const char* deviceName);

}  // namespace pages
