// Loading the miniport, VideoPortInitialize, and the per-function bring-up
// (HwFindAdapter then HwInitialize), plus the IOCTL door.
#include <algorithm>
#include <cstring>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/module.h"
#include "platform/machine/machine.h"
#include "platform/videoport/board_link.h"
#include "platform/videoport/port_state.h"

namespace platform::vport {

namespace {

constexpr ULONG kStatusRevisionMismatch = 0xC0000059u;

PortSettings& settingsStore() {
    static PortSettings* s = new PortSettings();
    return *s;
}

Recording& recordStore() {
    static Recording* r = new Recording();
    return *r;
}

// The machine's configured key wins; otherwise one is built from the index, so device 1 ends in
// \0001.
std::string deviceKeyKernelPath(size_t index) {
    const auto& displays = Machine().displays;
    if (index < displays.size() && !displays[index].deviceKey.empty()) return displays[index].deviceKey;
    return "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\"
           "{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\000" +
           std::to_string(index);
}

// Widens character by character without decoding, which is right for ASCII paths.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Strips the machine root: \Registry\Machine\System\X becomes System\X. A path that does not start
// with exactly this prefix comes back whole.
std::string keyBelowMachine(const std::string& kernelPath) {
    static const std::string prefix = "\\Registry\\Machine\\";
    if (kernelPath.size() > prefix.size() && kernelPath.compare(0, prefix.size(), prefix) == 0)
        return kernelPath.substr(prefix.size());
    return kernelPath;
}

// Declared early because findAdapter puts its address into the configuration record.
PVOID getProcAddress(PVOID, const char* name);

// Calls one miniport callback in the system process.
template <typename F>
auto asSystem(F&& f) {
    ScopedProcess sp(kSystemPid);
    return f();
}

// Expects the device to be in the port's list already, so that port calls the miniport makes from
// HwFindAdapter can find it through DeviceOf. The outcome is left in findStatus for Load to judge.
void findAdapter(Device& d, uint32_t bus, uint32_t slot) {
    PortState& s = State();
    d.info.bus = bus;
    d.info.slot = slot;
    // At least 16 bytes, so a miniport that asks for no extension still gets an address of its
    // own, which is what DeviceOf tells devices apart by.
    d.info.extension = lowmem::Alloc(std::max<ULONG>(s.init.HwDeviceExtensionSize, 16), "vp:extension", kSystemPid);
    VIDEO_PORT_CONFIG_INFO config{};
    config.Length = Settings().configInfoLength;
    config.SystemIoBusNumber = bus;
    config.AdapterInterfaceType = kPciBusInterface;
    config.BusInterruptLevel = 11;
    config.BusInterruptVector = 0x3B;
    config.VideoPortGetProcAddress = &getProcAddress;
    // Points into the device's own string, not a temporary, so the path stays valid as long as the
    // device does.
    config.DriverRegistryPath = d.registryPath.c_str();
    config.SystemMemorySize = Settings().systemMemory;
    d.interruptLevel = config.BusInterruptLevel;
    UCHAR again = 0;
    d.info.findStatus = static_cast<uint32_t>(
        asSystem([&] { return s.init.HwFindAdapter(d.info.extension, nullptr, nullptr, &config, &again); }));
}

PVOID getProcAddress(PVOID, const char* name) {
    // A withheld name gets the same null as a name that is not in the table, so the miniport
    // cannot tell the two apart.
    if (name == nullptr || Settings().withheldProcs.count(name)) return nullptr;
    struct Row {
        const char* name;
        PVOID fn;
    };
    static const Row kProcs[] = {
        {"VideoPortAllocatePool", reinterpret_cast<PVOID>(&VideoPortAllocatePool)},
        {"VideoPortFreePool", reinterpret_cast<PVOID>(&VideoPortFreePool)},
        {"VideoPortReleaseCommonBuffer", reinterpret_cast<PVOID>(&VideoPortReleaseCommonBuffer)},
        {"VideoPortAllocateCommonBuffer", reinterpret_cast<PVOID>(&VideoPortAllocateCommonBuffer)},
        {"VideoPortCreateSecondaryDisplay", reinterpret_cast<PVOID>(&VideoPortCreateSecondaryDisplay)},
        {"VideoPortGetDmaAdapter", reinterpret_cast<PVOID>(&VideoPortGetDmaAdapter)},
        {"VideoPortGetVersion", reinterpret_cast<PVOID>(&VideoPortGetVersion)},
        {"VideoPortLockBuffer", reinterpret_cast<PVOID>(&VideoPortLockBuffer)},
        {"VideoPortUnlockBuffer", reinterpret_cast<PVOID>(&VideoPortUnlockBuffer)},
        {"VideoPortSetEvent", reinterpret_cast<PVOID>(&VideoPortSetEvent)},
        {"VideoPortRegisterBugcheckCallback", reinterpret_cast<PVOID>(&VideoPortRegisterBugcheckCallback)},
    };
    for (const Row& r : kProcs)
        if (std::strcmp(r.name, name) == 0) return r.fn;
    return nullptr;
}

}  // namespace

PortState& State() {
    static PortState* s = new PortState();
    return *s;
}

PortSettings& Settings() { return settingsStore(); }
// Assigns over the same object, so references taken earlier from Settings() stay valid and see the
// defaults.
void ResetSettings() { settingsStore() = PortSettings{}; }
Recording& Record() { return recordStore(); }

// Compares addresses only and does not read through the pointer. Null when no device has this
// extension.
Device* DeviceOf(const void* extension) {
    for (auto& d : State().devices)
        if (d->info.extension == extension) return d.get();
    return nullptr;
}

// Loads the module, lets DriverEntry register its callbacks, finds all adapters, initialises them,
// then walks their children. Apart from a missing module or entry point, the answer is
// DriverEntry's status; how each device fared is kept in its own record.
uint32_t Load(const char* name) {
    PortState& s = State();
    // Only one miniport is loaded at a time. Unloading also empties the recording, so the log
    // starts fresh with the new one.
    if (s.module) Unload();
    s.romFailuresLeft = Settings().romImageFailures;
    HMODULE module = asSystem([&] { return LoadLibraryA(name); });
    if (module == 0) return ERROR_MOD_NOT_FOUND;
    // Stored before the entry point is looked up, so a later failure leaves the module for Unload,
    // or the next Load, to free.
    s.module = module;
    using DriverEntryFn = ULONG (*)(PVOID, PVOID);
    auto entry = reinterpret_cast<DriverEntryFn>(asSystem([&] { return GetProcAddress(module, "DriverEntry"); }));
    if (entry == nullptr) return ERROR_PROC_NOT_FOUND;
    // Static because the miniport is given its address, which must stay good after this function
    // returns.
    static uint32_t driverObject = 0x4B564C00;
    std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\hlxqm";
    ULONG status = asSystem([&] { return entry(&driverObject, path.data()); });
    // VideoPortInitialize fills `init` during DriverEntry. Without a find routine no devices are
    // made, even if the status is 0.
    if (status != 0 || s.init.HwFindAdapter == nullptr) return status;

    // Every adapter function of our vendor, in the order the board offers them.
    std::vector<std::pair<uint32_t, uint32_t>> functions = link::DisplayFunctions();
    for (auto [bus, slot] : functions) {
        auto d = std::make_unique<Device>();
        d->index = static_cast<uint32_t>(s.devices.size());
        std::string kernelPath = deviceKeyKernelPath(d->index);
        d->registryPath = widen(kernelPath);
        d->keyPath = keyBelowMachine(kernelPath);
        Device& ref = *d;
        // Listed before the miniport is called. The list holds pointers, so `ref` stays good when
        // the vector grows.
        s.devices.push_back(std::move(d));
        findAdapter(ref, bus, slot);
    }
    // A second pass, so every function has been through HwFindAdapter before the first
    // HwInitialize. Devices that failed to be found and secondary ones are skipped; a secondary
    // one counts as started without it.
    for (auto& d : s.devices) {
        if (d->info.findStatus != 0 || d->info.secondary) continue;
        d->info.initResult = asSystem([&] { return s.init.HwInitialize(d->info.extension); }) != 0;
    }
    // The system asks each started device for its children once it is up.
    for (auto& d : s.devices)
        if (d->info.findStatus == 0 && (d->info.initResult || d->info.secondary)) WalkChildren(*d);
    return status;
}

bool Loaded() { return State().module != 0; }
uint32_t OsVersionSeen() { return State().acceptedSize; }

void Unload() {
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Device resources and memory go while the devices still exist, the extensions next, and the
    // list last, since each step reads what a later one clears.
    for (auto& d : s.devices) ReleaseDeviceResources(d.get());
    ReleaseAllMemory();
    for (auto& d : s.devices)
        if (d->info.extension) lowmem::Free(d->info.extension);
    s.devices.clear();
    s.claims.clear();
    s.dpcs.clear();
    s.timers.clear();
    s.bugcheck = nullptr;
    s.bugcheckExtension = nullptr;
    s.bugcheckSize = 0;
    // Clears the miniport's callbacks before its code is freed below, so that none is left
    // pointing into the unloaded module. Calls such as SendIoctl and DeliverInterrupt then find no
    // hook and refuse.
    s.init = VIDEO_HW_INITIALIZATION_DATA{};
    s.acceptedSize = 0;
    if (s.module) {
        HMODULE m = s.module;
        asSystem([&] { return FreeLibrary(m); });
    }
    s.module = 0;
    recordStore() = Recording{};
}

// Answers a shared list that is rebuilt on each call, so references to its elements do not survive
// the next call. Copy what must be kept.
const std::vector<Instance>& Instances() {
    static std::vector<Instance> view;
    view.clear();
    for (auto& d : State().devices) view.push_back(d->info);
    return view;
}

size_t InstanceCount() {
    size_t n = 0;
    // The same condition Load uses before it walks a device's children: found, and either
    // initialised or secondary.
    for (auto& d : State().devices) n += (d->info.findStatus == 0 && (d->info.initResult || d->info.secondary));
    return n;
}

std::u16string DeviceKeyPath(size_t index) {
    auto& devices = State().devices;
    return index < devices.size() ? devices[index]->registryPath : std::u16string();
}

IoctlResult SendIoctl(size_t index, uint32_t code, const void* input, uint32_t inputLength, uint32_t outputLength) {
    IoctlResult r;
    PortState& s = State();
    // Held through the whole request, which also protects the shared system buffer below.
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (index >= s.devices.size() || s.init.HwStartIO == nullptr) {
        r.status = ERROR_DEV_NOT_EXIST;
        return r;
    }
    Device& d = *s.devices[index];
    // One buffered system buffer, from the low arena so that the miniport
    // sees an address like the ones the system hands it; kept between calls.
    uint32_t size = std::max(inputLength, outputLength);
    static uint8_t* systemBuffer = nullptr;
    static uint32_t systemBufferSize = 0;
    // The buffer only grows and is never below 64 KiB: a 100-byte request allocates 65536 bytes,
    // and a later one of 70000 replaces them.
    if (size > systemBufferSize) {
        if (systemBuffer) lowmem::Free(systemBuffer);
        systemBufferSize = std::max<uint32_t>(size, 64 * 1024);
        systemBuffer = static_cast<uint8_t*>(lowmem::Alloc(systemBufferSize, "vp:ioctl", kSystemPid));
        // Back to zero, so the next request tries to allocate again and does not take the old size
        // for real.
        if (systemBuffer == nullptr) systemBufferSize = 0;
    }
    if (size && systemBuffer == nullptr) {
        r.status = ERROR_NOT_ENOUGH_MEMORY;
        return r;
    }
    uint8_t* buffer = size ? systemBuffer : nullptr;
    // Clears the larger of the two lengths, so nothing from an earlier request shows through: with
    // 8 bytes in and 32 out, bytes 8 to 31 start as zero.
    if (size) std::memset(buffer, 0, size);
    if (input && inputLength) std::memcpy(buffer, input, inputLength);
    STATUS_BLOCK block{};
    VIDEO_REQUEST_PACKET packet{};
    packet.IoControlCode = code;
    packet.StatusBlock = &block;
    // Input and output share one buffer, so the miniport overwrites its input as it writes the
    // answer. A direction with zero length gets a null pointer.
    packet.InputBuffer = inputLength ? buffer : nullptr;
    packet.InputBufferLength = inputLength;
    packet.OutputBuffer = outputLength ? buffer : nullptr;
    packet.OutputBufferLength = outputLength;
    // Whether the miniport took the request and the status it left in the block are separate
    // answers; both are passed on.
    r.handled = s.init.HwStartIO(d.info.extension, &packet);
    r.status = block.Status;
    r.information = static_cast<uint32_t>(block.Information);
    // Copies the full output length, whatever the miniport reported; `information` holds the count
    // it gave.
    if (outputLength) r.bytes.assign(buffer, buffer + outputLength);
    return r;
}

namespace {
void* deviceExtension(size_t index) {
    PortState& s = State();
    return index < s.devices.size() ? s.devices[index]->info.extension : nullptr;
}
// Shared by the set and get calls, which differ only in the hook. A bad index and a hook the
// miniport did not register give the same error.
uint32_t powerRequest(PVIDEO_HW_POWER hook, size_t index, uint32_t id, uint32_t state) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    void* ext = deviceExtension(index);
    if (ext == nullptr || hook == nullptr) return ERROR_DEV_NOT_EXIST;
    VIDEO_POWER_MANAGEMENT request{sizeof(VIDEO_POWER_MANAGEMENT), 1, state};
    return hook(ext, id, &request);
}
}  // namespace

