// Engine events. Each wraps a kernel event object; the record's first word is
// the event's kernel cell (the 32-bit address the miniport's DPC sets).
#include <map>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"
#include "platform/kernel/sync.h"
#include "platform/videoport/vport.h"

using namespace platform;
using platform::engine::detail::Log;

namespace {

// Creates, maps, signals, waits on and frees engine events. Creating and mapping both go through
// makeRecord, which enters the record in a locked table keyed by its address. Setting and waiting
// look the object up there, so a pointer not in the table is answered with 0 or FALSE. Unmapping
// and deleting share dropRecord and are told apart by bit 0 of the flags.
struct EventTable {
    std::mutex lock;
    std::map<ENG_EVENT*, KObjectRef> objects;
};
EventTable& T() {
    static EventTable* t = new EventTable();
    return *t;
}

ENG_EVENT* makeRecord(const KObjectRef& object, uint32_t flags) {
    // A global handle lets the video port hand out the object's kernel cell.
    HANDLE h = HandleCreate(object, HandleScope::Global);
    if (h == 0) return nullptr;
    uint32_t cell = vport::KernelEventFromHandle(h);
    auto* e = static_cast<ENG_EVENT*>(lowmem::Alloc(sizeof(ENG_EVENT), "eng:event", kSystemPid));
    // Either failure undoes both steps, so no handle or record outlives a failed call.
    if (cell == 0 || e == nullptr) {
        if (e) lowmem::Free(e);
        HandleClose(h);
        return nullptr;
    }
    *e = {cell, h, flags};
    std::lock_guard<std::mutex> g(T().lock);
    T().objects[e] = object;
    return e;
}

// Hands back a copy of the reference, so the table lock is released before the caller signals or
// waits; a long wait held under it would block every other event call.
KObjectRef objectOf(ENG_EVENT* e) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().objects.find(e);
    return it == T().objects.end() ? nullptr : it->second;
}

BOOL dropRecord(ENG_EVENT* e) {
    {
        std::lock_guard<std::mutex> g(T().lock);
        // The erase decides who frees: a second drop of the same record finds no entry and stops
        // here. It also precedes the free, so a new record at a reused address cannot meet a stale
        // entry.
        if (T().objects.erase(e) == 0) return FALSE;
    }
    HandleClose(e->handle);
    lowmem::Free(e);
    return TRUE;
}

}  // namespace

extern "C" BOOL EngCreateEvent(PEVENT_ENG* event) {
    ENG_EVENT* e = event ? makeRecord(CreateEventObject(false, false), 0) : nullptr;
    if (event) *event = e;
    Log("EngCreateEvent() = 0x%X", PtrToUlong32(e));
    return e != nullptr;
}

extern "C" PEVENT_ENG EngMapEvent(HDEV hdev, HANDLE userEvent, void*, void*, void*) {
    // The handle belongs to the calling (client) process.
    KObjectRef object = HandleLookup(userEvent, ObjectType::Event);
    ENG_EVENT* e = object ? makeRecord(object, 1) : nullptr;
    Log("EngMapEvent(hdev=0x%X, 0x%X) = 0x%X", hdev, userEvent, PtrToUlong32(e));
    return e;
}

extern "C" BOOL EngUnmapEvent(PEVENT_ENG event) {
    BOOL ok = event && (event->flags & 1) ? dropRecord(event) : FALSE;
    Log("EngUnmapEvent(0x%X) = %d", PtrToUlong32(event), ok);
    return ok;
}

extern "C" BOOL EngDeleteEvent(PEVENT_ENG event) {
    BOOL ok = event && !(event->flags & 1) ? dropRecord(event) : FALSE;
    Log("EngDeleteEvent(0x%X) = %d", PtrToUlong32(event), ok);
    return ok;
}

extern "C" LONG EngSetEvent(PEVENT_ENG event) {
    LONG previous = 0;
    KObjectRef object = objectOf(event);
    if (object) SignalObject(object, &previous);
    Log("EngSetEvent(0x%X) = %d", PtrToUlong32(event), previous);
    return previous;
}

extern "C" BOOL EngWaitForSingleObject(PEVENT_ENG event, LARGE_INTEGER* timeout) {
    KObjectRef object = objectOf(event);
    BOOL ok = FALSE;
    if (object) {
        uint64_t us = UINT64_MAX;
        // Negative timeouts are relative, in 100 ns units: -10,000,000 becomes 1,000,000
        // microseconds, one second. Zero or positive values give 0, and a null pointer leaves
        // UINT64_MAX.
        if (timeout) us = timeout->QuadPart < 0 ? static_cast<uint64_t>(-timeout->QuadPart) / 10 : 0;
        ok = WaitObject(object, us) == WAIT_OBJECT_0;
    }
    Log("EngWaitForSingleObject(0x%X) = %d", PtrToUlong32(event), ok);
    return ok;
}
