// The software interrupt, its DPC and event, the other wake-up events, the
// message ring and the overlay poll timer.
#include <algorithm>
#include <cstring>

#include "miniport/core/interrupt.h"

#include "miniport/avlib/context.h"
#include "miniport/core/avlib_glue.h"
#include "miniport/core/detect.h"
#include "miniport/core/hotplug.h"

namespace hlxqm {

namespace {

constexpr uint32_t kRegEnable = 16, kRegStatus = 17;
constexpr uint32_t kSoftwareInterrupt = 1u << 30;
constexpr uint32_t kRingBytes = 256;
constexpr uint32_t kRingSlots = 8;
// The display driver waits for a lock holder in slices of DRM_timeout (4 ms
// by default) and waits again when one runs out. The port hands HwStartIO one
// request at a time and holds itself meanwhile, so a lock wait stalls every
// display's requests: a longer ask (0xFFFFFFFF, "for ever", included) waits
// this long, 25 default slices, and the caller sees a time-out.
constexpr uint32_t kLongestLockWaitMicroseconds = 100000;

uint32_t inputWord(const VIDEO_REQUEST_PACKET* p, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(p->InputBuffer) + 4 * i, 4);
    return v;
}

// The IOCTL table has checked that the input holds a whole record.
kvl::EventRecord eventRecord(const VIDEO_REQUEST_PACKET* p) {
    kvl::EventRecord r{};
    std::memcpy(&r, p->InputBuffer, sizeof(r));
    return r;
}

// The interrupt-event record's first word is the kernel event.
void dpcSetInterruptEvent(PVOID ext, PVOID) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    uint32_t record = e->f.interruptEventRecord;
    if (record == 0) return;
    uint32_t event = 0;
    std::memcpy(&event, Ulong32ToPtr(record), 4);
    if (event) KeSetEvent(Ulong32ToPtr<KEVENT>(event), static_cast<KPRIORITY>(e->f.interruptIncrement), FALSE);
}

// The same as AVLib's client of the software interrupt, called from its DPC.
void dpcSetInterruptEventIfAny(void* ext, AVLibInterruptInfo*) { dpcSetInterruptEvent(ext, nullptr); }

// AVLib owns the interrupt-enable registers while it runs: the software
// interrupt is one of its sources, and the core one of its DPC clients.
bool softwareInterruptClient(HwDeviceExtension* e, uint32_t operation) {
    AVLibInterruptRegistration r{};
    r.size = avlib::kIrqRegistrationSize;
    r.type = 64;
    r.operation = operation;
    r.sourceId = 0x20000200;
    r.mode = 1;
    r.level = 3;
    r.callbacksPresent = 2;
    r.dpcCallback = &dpcSetInterruptEventIfAny;
    r.userContext = e;
    r.handle = e->f.softwareInterruptHandle;
    if (AVLibRegisterInterrupt(static_cast<AVLibContext*>(e->avlib.context), &r) != 0 || r.status != avlib::kIrqDone)
        return false;
    e->f.softwareInterruptHandle = r.handle;
    return true;
}

// From 0x510 the display driver sends the engine's record of the client's
// event, which the engine made from a handle of the calling process; the port
// sets it as it is. Below, the handle itself arrives and only an event of the
// calling process is accepted.
uint32_t referenceEventHandle(uint32_t handle) {
    if (Driver().osVersion >= kOsXp) return handle;
    PVOID object = nullptr;
    if (ObReferenceObjectByHandle(handle, 0, ExEventObjectType, UserMode, &object, nullptr) != STATUS_SUCCESS) return 0;
    return PtrToUlong32(object);
}

// The core's own acknowledge of the software interrupt: while AVLib does not
// run, and while its client list does not hold the core's client.
bool coreOwnsSoftwareInterrupt(const HwDeviceExtension* e) {
    return HasAny(e, ff::DisableAVLIB) || !e->avlibMemory.softwareClientRegistered;
}