uint32_t SetPowerState(size_t index, uint32_t id, uint32_t state) {
    return powerRequest(State().init.HwSetPowerState, index, id, state);
}
uint32_t GetPowerState(size_t index, uint32_t id, uint32_t state) {
    return powerRequest(State().init.HwGetPowerState, index, id, state);
}
bool ResetHardware(size_t index) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    void* ext = deviceExtension(index);
    if (ext == nullptr || State().init.HwResetHw == nullptr) return false;
    // Asks for a text screen of 80 columns by 25 rows.
    return State().init.HwResetHw(ext, 80, 25) != FALSE;
}
uint32_t QueryInterface(size_t index) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    void* ext = deviceExtension(index);
    if (ext == nullptr || State().init.HwQueryInterface == nullptr) return ERROR_DEV_NOT_EXIST;
    // A query record as a child driver would pass it: size, version, GUID.
    alignas(8) uint8_t query[64] = {};
    // The record is local and zeroed, so only the status reaches the caller; the overload below
    // takes a record the caller can read afterwards.
    return State().init.HwQueryInterface(ext, query);
}
uint32_t QueryInterface(size_t index, void* query) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    void* ext = deviceExtension(index);
    if (ext == nullptr || State().init.HwQueryInterface == nullptr) return ERROR_DEV_NOT_EXIST;
    return State().init.HwQueryInterface(ext, query);
}

