// Interrupts, DPCs, the HwTimer, one-shot kernel timers and events.
// Everything runs on the calling thread: an interrupt runs the ISRs, then the
// DPCs they queued, before DeliverInterrupt returns.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/core/handles.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/sync.h"
#include "platform/videoport/board_link.h"
#include "platform/videoport/port_state.h"

namespace platform::vport {

// The object behind a kernel reference: a small cell in the low arena, so
// that its address fits a 32-bit record word.
struct KernelCell {
    uint32_t magic;
    // How many times the cell has been handed out; ObfDereferenceObject frees it when this reaches
    // zero.
    uint32_t references;
};

namespace {

constexpr uint32_t kCellMagic = 0x4B434C4C;

// Two indexes over the same cells, by cell address and by object. The reference held in `objects`
// keeps each object alive, so the bare pointer used as key in `byObject` stays valid. Entries must
// be added and removed in both together.
struct Cells {
    std::map<uintptr_t, KObjectRef> objects;
    std::map<KObject*, KernelCell*> byObject;
};
Cells& cells() {
    static Cells* c = new Cells();
    return *c;
}

// Looks the address up without reading through it, so any pointer may be asked about; null means
// it is not a live cell.
KObjectRef objectOf(const void* cell) {
    auto& c = cells();
    auto it = c.objects.find(reinterpret_cast<uintptr_t>(cell));
    return it == c.objects.end() ? nullptr : it->second;
}

// An object has at most one cell: asking again raises the count and gives the same address. Each
// successful call therefore adds one reference that must be given back. Null when the low arena
// has no room.
KernelCell* cellFor(const KObjectRef& object) {
    auto& c = cells();
    auto it = c.byObject.find(object.get());
    if (it != c.byObject.end()) {
        it->second->references++;
        return it->second;
    }
    auto* cell = static_cast<KernelCell*>(lowmem::Alloc(sizeof(KernelCell), "vp:kobject", kSystemPid));
    if (cell == nullptr) return nullptr;
    cell->magic = kCellMagic;
    cell->references = 1;
    c.objects[reinterpret_cast<uintptr_t>(cell)] = object;
    c.byObject[object.get()] = cell;
    return cell;
}

// Set while the ISRs run. The port lock is recursive, so it would not stop an ISR whose register
// access raises the line again on the same thread; this flag does.
bool inInterrupt = false;

// Gives microseconds from now: -10000 becomes 1000, and anything under 10 units rounds down to 0.
uint64_t dueFrom(LARGE_INTEGER t) {
    // Negative: relative, in 100 ns units; positive absolute times are
    // treated as "now" (the port has no wall clock).
    return t.QuadPart < 0 ? static_cast<uint64_t>(-t.QuadPart) / 10 : 0;
}

}  // namespace

uint64_t NowMicroseconds() { return link::NowMicroseconds(); }

// Runs until no DPC is queued and no timer is due. Queued DPCs go first, and after each expired
// timer the queue is looked at again, so work queued by a routine is done before this returns.
void RunDpcs() {
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (;;) {
        if (!s.dpcs.empty()) {
            // Copied and removed before the call, because the routine may queue itself again.
            // VideoPortQueueDpc would refuse it as a duplicate if it were still listed, and adding
            // to the vector could move the entry.
            PortState::Dpc dpc = s.dpcs.front();
            s.dpcs.erase(s.dpcs.begin());
            IrqlScope dispatch(DISPATCH_LEVEL);
            dpc.routine(dpc.extension, dpc.context);
            continue;
        }
        uint64_t now = link::NowMicroseconds();
        // The search starts over each time, since a timer's routine may set or cancel timers. Due
        // timers run in list order, not by due time.
        auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](auto& t) { return t.due <= now; });
        if (it == s.timers.end()) break;
        PortState::Timer t = *it;
        s.timers.erase(it);
        // Disarmed before its DPC runs, so the routine can set the same timer again and have that
        // last.
        t.timer->armed = 0;
        IrqlScope dispatch(DISPATCH_LEVEL);
        if (t.dpc && t.dpc->routine) t.dpc->routine(t.dpc, t.dpc->context, nullptr, nullptr);
    }
}