// Registers (add) or removes the core's software-interrupt client with
// AVLib; false when the library refuses, and the core then keeps the
// interrupt itself.
bool registerSoftwareClient(HwDeviceExtension* e, bool add) {
    return softwareInterruptClient(e, add ? avlib::kIrqRegister : avlib::kIrqUnregister);
}

}  // namespace

// Event references are kernel objects (below 0x510) or the engine's events;
// both are set through the port.
void SignalEvent(HwDeviceExtension* e, uint32_t reference) {
    if (reference == 0) return;
    DriverState& d = Driver();
    if (d.osVersion < kOsXp || d.services.setEvent == nullptr) KeSetEvent(Ulong32ToPtr<KEVENT>(reference), 0, FALSE);
    else d.services.setEvent(e, Ulong32ToPtr(reference));
}


BOOLEAN HwInterrupt(PVOID ext) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    if (e == nullptr) return FALSE;
    if (e->f.adapterFlags & af::kSecondFunction) return TRUE;
    bool claimed = false;
    if (coreOwnsSoftwareInterrupt(e) && e->f.regsMapped && e->f.interruptEventRecord &&
        (ReadReg(e, kRegStatus) & kSoftwareInterrupt)) {
        WriteReg(e, kRegStatus, kSoftwareInterrupt);
        VideoPortQueueDpc(e, &dpcSetInterruptEvent, nullptr);
        claimed = true;
    }
    if (AvlibRunning(e) && e->avlib.interrupt && e->avlib.interrupt(e->avlib.context)) claimed = true;
    return claimed;
}

bool EnableInterrupts(HwDeviceExtension* e) {
    if (e->f.regsMapped == nullptr) return false;
    if (VideoPortEnableInterrupt(e) != 0) return false;
    if (AvlibRunning(e) && registerSoftwareClient(e, true)) {
        e->avlibMemory.softwareClientRegistered = 1;
        return true;
    }
    WriteReg(e, kRegEnable, ReadReg(e, kRegEnable) | kSoftwareInterrupt);
    return true;
}

bool DisableInterrupts(HwDeviceExtension* e) {
    if (!(e->f.adapterFlags & af::kInterruptEnabled)) return true;
    if (e->avlibMemory.softwareClientRegistered) {
        // The library's other clients keep the interrupt connected.
        registerSoftwareClient(e, false);
        e->avlibMemory.softwareClientRegistered = 0;
    } else {
        WriteReg(e, kRegEnable, ReadReg(e, kRegEnable) & ~kSoftwareInterrupt);
        VideoPortDisableInterrupt(e);
    }
    e->f.adapterFlags &= ~af::kInterruptEnabled;
    return true;
}

uint32_t PostDisplayDriverMessage(LibraryCell* handle, uint32_t code, uint32_t length, const void* data) {
    if (handle == nullptr || handle->extension == nullptr) return 0;
    HwDeviceExtension* e = handle->extension;
    if (e->f.messageEvent == 0) e = e->f.partner;
    if (e == nullptr || e->f.messageEvent == 0) return 0;
    MessageRing& r = e->ring;
    if (r.count >= kRingSlots || length > kRingBytes - r.used || (length && data == nullptr)) return 0;
    uint32_t slot = (r.head + r.count) % kRingSlots;
    r.entries[slot] = {code, length};
    if (length) std::memcpy(r.data + r.used, data, length);
    r.used += length;
    r.count++;
    SignalEvent(e, e->f.messageEvent);
    return 1;
}