namespace {
constexpr uint32_t kChildDescriptorBytes = 256;
constexpr uint32_t kMaxChildren = 64;

// One HwGetVideoChildDescriptor call; the status, with the child filled in.
uint32_t askChild(Device& d, uint32_t childIndex, uint32_t acpiId, Child* out) {
    PortState& s = State();
    // A miniport without the hook looks like one with no children, so a walk ends at its first
    // question.
    if (s.init.HwGetVideoChildDescriptor == nullptr) return ERROR_NO_MORE_DEVICES;
    VIDEO_CHILD_ENUM_INFO info{sizeof(VIDEO_CHILD_ENUM_INFO), kChildDescriptorBytes, childIndex, acpiId,
                               nullptr};
    ULONG type = 0, uid = 0, unused = 0;
    // As large as the size announced in `info`, which is the room the miniport is told it has.
    std::vector<uint8_t> descriptor(kChildDescriptorBytes, 0);
    uint32_t st = asSystem([&] {
        return s.init.HwGetVideoChildDescriptor(d.info.extension, &info, &type, descriptor.data(), &uid, &unused);
    });
    // Filled in whatever the status, so callers must check the status before using the child.
    out->index = childIndex;
    out->type = type;
    out->uid = uid;
    out->descriptor = std::move(descriptor);
    return st;
}
}  // namespace

