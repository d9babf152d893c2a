// The simulated machine: what the configuration file chooses (OS class,
// memory, displays, board, registry contents). Every stand-in reads its
// settings from here; tests and the main job build it with MachineInit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/types.h"

namespace platform {

// Where an OpenGL program's drawing runs. The simulated board runs no 3D
// packets, so drawing shows only when the OpenGL driver draws on the host.
//   Software: every display device's OpenGL\Private key holds the driver's
//             fast-paths-off value (Fp8Off3Hw = 1) at boot;
//   Chip:     the value is left unset, and drawing goes to the board as
//             command packets.
enum class OpenGlRoad : uint8_t { Chip, Software };

// The Windows versions the driver package distinguishes.
enum class OsClass : uint8_t { Win95, Win98, WinMe, NT4, Win2000, WinXP };
const char* OsClassName(OsClass os);
// Parses "95", "98", "me", "nt4", "2000", "xp" (case-insensitive).
bool ParseOsClass(const std::string& text, OsClass* out);

// The version numbers an OS class reports (platformId 1 = the Windows 9x
// family, 2 = the NT family).
struct OsVersion {
    uint32_t major, minor, build, platformId;
};
OsVersion OsVersionOf(OsClass os);

struct DisplayConfig {
    std::string deviceName;  // "\\.\DISPLAY1"
    std::string deviceString = "HLX 5300";
    // Registry path of the adapter's device key, as EnumDisplayDevicesA's DeviceKey.
    std::string deviceKey;
    // Virtual-screen rectangle of the monitor. A display after the first whose
    // rectangle sits at the origin on top of an earlier one is placed to the
    // right of the others (side by side), keeping its size.
    RECT rect{0, 0, 1280, 1024};
    // Work area; all zero = derived from rect (less a 30-pixel task bar on the primary).
    RECT work{0, 0, 0, 0};
    uint32_t bitsPerPixel = 32;
    uint32_t frequency = 75;
    bool primary = false;
    bool attached = true;
};

struct MachineConfig {
    OsClass os = OsClass::WinXP;
    uint32_t servicePack = 2;
    uint64_t physicalMemory = 1ull << 30;  // bytes
    std::string board = "HLX 5300";        // board profile name, read by the board model
    std::string computerName = "WORKSTATION";
    // The user's language as its three-letter abbreviation (upper case), what
    // GetLocaleInfoA answers for LOCALE_SABBREVLANGNAME.
    std::string language = "ENU";
    std::vector<DisplayConfig> displays;   // empty = one default display
    // USER32 without the multi-monitor functions (the one-monitor fall-back path).
    bool multiMonitorApi = true;
    // GetVersionExA fails (a start-up path that must refuse to load).
    bool getVersionFails = false;
    uint32_t processorCount = 2;
    // false: the user is not an administrator, so HKEY_LOCAL_MACHINE refuses
    // write access (the drivers must cope with a read-only machine hive).
    bool userIsAdmin = true;
    // true: every adapter's device key holds "DisablePK3TSInterrupt" = 0 at
    // boot, so the miniport enables the timestamp interrupt and a client's
    // waits sleep instead of spinning; false leaves the miniport's default.
    bool timestampInterrupt = false;
    // The built-in default (and so the tests' base machine) keeps the chip's
    // road; hlxsim's built-in machine and applications take the software one.
    OpenGlRoad openGl = OpenGlRoad::Chip;
    // What hangs on the board's TV output: bit 0 a composite load, bit 1 an
    // S-video load; 0 leaves the board profile's outputs as they are.
    uint32_t tvConnectors = 0;
    // The board's other outputs, by display-type bit (0x01 the CRT, 0x02 the
    // notebook panel, 0x04 the TV, 0x08 the DFP, 0x10 the second CRT, 0x20
    // the external DFP, 0x40 the component output): those switched on or off
    // against the board profile (a display attached, an output fitted), and
    // the notebook's lid. Nothing set leaves the profile as it is.
    uint32_t outputsAttachedOn = 0, outputsAttachedOff = 0;
    uint32_t outputsFittedOn = 0, outputsFittedOff = 0;
    bool lidClosed = false;
    // The board's multimedia parts: the BIOS's multimedia tables (hardware
    // table, multimedia table, reference clock), the video decoder on the VIP
    // bus and on the multimedia I2C bus. Off leaves the profile as it is.
    bool multimedia = false;
    // Registry text in the configuration file's format, applied after the defaults.
    std::string registryText;
};

// The machine in force. MachineInit replaces it: displays and settings take
// the new values and the registry is rebuilt from the defaults plus the
// configuration's registry text. Kernel objects and handles are not touched.
const MachineConfig& Machine();
void MachineInit(const MachineConfig& config);
// Adjusts one setting of the machine in force (tests).
MachineConfig& MachineMutable();

// The built-in default: one display, XP SP2, 1 GiB, the "HLX 5300" board.
MachineConfig DefaultMachineConfig();

// Called by MachineInit after the settings change, so that stand-ins that
// cache derived state (registry defaults, monitors) rebuild it.
using MachineInitHook = void (*)(const MachineConfig&);
void AddMachineInitHook(MachineInitHook hook);

}  // namespace platform
