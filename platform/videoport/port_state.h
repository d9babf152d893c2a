// Internal state of the video-port stand-in, shared by its source files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/videoport/videoport.h"
#include "platform/videoport/vport.h"

namespace platform::vport {

// One mapped window: registers and ports are reserved, never committed
// address space, so only the accessors can reach the board behind them.
enum class WindowKind : uint8_t { Registers, Ports, Memory };
struct Window {
    WindowKind kind;
    uintptr_t base;     // mapped address
    uint32_t length;
    uint64_t physical;  // bus address (registers/memory) or first port
    uint32_t chip;      // board chip of a register window
    bool owned;         // the port reserved the address space itself
};

struct Device {
    Instance info;
    uint32_t index = 0;
    std::u16string registryPath;  // kernel path of the device key
    std::string keyPath;          // same, below HKEY_LOCAL_MACHINE
    uint32_t interruptLevel = 0;
    bool interruptEnabled = false;
    bool timerRunning = false;
    VP_DMA_ADAPTER* dma[2] = {};
    std::vector<void*> allocations;  // pool and common buffers still held
    std::vector<Child> children;     // the last enumeration's
    std::vector<Child> otherChildren;  // the same enumeration's children reported with more to come (234)
};

// Runs HwGetVideoChildDescriptor over the device's children and keeps them.
void WalkChildren(Device& d);

struct KernelCell;  // 32-bit-addressable stand-in for a dispatcher object

struct PortState {
    std::recursive_mutex lock;
    uint32_t module = 0;  // HMODULE of the miniport
    VIDEO_HW_INITIALIZATION_DATA init{};
    uint32_t acceptedSize = 0;
    std::vector<std::unique_ptr<Device>> devices;
    std::map<uintptr_t, Window> windows;  // by mapped address
    std::vector<std::pair<Device*, std::vector<VIDEO_ACCESS_RANGE>>> claims;
    uint32_t romFailuresLeft = 0;
    // bug check
    PVIDEO_BUGCHECK_CALLBACK bugcheck = nullptr;
    void* bugcheckExtension = nullptr;
    uint32_t bugcheckCode = 0, bugcheckSize = 0;
    // DPC queue and timers
    struct Dpc {
        PMINIPORT_DPC_ROUTINE routine;
        void* extension;
        void* context;
    };
    std::vector<Dpc> dpcs;
    struct Timer {
        KTIMER* timer;
        KDPC* dpc;
        uint64_t due;  // simulated µs
    };
    std::vector<Timer> timers;
    uint64_t now = 0;  // simulated µs when no board clock is present
};
PortState& State();

// The device whose extension this is (nullptr when unknown).
Device* DeviceOf(const void* extension);

// Allocation accounting: true when this allocation must fail.
bool AllocationFails(size_t bytes);
void CountAllocation(const std::string& tag, int delta);
std::string TagText(uint32_t tag);

// Releases everything a device holds (Unload).
void ReleaseDeviceResources(Device* d);
void ReleaseAllMemory();
void FreeAllBlocks();

// Runs the caller's code at `irql` on this thread until it ends.
class IrqlScope {
public:
    explicit IrqlScope(KIRQL irql);
    ~IrqlScope();
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;
private:
    KIRQL old_;
};

// Simulated time, in microseconds.
uint64_t NowMicroseconds();
void AdvanceMicroseconds(uint64_t us);

}  // namespace platform::vport