uint32_t RegisterInterruptEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (!(e->f.adapterFlags & af::kInterruptEnabled)) return ERROR_INVALID_FUNCTION;
    uint32_t w0 = inputWord(p, 0);
    if (w0 == 0) {
        e->f.interruptEventRecord = 0;
        return 0;
    }
    // Fewer than 12 bytes: word 0 is the record. From 12 bytes, a word 0
    // below 0x10000 is the size of a long request {size, record, increment}:
    // the platform hands out no record address that low.
    if (p->InputBufferLength < 12 || w0 >= 0x10000) {
        e->f.interruptEventRecord = w0;
        return 0;
    }
    if (w0 < 12) return ERROR_INVALID_PARAMETER;
    e->f.interruptEventRecord = inputWord(p, 1);
    e->f.interruptIncrement = inputWord(p, 2);
    return 0;
}

uint32_t RegisterMessageEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (e->f.messageEvent) return ERROR_INSUFFICIENT_BUFFER;
    uint32_t ref = referenceEventHandle(inputWord(p, 0));
    if (ref == 0) return ERROR_INVALID_PARAMETER;
    e->f.messageEvent = ref;
    return 0;
}

uint32_t GetDisplayDriverMessage(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    MessageRing& r = e->ring;
    if (e->f.messageEvent == 0 || r.count == 0) return ERROR_INVALID_FUNCTION;
    kvl::DisplayDriverMessage head{};
    std::memcpy(&head, p->InputBuffer, sizeof(head));
    if (head.capacity != p->OutputBufferLength - sizeof(head)) return ERROR_INSUFFICIENT_BUFFER;
    const auto& entry = r.entries[r.head];
    if (head.capacity < entry.length) return ERROR_INSUFFICIENT_BUFFER;
    auto* out = static_cast<uint8_t*>(p->OutputBuffer);
    std::memset(out + sizeof(head), 0, head.capacity);
    std::memcpy(out + offsetof(kvl::DisplayDriverMessage, code), &entry.code, 4);
    std::memcpy(out + sizeof(head), r.data, entry.length);
    std::memmove(r.data, r.data + entry.length, r.used - entry.length);
    std::memset(r.data + r.used - entry.length, 0, entry.length);
    r.used -= entry.length;
    uint32_t length = entry.length;
    r.head = static_cast<uint8_t>((r.head + 1) % kRingSlots);
    r.count--;
    if (r.count) SignalEvent(e, e->f.messageEvent);
    p->StatusBlock->Information = sizeof(head) + length;
    return 0;
}

uint32_t PostMessageIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    PostDisplayDriverMessage(&e->f.cells[0], inputWord(p, 0), 0, nullptr);
    return 0;
}

uint32_t RegisterModeChangeEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    e->f.modeChangeEvent = referenceEventHandle(inputWord(p, 0));
    if (e->f.partner) e->f.partner->f.modeChangeEvent = e->f.modeChangeEvent;
    return 0;
}

uint32_t RegisterDisplayChangeEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    e->f.displayChangeEvent = referenceEventHandle(inputWord(p, 0));
    if (e->f.partner) e->f.partner->f.displayChangeEvent = e->f.displayChangeEvent;
    return 0;
}

uint32_t SignalModeChangeEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    SignalEvent(e, e->f.modeChangeEvent);
    return 0;
}

void UpdateRotationWords(HwDeviceExtension* e) {
    if (kvl::SharedStateRecord* s = e->f.shared) {
        HwDeviceExtension* partner = e->f.partner;
        bool dual = (s->sharedFlags & 0x4) != 0;
        s->stateMismatch = partner && dual && partner->f.displayChangeState != e->f.displayChangeState;
        s->rotationPending = dual && (e->f.displayChangeState || (partner && partner->f.displayChangeState));
    }
}

uint32_t SetDisplayChangeState(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    e->f.displayChangeState = inputWord(p, 0);
    UpdateRotationWords(e);
    SignalEvent(e, e->f.modeChangeEvent);
    return 0;
}

