// Control side of the video-port stand-in: loads a miniport, brings up every
// PCI function of the simulated board, sends IOCTLs, raises a bug check, and
// records what the miniport asked of the port (maps, claims, registry, CMOS
// and PCI writes, event-log entries, allocations per tag). Tests, the main
// job and the engine stand-in use it; the miniport only sees videoport.h.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/types.h"

namespace platform::vport {

// One video BIOS call as the miniport made it (registers EAX to EBP).
struct Int10Call {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
};
// What the BIOS answers for one function (AX): AH, and EBX/ECX when given.
struct Int10Answer {
    uint8_t ah = 0;
    bool setsEbx = false;
    uint32_t ebx = 0;
    bool setsEcx = false;
    uint32_t ecx = 0;
};

// Settings read when a miniport is loaded; change them before Load().
struct PortSettings {
    bool accept84 = true;               // VideoPortInitialize takes the 84-byte record
    bool accept80 = true;               // ... and the 80-byte one
    uint32_t configInfoLength = 112;    // size word of the configuration record
    std::set<std::string> withheldProcs;           // VideoPortGetProcAddress answers null
    std::set<std::string> withheldKernelExports;   // MmGetSystemRoutineAddress answers null
    uint32_t major = 5, minor = 1, servicePack = 2, build = 2600;
    bool versionFails = false;
    uint64_t systemMemory = 1ull << 30;
    uint32_t frameBufferMapLimit = 0;   // maps of the frame buffer longer than this fail (0: none)
    std::set<uint64_t> failMapsAt;      // kernel maps starting at these physical addresses fail
    uint32_t romImageFailures = 0;      // VideoPortGetRomImage fails this many times
    bool romWindowMapFails = false;     // the 0xC0000 window cannot be mapped
    bool int10Overwrites837 = false;    // the canned BIOS call scribbles register 837
    uint32_t int10Status = 0;
    // Answers per function (AX, e.g. 0xA08F, 0xA000), used call by call; the
    // last one repeats. Functions without answers get AH = 0, nothing else.
    std::map<uint32_t, std::vector<Int10Answer>> int10Answers;
    uint32_t failAllocationsAfter = UINT32_MAX;  // allocations after this many fail
    std::set<uint32_t> failAllocationNumbers;    // the n-th allocations (1-based) fail
    std::set<uint32_t> failAllocationSizes;      // allocations of exactly these byte counts fail
    bool commonBufferAbove4G = false;   // common buffers report a bus address above 4 GiB
    bool discontiguousPages = false;    // locked pages report physical addresses with a page gap between each
    // Pages (by the address of their first byte) whose physical address reads
    // 4 GiB higher, where no 32-bit bus master reaches them.
    std::set<uint64_t> pagesAbove4G;
    uint32_t agpMaxVersion = 2;         // 0: no AGP services
    uint64_t agpAllocationLimit = 64ull << 20;
    uint32_t agpBaseMisalign = 0;       // added to every AGP physical reservation base
    uint32_t agpMisalignedReservations = UINT32_MAX;  // how many reservations get the misalignment
    bool secondaryDisplayFails = false;
};
PortSettings& Settings();
// The memory behind a physical address as MmGetPhysicalAddress reports it
// (what a bus master reaches); null above 4 GiB or where nothing is committed.
void* PhysicalToCpu(uint64_t physical, uint32_t length);
// Back to the defaults (tests call it between cases).
void ResetSettings();

struct MapRecord {
    uint64_t physical;
    uint32_t length;
    uint32_t inIoSpace;  // flags as passed (bit 3: write-combined)
    uint32_t address;
    bool live;
};
struct LogEntry {
    uint32_t code;
    uint32_t unique;
};
struct BusWrite {
    uint32_t type, bus, slot, offset;
    std::vector<uint8_t> bytes;
};
// One allocation the miniport asked for: routine name, pool type (0 for a
// common buffer), bytes and tag text.
struct PoolRequest {
    std::string routine;
    uint32_t type;
    uint32_t bytes;
    std::string tag;
};
struct Recording {
    std::vector<MapRecord> maps;
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> claims;  // each VerifyAccessRanges call
    std::vector<LogEntry> log;
    std::vector<BusWrite> busWrites;  // CMOS and PCI
    std::vector<std::string> registryWrites;
    std::vector<std::vector<uint32_t>> trappedPorts;
    std::map<std::string, int64_t> liveAllocationsByTag;  // count of live allocations per tag
    std::vector<PoolRequest> poolRequests;                 // every request, in order
    uint32_t allocations = 0;                              // attempts so far
    uint32_t int10Calls = 0;
    std::vector<Int10Call> int10Log;  // every call, registers as passed in
    uint32_t enumerateChildren = 0;  // re-enumerations the miniport asked for
};
Recording& Record();

// What is still held: live maps, claimed ranges, pool/common-buffer blocks.
size_t LiveMaps();
size_t LiveClaims();
int64_t LiveAllocations();
// The simulated 256-byte CMOS (bus data type 0).
uint8_t* CmosBytes();

// One PCI function offered to the miniport.
struct Instance {
    uint32_t bus = 0, slot = 0;  // slot: bits 0-4 device, 5-7 function
    uint32_t findStatus = 0xFFFFFFFF;
    bool initResult = false;
    void* extension = nullptr;
    bool secondary = false;  // created by VideoPortCreateSecondaryDisplay
};

// Loads the named miniport and calls DriverEntry; when VideoPortInitialize
// accepts, runs HwFindAdapter and HwInitialize per function (function 0
// first, unless the board offers its second function first). Returns
// DriverEntry's status. Unload() first when one is loaded.
uint32_t Load(const char* name = "hlxqm");
// Frees the extensions, pool, maps and claims; the miniport stays resident.
void Unload();
bool Loaded();
uint32_t OsVersionSeen();  // size of the record VideoPortInitialize accepted (84, 80, 0)

const std::vector<Instance>& Instances();
// Instances that passed HwFindAdapter and HwInitialize.
size_t InstanceCount();

struct IoctlResult {
    uint32_t status = 0;
    uint32_t information = 0;
    BOOL handled = FALSE;        // HwStartIO's return
    std::vector<uint8_t> bytes;  // the system buffer after the call (output length)
};
// Sends one IOCTL to instance `index` with one buffered system buffer of
// max(input, output) bytes, the input copied in.
IoctlResult SendIoctl(size_t index, uint32_t code, const void* input, uint32_t inputLength, uint32_t outputLength);

// Runs the registered bug-check callback for `code` on a buffer of `size`
// bytes (pre-filled with 0xCD); returns the buffer, empty when no callback.
// The port's power requests to instance `index`: child `id` (0xFFFFFFFF the
// adapter) to `state`, as Windows sends them around a system power change.
uint32_t SetPowerState(size_t index, uint32_t id, uint32_t state);
uint32_t GetPowerState(size_t index, uint32_t id, uint32_t state);
// The port's system-reset hook: HwResetHw's answer (true: no port reset needed).
bool ResetHardware(size_t index);
// An interface query from a child driver: HwQueryInterface's status.
uint32_t QueryInterface(size_t index);
// The same with the child driver's own query record.
uint32_t QueryInterface(size_t index, void* query);

// One display child the miniport reported (status 1246): its child index
// (0 for a query by ACPI id), type, unique id and descriptor bytes.
struct Child {
    uint32_t index = 0;
    uint32_t type = 0;
    uint32_t uid = 0;
    std::vector<uint8_t> descriptor;
};
// The children of instance `index` from the port's last enumeration (run
// after start and whenever the miniport asks for one).
std::vector<Child> Children(size_t index);
// The other children of that enumeration: those the miniport reported with
// more to come (status 234), its multimedia devices.
std::vector<Child> OtherChildren(size_t index);
// Walks instance `index`'s children again, as the port does after start:
// child index 1 upward until the miniport answers 1248 (at most 64); returns
// the children it reported.
std::vector<Child> EnumerateChildren(size_t index);
// Asks instance `index` about one ACPI id (child index 0); the miniport's
// status, with the child in `out` when it reported one.
uint32_t QueryChildById(size_t index, uint32_t acpiId, Child* out);

std::vector<uint8_t> BugCheck(uint32_t code, uint32_t size);
uint32_t BugCheckDataSize();

// Interrupt delivery: the board's line calls this; it runs the ISR of every
// connected instance, then the queued DPCs on this thread.
bool DeliverInterrupt();
// Runs pending DPCs and due kernel timers (simulated time).
void RunDpcs();
// Advances simulated time, then runs the DPCs of timers that came due.
void AdvanceTime(uint64_t microseconds);
// Fires the HwTimer callback of every instance whose timer runs.
void TickHwTimers();
// Called on each KeQuerySystemTime before it answers (null: none): a test
// steps in at the moment a driver reads the clock. The hook may read the
// clock itself; it is not called again from inside.
using ClockReadHook = void (*)(void* user);
void SetClockReadHook(ClockReadHook hook, void* user);

// Kernel object cell for a Win32 event handle (what ObReferenceObjectByHandle
// hands out); the 32-bit address the display driver passes to the miniport.
uint32_t KernelEventFromHandle(HANDLE event);

// Device key of instance i ("\Registry\Machine\System\...\0000" style path).
std::u16string DeviceKeyPath(size_t index);

// Brings up the default board and returns a printable summary (main job).
std::string BringUpSummary(bool* ok);

}  // namespace platform::vport
