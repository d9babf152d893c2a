// The platform's one handle table. Every HANDLE, HKEY, HMODULE, HWND, HDC,
// HMONITOR ... is a 32-bit value naming a row of this table; the row keeps the
// object's type, its owning process and a reuse count, so a closed, stale,
// foreign or wrongly typed handle is refused instead of dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/types.h"

namespace platform {

enum class ObjectType : uint8_t {
    Any = 0,
    Event,
    Mutex,
    Semaphore,
    Process,
    Thread,
    FileMapping,
    File,
    Key,
    Module,
    Heap,
    Window,
    DC,
    Monitor,
    Bitmap,
    Palette,
    Timer,
    Other,  // stand-ins added by later layers check their own subtype
};

const char* ObjectTypeName(ObjectType t);

// Base of every object a handle can name. Named kernel objects share one
// namespace; the name lives in the object.
struct KObject {
    explicit KObject(ObjectType t) : type(t) {}
    virtual ~KObject() = default;
    ObjectType type;
    std::string name;  // empty for unnamed objects
};
using KObjectRef = std::shared_ptr<KObject>;

// Handle scope: per-process (kernel objects, keys, modules) or global (USER and
// GDI objects, which every process may use).
enum class HandleScope : uint8_t { Process, Global };

// Creates a handle for the calling process (or globally). Returns 0 when the
// table is full.
HANDLE HandleCreate(KObjectRef object, HandleScope scope = HandleScope::Process, uint32_t ownerPid = 0);
// Looks a handle up; nullptr (and ERROR_INVALID_HANDLE as last error) when it
// is closed, stale, of another process, or of another type than `type`.
KObjectRef HandleLookup(HANDLE h, ObjectType type);
template <typename T>
std::shared_ptr<T> HandleGet(HANDLE h, ObjectType type) {
    return std::static_pointer_cast<T>(HandleLookup(h, type));
}
// Like HandleLookup but ignores the owning process (kernel-mode references).
KObjectRef HandleLookupAnyProcess(HANDLE h, ObjectType type);
// Closes a handle; FALSE with ERROR_INVALID_HANDLE when it is not a live handle
// of the calling process.
BOOL HandleClose(HANDLE h);
// Closes every handle a process owns (process end).
void HandleCloseAllOf(uint32_t pid);
// Number of live handles (all processes); tests use it to find leaks.
size_t HandleCount();
size_t HandleCountOf(uint32_t pid);
// Owner of a live handle, 0 when it is global or not live.
uint32_t HandleOwner(HANDLE h);

}  // namespace platform
