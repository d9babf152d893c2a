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
constexpr uint32_t kInternalHotplugSource = 0x10000000, kExternalHotplugSource = 0x20020000;
constexpr uint32_t kInternalSenseRegister = 161, kExternalSenseRegister = 100;
constexpr uint32_t kInternalSense = 1u << 8, kInternalArm = 1u << 9;
constexpr uint32_t kExternalSense = 1u << 25, kExternalArm = 1u << 26;
constexpr uint32_t kSoftwareEventAcknowledge = 1u << 25;

// Families whose internal transmitter reports its sense in register 161; on
// the others the state only alternates with each interrupt.
bool readsInternalSense(uint32_t chipFamily) {
    switch (chipFamily) {
    case family::LT41: case family::PZ1: case family::IX1: case family::LT44: case family::LT42: case family::PZ2:
    case family::KT52: case family::PZ3: return true;
    default: return false;
    }
}

// The entry's state from the sense bit (or toggled), and the arm bit set for
// the opposite transition, so the next interrupt comes when the sense changes.
void armHotplug(HwDeviceExtension* e, HwDeviceExtension::HotplugEntry& h, bool fromSense) {
    if (h.source == kInternalHotplugSource) {
        uint32_t v = ReadReg(e, kInternalSenseRegister);
        h.state = fromSense ? ((v & kInternalSense) ? 1u : 0u) : (h.state ? 0u : 1u);
        v = h.state ? (v & ~kInternalArm) : (v | kInternalArm);
        WriteReg(e, kInternalSenseRegister, v);
    } else if (h.source == kExternalHotplugSource) {
        uint32_t v = ReadReg(e, kExternalSenseRegister);
        h.state = (v & kExternalSense) ? 1u : 0u;
        v = h.state ? (v & ~kExternalArm) : (v | kExternalArm);
        WriteReg(e, kExternalSenseRegister, v);
    }
}

// AVLib's DPC client of every hot-plug source and of the software event.
void hotplugClient(void* ext, AVLibInterruptInfo* info) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    if (e == nullptr || info == nullptr) return;
    HwDeviceExtension::Hotplug& hp = e->hotplug;
    if (hp.softwareEvent.client && info->sourceId == hp.softwareEvent.source) {
        WriteReg(e, kRegStatus, kSoftwareEventAcknowledge);
        SignalEvent(e, hp.softwareEvent.event);
        return;
    }
    for (uint32_t i = 0; i < hp.count && i < HwDeviceExtension::kHotplugEntries; ++i) {
        HwDeviceExtension::HotplugEntry& h = hp.entries[i];
        if (h.source != info->sourceId || h.client == 0) continue;
        armHotplug(e, h, h.source != kInternalHotplugSource || readsInternalSense(e->f.chipFamily));
        SignalEvent(e, h.event);
        return;
    }
}

// One AVLib DPC client for the source: its handle, or 0 when refused.
uint32_t registerHotplugClient(HwDeviceExtension* e, uint32_t source) {
    AVLibInterruptRegistration r{};
    r.size = avlib::kIrqRegistrationSize;
    r.type = 64;
    r.operation = avlib::kIrqRegister;
    r.sourceId = source;
    r.mode = 1;
    r.level = 3;
    r.callbacksPresent = 2;
    r.dpcCallback = &hotplugClient;
    r.userContext = e;
    if (AVLibRegisterInterrupt(static_cast<AVLibContext*>(e->avlib.context), &r) != 0 || r.status != avlib::kIrqDone)
        return 0;
    return r.handle;
}

}  // namespace

void ResetHotplugEvents(HwDeviceExtension* e) { e->hotplug = HwDeviceExtension::Hotplug{}; }

// Input {event handle, source}. The software event and the two hot-plug
// sources each get one AVLib client; a later registration for the same
// source only replaces its event.
uint32_t RegisterHotplugEvent(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (!AvlibRunning(e)) return ERROR_INVALID_PARAMETER;
    // Both words are read: a shorter input names no source.
    if (p->InputBufferLength < 8) return ERROR_INVALID_PARAMETER;
    const uint32_t handle = inputWord(p, 0), source = inputWord(p, 1);
    HwDeviceExtension::Hotplug& hp = e->hotplug;
    if (source == kSoftwareEventSource) {
        if (HasAny(e, ff::DisableSwInterrupt)) return 0;
        HwDeviceExtension::HotplugEntry& slot = hp.softwareEvent;
        const uint32_t event = referenceEventHandle(handle);
        if (event == 0) return ERROR_INVALID_PARAMETER;
        if (slot.client == 0 && (slot.client = registerHotplugClient(e, source)) == 0) return ERROR_INVALID_PARAMETER;
        slot.event = event;
        slot.source = source;
        return 0;
    }
    if (HasAny(e, ff::DisableDFP) || HasAny(e, ff::DisableHotPlugDFP)) return 0;
    HwDeviceExtension::HotplugEntry* h = nullptr;
    for (uint32_t i = 0; i < hp.count; ++i)
        if (hp.entries[i].source == source) h = &hp.entries[i];
    const bool fresh = h == nullptr;
    if (fresh && hp.count >= HwDeviceExtension::kHotplugEntries) return ERROR_INVALID_PARAMETER;
    const uint32_t event = referenceEventHandle(handle);
    if (event == 0) return ERROR_INVALID_PARAMETER;
    if (fresh) {
        const uint32_t client = registerHotplugClient(e, source);
        if (client == 0) return ERROR_INVALID_PARAMETER;
        // The entry is whole before the client's DPC can count it.
        h = &hp.entries[hp.count];
        *h = HwDeviceExtension::HotplugEntry{source, client, 0, 0};
        ++hp.count;
    }
    h->event = event;
    armHotplug(e, *h, true);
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