uint32_t QueryDisplayChangeState(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    std::memcpy(p->OutputBuffer, &e->f.displayChangeState, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

namespace {

constexpr uint32_t kSoftwareEventSource = 0x20000400;
constexpr uint32_t kSoftwareEventBit = 1u << 25;  // register 17
constexpr uint32_t kDfpHotplugSource = 0x10000000, kTvHotplugSource = 0x20020000;

// A hot-plug source's sense register: the sense bit says connected, the
// polarity bit chooses the transition that raises the next interrupt.
struct HotplugSense {
    uint32_t source, reg, senseBit, polarityBit;
};
constexpr HotplugSense kHotplugSenses[] = {
    {kDfpHotplugSource, 161, 1u << 8, 1u << 9},
    {kTvHotplugSource, 100, 1u << 25, 1u << 26},
};

// Families whose panel sense bit can be trusted at interrupt time; on the
// others the state flips with each interrupt.
constexpr uint32_t kPanelSenseFamilies[] = {family::LT41, family::PZ1, family::IX1, family::LT44,
                                            family::LT42, family::PZ2, family::KT52, family::PZ3};

// Hot-plug and software events of one adapter instance, each delivered
// through a client of the library on its interrupt source.
struct HotplugEntry {
    uint32_t source;
    uint32_t clientId;  // the library's handle; 0 before the first registration
    uint32_t event;     // event reference
    uint32_t state;     // 1: connected (the sense bit was set)
};
struct HotplugList {
    const HwDeviceExtension* owner;  // null: a free record
    HotplugEntry entries[kHotplugEntries];
    uint32_t count;
    HotplugEntry softwareEvent;  // state unused
};
// One record per running instance; each start of the library begins its
// instance's record afresh.
HotplugList g_hotplug[kHotplugInstances];

HotplugList* hotplugOf(const HwDeviceExtension* e) {
    for (HotplugList& l : g_hotplug)
        if (l.owner == e) return &l;
    return nullptr;
}

bool panelSenseReadable(const HwDeviceExtension* e) {
    for (uint32_t f : kPanelSenseFamilies)
        if (e->f.chipFamily == f) return true;
    return false;
}

// Records the entry's state and arms the opposite transition. `toggle`:
// the state flips instead of being read from the sense bit.
void armHotplug(HwDeviceExtension* e, HotplugEntry& h, bool toggle) {
    for (const HotplugSense& s : kHotplugSenses) {
        if (s.source != h.source) continue;
        uint32_t value = ReadReg(e, s.reg);
        h.state = toggle ? (h.state ? 0u : 1u) : ((value & s.senseBit) ? 1u : 0u);
        value = h.state ? (value & ~s.polarityBit) : (value | s.polarityBit);
        WriteReg(e, s.reg, value);
    }
}

// The library's DPC client for every hot-plug and software-event source.
void hotplugClient(void* ext, AVLibInterruptInfo* info) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    HotplugList* hp = e ? hotplugOf(e) : nullptr;
    if (hp == nullptr || info == nullptr) return;
    if (info->sourceId == kSoftwareEventSource && hp->softwareEvent.source == kSoftwareEventSource) {
        WriteReg(e, 17, ReadReg(e, 17) | kSoftwareEventBit);
        SignalEvent(e, hp->softwareEvent.event);
        return;
    }
    for (uint32_t i = 0; i < hp->count; ++i) {
        HotplugEntry& h = hp->entries[i];
        if (h.source != info->sourceId) continue;
        armHotplug(e, h, h.source == kDfpHotplugSource && !panelSenseReadable(e));
        SignalEvent(e, h.event);
        return;
    }
}

// One client per source, kept for the life of the instance.
bool registerHotplugClient(HwDeviceExtension* e, HotplugEntry& h) {
    if (h.clientId) return true;
    AVLibInterruptRegistration r{};
    r.size = avlib::kIrqRegistrationSize;
    r.type = 64;
    r.operation = avlib::kIrqRegister;
    r.sourceId = h.source;
    r.mode = 1;
    r.level = 3;
    r.callbacksPresent = 2;
    r.dpcCallback = &hotplugClient;
    r.userContext = e;
    if (AVLibRegisterInterrupt(static_cast<AVLibContext*>(e->avlib.context), &r) != 0 || r.status != avlib::kIrqDone)
        return false;
    h.clientId = r.handle;
    return true;
}

}  // namespace

void ResetHotplugEvents(const HwDeviceExtension* e) {
    HotplugList* l = hotplugOf(e);
    if (l == nullptr) l = hotplugOf(nullptr);
    if (l == nullptr) return;
    *l = HotplugList{};
    l->owner = e;
}

// Input {event handle, source}. Hot-plug events come through the library's
// interrupt clients, so without the library nothing can be registered.
uint32_t RegisterHotplugEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (!AvlibRunning(e)) return ERROR_INVALID_PARAMETER;
    const uint32_t handle = inputWord(p, 0);
    const uint32_t source = p->InputBufferLength >= 8 ? inputWord(p, 1) : 0;
    HotplugList* list = hotplugOf(e);
    if (list == nullptr) return ERROR_INVALID_PARAMETER;
    HotplugList& hp = *list;
    if (source == kSoftwareEventSource) {
        if (HasAny(e, ff::DisableSwInterrupt)) return 0;
        HotplugEntry& h = hp.softwareEvent;
        h.source = kSoftwareEventSource;
        if (!registerHotplugClient(e, h)) return ERROR_INVALID_PARAMETER;
        h.event = referenceEventHandle(handle);
        return 0;
    }
    if (HasAny(e, ff::DisableDFP) || HasAny(e, ff::DisableHotPlugDFP)) return 0;
    HotplugEntry* h = nullptr;
    for (uint32_t i = 0; i < hp.count && h == nullptr; ++i)
        if (hp.entries[i].source == source) h = &hp.entries[i];
    if (h == nullptr) {
        if (hp.count == kHotplugEntries) return ERROR_INVALID_PARAMETER;
        h = &hp.entries[hp.count];
        *h = HotplugEntry{source, 0, 0, 0};
        if (!registerHotplugClient(e, *h)) return ERROR_INVALID_PARAMETER;
        ++hp.count;
    }
    h->event = referenceEventHandle(handle);
    armHotplug(e, *h, false);
    return 0;
}