void WalkChildren(Device& d) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    // Both lists are emptied first, so walking again replaces the children and does not add to
    // them.
    d.children.clear();
    d.otherChildren.clear();
    // Indexes start at 1; QueryChildById uses 0 together with an ACPI id. The limit ends the walk
    // for a miniport that never answers ERROR_NO_MORE_DEVICES. Any status not handled below skips
    // that index and goes on.
    for (uint32_t i = 1; i <= kMaxChildren; ++i) {
        Child c;
        uint32_t st = askChild(d, i, 0, &c);
        if (st == ERROR_NO_MORE_DEVICES) break;
        if (st == ERROR_CONTINUE) d.children.push_back(std::move(c));
        else if (st == ERROR_MORE_DATA) d.otherChildren.push_back(std::move(c));
    }
}

std::vector<Child> Children(size_t index) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    auto& devices = State().devices;
    // A copy made under the lock, so a later walk does not disturb the caller's list.
    return index < devices.size() ? devices[index]->children : std::vector<Child>{};
}

std::vector<Child> OtherChildren(size_t index) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    auto& devices = State().devices;
    return index < devices.size() ? devices[index]->otherChildren : std::vector<Child>{};
}

std::vector<Child> EnumerateChildren(size_t index) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    auto& devices = State().devices;
    if (index >= devices.size()) return {};
    // Asks the miniport afresh and replaces the stored lists, whereas Children only answers what
    // the last walk found.
    WalkChildren(*devices[index]);
    return devices[index]->children;
}

