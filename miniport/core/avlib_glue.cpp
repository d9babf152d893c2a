// The core's side of AVLib: sizing, the system areas, the start in
// HwInitialize and the services the library calls back.
#include "miniport/core/avlib_glue.h"

#include <cstring>

#include "miniport/core/engine_reset.h"
#include "miniport/core/hotplug.h"
#include "miniport/core/pools.h"

namespace hlxqm {

namespace {

constexpr uint32_t kRequirementsWord = 16;
constexpr uint32_t kInitRecordSize = 32;
// The order matches avlibMemory.areas: descriptors at 0, physical lists at 1. Allocation and
// release both index this table, so a buffer is freed with the size it was allocated with.
constexpr uint32_t kAreaBytes[2] = {kAvDescriptorAreaBytes, kAvPhysicalListAreaBytes};

// Every context gets the same hooks: they only route to the core.
void toggleHook(void* ext, uint32_t on, uint32_t* word) { ToggleWord(ext, on, word); }
uint32_t pllHook(void* ext, uint32_t index) { return ReadPllRegister(static_cast<HwDeviceExtension*>(ext), index); }
constexpr AVLibCoreHooks kHooks = {&toggleHook, &GetAssociatedAvLibContext, &GetAvLibContext, &pllHook};

// Also runs after a half-failed allocation, when one pointer or both are null. Clearing pointer
// and address afterwards keeps a second call from passing on memory already given back.
void freeAreas(HwDeviceExtension* e) {
    auto& m = e->avlibMemory;
    for (int i = 0; i < 2; ++i) {
        FreeAvCommonBuffer(e, m.areas[i], kAreaBytes[i], m.areaPhysical[i]);
        m.areas[i] = nullptr;
        m.areaPhysical[i] = 0;
    }
}

}  // namespace

uint32_t AvlibContextBytes() {
    // The size starts at 0, so a library that fills nothing in counts as having no context.
    AVLibRequirements r{kRequirementsWord, 0, 0, 0};
    AVLibGetContextSize(&r);
    return r.contextSize;
}

// The caller must provide AvlibContextBytes() bytes at the given place. Both state blocks are
// reset before the early return, so with no context the pointer stays null and AllocateAvlibAreas
// switches the library off.
void PlaceAvlibContext(HwDeviceExtension* e, uint8_t* at) {
    uint32_t bytes = AvlibContextBytes();
    e->avlibMemory = HwDeviceExtension::AvlibMemory{};
    e->avlib = HwDeviceExtension::AvlibCallbacks{};
    if (bytes == 0) return;
    std::memset(at, 0, bytes);
    e->avlibMemory.context = reinterpret_cast<AVLibContext*>(at);
}

void AllocateAvlibAreas(HwDeviceExtension* e) {
    auto& m = e->avlibMemory;
    if (m.context == nullptr) {
        Set(e, ff::DisableAVLIB);
        return;
    }
    for (int i = 0; i < 2; ++i) m.areas[i] = static_cast<uint8_t*>(AllocateAvCommonBuffer(e, kAreaBytes[i], &m.areaPhysical[i]));
    // The library needs both areas, so one failure gives up the other as well.
    if (m.areas[0] == nullptr || m.areas[1] == nullptr) {
        freeAreas(e);
        Set(e, ff::DisableAVLIB);
    }
}

void ReleaseAvlib(HwDeviceExtension* e) {
    // Cleared first, so AvlibRunning already answers false when the memory goes away.
    e->f.adapterFlags &= ~af::kAvlibChained;
    e->f.avMemory.avlibRunning = 0;
    freeAreas(e);
    ReleaseAvMemoryReservation(e);
}

// Initialises the library, computes its memory needs and then collects its callbacks. The chained
// flag is set at the very end, once the callbacks and the context are in place.
void StartAvlib(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    auto& m = e->avlibMemory;
    if (HasAny(e, ff::DisableAVLIB) || m.context == nullptr) return;
    ResetHotplugEvents(e);
    AVLibInitRecord init{};
    init.size = kInitRecordSize;
    init.hwDeviceExtension = e;
    init.frameBuffer = f.fbMapped;
    init.biosImage = f.romImage;
    init.registers = f.regsMapped;
    init.reserved = 0;
    init.secondary = f.legacyDecode == 0 ? 1 : 0;
    init.osVersion = Driver().osVersion;
    // The length is forced to 0 without an image, so the library never gets a length with a null
    // pointer.
    init.biosLength = f.romImage ? f.romLength : 0;
    // The init record is a local, but the hook table is static and stays valid after this function
    // returns.
    init.hooks = &kHooks;
    // On failure the callbacks are not fetched and this call does not set the chained flag; the
    // areas stay allocated until ReleaseAvlib.
    if (AVLibInitialize(&init, m.context, f.featureFlags[4], m.areas[0], m.areas[1]) != kAvOk) return;
    f.avMemory.avlibRunning = 1;
    ComputeAvMemoryNeeds(e);
    AVLibQueryInterfaceFn query = nullptr;
    AVLibChildDescriptorFn child = nullptr;
    AVLibNotifyStateFn notify = nullptr;
    AVLibGetCallbacks(&query, &e->avlib.interrupt, &child, &notify, &e->avlib.privateRequest);
    e->avlib.main = query;
    e->avlib.child = child;
    e->avlib.power = notify;
    e->avlib.context = m.context;
    // The library did start, so its areas and the running mark set above have to be taken back
    // here.
    if (query == nullptr) {
        Set(e, ff::DisableAVLIB);
        freeAreas(e);
        f.avMemory.avlibRunning = 0;
        return;
    }
    f.adapterFlags |= af::kAvlibChained;
}

bool AvlibRunning(const HwDeviceExtension* e) {
    return (e->f.adapterFlags & af::kAvlibChained) && !HasAny(e, ff::DisableAVLIB) && e->avlib.context;
}

AVLibContext* GetAssociatedAvLibContext(void* deviceObject) {
    if (deviceObject == nullptr) return nullptr;
    // A null extension is passed straight on; GetAvLibContext turns it into a null context.
    return GetAvLibContext(VideoPortGetAssociatedDeviceExtension(deviceObject));
}

AVLibContext* GetAvLibContext(void* hwDeviceExtension) {
    auto* e = static_cast<HwDeviceExtension*>(hwDeviceExtension);
    return e ? e->avlibMemory.context : nullptr;
}

uint32_t ToggleWord(void*, uint32_t flag, uint32_t* word) {
    // The logical not yields only 0 or 1: a word of 5 becomes 0, and the next toggle makes it 1. A
    // zero flag or null word changes nothing, and the result is 1 either way.
    if (flag && word) *word = !*word;
    return 1;
}

}  // namespace hlxqm