void AdvanceTime(uint64_t microseconds) {
    // The clock moves first, so timers that fall due within the step fire in the same call.
    link::Advance(microseconds);
    RunDpcs();
}

bool DeliverInterrupt() {
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Answers false for a nested call, or when no miniport has registered an ISR.
    if (inInterrupt || s.init.HwInterrupt == nullptr) return false;
    inInterrupt = true;
    bool claimed = false;
    {
        IrqlScope device(kDeviceIrql);
        // Each enabled device is asked, even after another has claimed the interrupt.
        for (auto& d : s.devices)
            if (d->interruptEnabled) claimed |= s.init.HwInterrupt(d->info.extension) != 0;
    }
    // Cleared before the DPCs run, so an interrupt raised by a DPC is delivered and not turned
    // away as nested.
    inInterrupt = false;
    RunDpcs();
    return claimed;
}

void TickHwTimers() {
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (auto& d : s.devices)
        if (d->timerRunning && s.init.HwTimer) s.init.HwTimer(d->info.extension);
}

// Each success takes a reference on the cell, to be given back through ObfDereferenceObject.
// Answers 0 when the handle is not an event.
uint32_t KernelEventFromHandle(HANDLE event) {
    KObjectRef object = HandleLookup(event, ObjectType::Event);
    if (!object) return 0;
    return PtrToUlong32(cellFor(object));
}

}  // namespace platform::vport

using namespace platform;
using namespace platform::vport;

namespace {
int eventTypeTag;
}
PVOID ExEventObjectType = &eventTypeTag;

extern "C" VP_STATUS VideoPortEnableInterrupt(PVOID ext) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return ERROR_INVALID_PARAMETER;
    d->interruptEnabled = true;
    // One callback serves all devices; the per-device flag decides who is asked. Disabling
    // therefore only clears the flag and leaves the line connected.
    link::ConnectInterrupt([] { DeliverInterrupt(); });
    return 0;
}

extern "C" VP_STATUS VideoPortDisableInterrupt(PVOID ext) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return ERROR_INVALID_PARAMETER;
    d->interruptEnabled = false;
    return 0;
}

extern "C" BOOLEAN VideoPortSynchronizeExecution(PVOID, ULONG, PMINIPORT_SYNCHRONIZE_ROUTINE routine, PVOID context) {
    if (routine == nullptr) return FALSE;
    // The same lock DeliverInterrupt takes, so no ISR runs on another thread while the routine
    // does.
    std::lock_guard<std::recursive_mutex> g(State().lock);
    IrqlScope device(kDeviceIrql);
    return routine(context);
}

extern "C" BOOLEAN VideoPortQueueDpc(PVOID ext, PMINIPORT_DPC_ROUTINE routine, PVOID context) {
    if (routine == nullptr) return FALSE;
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Routine, extension and context must all match to count as the same DPC. The routine is not
    // run here but by the next RunDpcs.
    for (auto& q : s.dpcs)
        if (q.routine == routine && q.extension == ext && q.context == context) return FALSE;  // already queued
    s.dpcs.push_back({routine, ext, context});
    return TRUE;
}

extern "C" void VideoPortStartTimer(PVOID ext) {
    if (Device* d = DeviceOf(ext)) d->timerRunning = true;
}

extern "C" void VideoPortStopTimer(PVOID ext) {
    if (Device* d = DeviceOf(ext)) d->timerRunning = false;
}

extern "C" void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    if (dpc == nullptr) return;
    dpc->routine = routine;
    dpc->context = context;
}

extern "C" void KeInitializeTimer(KTIMER* timer) {
    if (timer == nullptr) return;
    // Drops any pending entry for this address, so a timer initialised again cannot fire from its
    // earlier setting.
    KeCancelTimer(timer);
    timer->armed = 0;
}