uint32_t ReferenceEvent(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    kvl::EventRecord r = eventRecord(p);
    PVOID object = nullptr;
    if (ObReferenceObjectByHandle(r.event, 0x1F0003, ExEventObjectType, UserMode, &object, nullptr) != STATUS_SUCCESS)
        return ERROR_INVALID_PARAMETER;
    r.event = PtrToUlong32(object);
    std::memcpy(p->OutputBuffer, &r, sizeof(r));
    p->StatusBlock->Information = sizeof(r);
    return 0;
}

uint32_t DereferenceEvent(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    ObfDereferenceObject(Ulong32ToPtr(eventRecord(p).event));
    return 0;
}

uint32_t SetEventIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    SignalEvent(e, eventRecord(p).event);
    return 0;
}

uint32_t WaitLockEvent(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    kvl::EventRecord r = eventRecord(p);
    LARGE_INTEGER timeout{};
    timeout.QuadPart = -static_cast<LONGLONG>(std::min(r.timeout, kLongestLockWaitMicroseconds)) * 10;
    NTSTATUS st = KeWaitForSingleObject(Ulong32ToPtr(r.event), UserRequest, KernelMode, FALSE, &timeout);
    r.result = st == STATUS_SUCCESS ? 0u : 1u;
    std::memcpy(p->OutputBuffer, &r, sizeof(r));
    p->StatusBlock->Information = sizeof(r);
    return 0;
}

// IOCTL_KVL_NOTIFY_CLIENT belongs to AVLib's private request channel.
uint32_t NotifyClient(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (!AvlibRunning(e)) return 0;
    if (e->avlib.privateRequest == nullptr) return 1;
    return static_cast<uint32_t>(e->avlib.privateRequest(e->avlib.context, p->IoControlCode, p));
}

}  // namespace hlxqm