uint32_t QueryChildById(size_t index, uint32_t acpiId, Child* out) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    auto& devices = State().devices;
    if (index >= devices.size()) return ERROR_DEV_NOT_EXIST;
    Child c;
    uint32_t st = askChild(*devices[index], 0, acpiId, &c);
    // `out` is written only for ERROR_CONTINUE and may be null. The device's stored lists are not
    // touched.
    if (out && st == ERROR_CONTINUE) *out = std::move(c);
    return st;
}

std::vector<uint8_t> BugCheck(uint32_t code, uint32_t size) {
    PortState& s = State();
    // Empty unless a callback is registered and the code is the one it was registered for.
    if (s.bugcheck == nullptr || code != s.bugcheckCode) return {};
    // Bytes the callback does not write come back as 0xCD.
    std::vector<uint8_t> buffer(size, 0xCD);
    s.bugcheck(s.bugcheckExtension, code, buffer.data(), size);
    return buffer;
}

uint32_t BugCheckDataSize() { return State().bugcheckSize; }

}  // namespace platform::vport

using namespace platform::vport;

extern "C" ULONG VideoPortInitialize(PVOID, PVOID, VIDEO_HW_INITIALIZATION_DATA* data, PVOID) {
    if (data == nullptr) return kStatusRevisionMismatch;
    const PortSettings& cfg = Settings();
    // Each record size counts only if the settings accept it: 84 with accept84 off is refused even
    // when accept80 is on.
    bool ok = (data->HwInitDataSize == 84 && cfg.accept84) || (data->HwInitDataSize == 80 && cfg.accept80);
    if (!ok) return kStatusRevisionMismatch;
    PortState& s = State();
    // Copied whole, so the miniport's own record need not outlive this call. A refused call
    // returns earlier and leaves the previous registration as it was.
    s.init = *data;
    s.acceptedSize = data->HwInitDataSize;
    return 0;
}

extern "C" VP_STATUS VideoPortGetVersion(PVOID, VPOSVERSIONINFO* info) {
    // The caller sets `Size` before the call; a larger record is accepted, and only the fields
    // below are written.
    if (info == nullptr || info->Size < sizeof(VPOSVERSIONINFO)) return ERROR_INVALID_PARAMETER;
    const PortSettings& cfg = Settings();
    if (cfg.versionFails) return ERROR_INVALID_FUNCTION;
    info->MajorVersion = cfg.major;
    info->MinorVersion = cfg.minor;
    info->BuildNumber = cfg.build;
    info->ServicePackMajor = static_cast<USHORT>(cfg.servicePack);
    info->ServicePackMinor = 0;
    return 0;
}

extern "C" PVOID MmGetSystemRoutineAddress(const char* name) {
    // As with the port's own table, a withheld name and an unknown one both answer null.
    if (name == nullptr || Settings().withheldKernelExports.count(name)) return nullptr;
    struct Row {
        const char* name;
        PVOID fn;
    };
    static const Row kExports[] = {
        {"ExAllocatePoolWithTag", reinterpret_cast<PVOID>(&ExAllocatePoolWithTag)},
        {"ExFreePool", reinterpret_cast<PVOID>(&ExFreePool)},
        {"ExAllocatePool", reinterpret_cast<PVOID>(&ExAllocatePool)},
        {"HalAllocateCommonBuffer", reinterpret_cast<PVOID>(&HalAllocateCommonBuffer)},
        {"HalFreeCommonBuffer", reinterpret_cast<PVOID>(&HalFreeCommonBuffer)},
    };
    for (const Row& r : kExports)
        if (std::strcmp(r.name, name) == 0) return r.fn;
    return nullptr;
}