extern "C" BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc) {
    if (timer == nullptr) return FALSE;
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Cancelling first keeps a timer in the list at most once, and tells whether it was pending.
    // Even a due time of now waits for the next RunDpcs.
    BOOLEAN wasArmed = KeCancelTimer(timer);
    timer->armed = 1;
    s.timers.push_back({timer, dpc, link::NowMicroseconds() + dueFrom(dueTime)});
    return wasArmed;
}

extern "C" BOOLEAN KeCancelTimer(KTIMER* timer) {
    PortState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](auto& t) { return t.timer == timer; });
    // A timer that has already fired is no longer listed, so cancelling it answers FALSE.
    if (it == s.timers.end()) return FALSE;
    s.timers.erase(it);
    if (timer) timer->armed = 0;
    return TRUE;
}

extern "C" LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
    KObjectRef object;
    {
        std::lock_guard<std::recursive_mutex> g(State().lock);
        // The reference is taken under the lock and keeps the object alive while it is signalled
        // after the lock is released.
        object = objectOf(event);
    }
    LONG previous = 0;
    if (object) SignalObject(object, &previous);
    return previous;
}

// Takes a kernel event or the graphics engine's record of one, whose first
// word is the kernel event; anything else is ignored.
extern "C" LONG VideoPortSetEvent(PVOID, PEVENT event) {
    bool isCell = false;
    {
        std::lock_guard<std::recursive_mutex> g(State().lock);
        isCell = objectOf(event) != nullptr;
    }
    // A known cell is signalled directly. An address that is not committed low memory goes the
    // same way, so its first word is not read; KeSetEvent finds no object for it and answers 0.
    if (isCell || !lowmem::IsCommitted(event, sizeof(uint32_t))) return KeSetEvent(static_cast<PKEVENT>(event), 0, FALSE);
    uint32_t cell = 0;
    std::memcpy(&cell, event, sizeof(cell));
    return KeSetEvent(Ulong32ToPtr<KEVENT>(cell), 0, FALSE);
}

extern "C" NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* timeout) {
    KObjectRef o;
    {
        std::lock_guard<std::recursive_mutex> g(State().lock);
        o = objectOf(object);
    }
    if (!o) return STATUS_INVALID_HANDLE;
    // No timeout waits without limit; a zero or positive one becomes 0 microseconds.
    uint64_t us = timeout ? dueFrom(*timeout) : kWaitForever;
    DWORD r = WaitObject(o, us);
    return r == WAIT_OBJECT_0 ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

// Only objects of the calling process; with ExEventObjectType, only events.
extern "C" NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ULONG, PVOID objectType, KPROCESSOR_MODE, PVOID* object,
                                              PVOID) {
    if (object == nullptr) return STATUS_UNSUCCESSFUL;
    *object = nullptr;
    KObjectRef any = HandleLookup(handle, ObjectType::Any);
    if (!any) return STATUS_INVALID_HANDLE;
    if (objectType == ExEventObjectType && any->type != ObjectType::Event) return STATUS_OBJECT_TYPE_MISMATCH;
    std::lock_guard<std::recursive_mutex> g(State().lock);
    KernelCell* cell = cellFor(any);
    if (cell == nullptr) return STATUS_UNSUCCESSFUL;
    *object = cell;
    return STATUS_SUCCESS;
}

extern "C" void ObfDereferenceObject(PVOID object) {
    std::lock_guard<std::recursive_mutex> g(State().lock);
    auto& c = cells();
    auto it = c.objects.find(reinterpret_cast<uintptr_t>(object));
    if (it == c.objects.end()) return;
    auto* cell = static_cast<KernelCell*>(object);
    // Other holders remain, so the cell and both index entries stay.
    if (--cell->references) return;
    // Goes first, because the key comes from the entry that the next line erases.
    c.byObject.erase(it->second.get());
    c.objects.erase(it);
    lowmem::Free(cell);
}
