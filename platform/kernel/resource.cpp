// Module resources: the lookup of a module's resource table and the handles
// FindResourceA and LoadResource give out.
#include "platform/kernel/resource.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/kernel/module.h"

namespace platform {
namespace {

// The length of a BMP file header: bitmap resources hold the DIB behind it.
constexpr uint32_t kBmpFileHeaderSize = 14;
// Resource handles carry this tag so that a stray handle of another kind is
// not taken for one.
constexpr uint32_t kResourceTag = 0x7E000000;
constexpr uint32_t kResourceIndexMask = 0x00FFFFFF;

struct Found {
    const HlxResource* row;
    const uint8_t* data;  // what LockResource hands out
    uint32_t size;
    HlxResource copy;  // the row as it was when the handle was made
};

struct Resources {
    std::mutex lock;
    std::map<HMODULE, const HlxResourceTable*> registered;
    // Rows are static data, so one handle per row serves every lookup while
    // its module stays loaded; a module loaded later may put other rows at
    // the same address, which the row's copy tells apart.
    std::deque<Found> found;  // a deque: handed-out entries never move
    std::map<const HlxResource*, HRSRC> handles;
};

Resources& R() {
    static Resources* r = new Resources();
    return *r;
}

bool validTable(const HlxResourceTable* t) { return t && t->signature == kHlxResourceSignature && (t->rows || !t->count); }

const HlxResourceTable* tableOf(HMODULE module) {
    {
        std::lock_guard<std::mutex> g(R().lock);
        auto it = R().registered.find(module);
        if (it != R().registered.end()) return it->second;
    }
    const DWORD saved = GetLastError();
    auto* t = reinterpret_cast<const HlxResourceTable*>(GetProcAddress(module, HLX_RESOURCE_SYMBOL));
    SetLastError(saved);
    return validTable(t) ? t : nullptr;
}

// An integer name, or the "#<number>" text form of one; false for other names.
bool integerName(LPCSTR name, WORD* id) {
    if (IS_INTRESOURCE(name)) {
        *id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] != '#' || name[1] < '0' || name[1] > '9') return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(name + 1, &end, 10);
    if (*end || v > 0xFFFF) return false;
    *id = static_cast<WORD>(v);
    return true;
}

HRSRC handleOf(const HlxResource* row) {
    std::lock_guard<std::mutex> g(R().lock);
    auto it = R().handles.find(row);
    if (it != R().handles.end()) {
        const HlxResource& was = R().found[(it->second & kResourceIndexMask) - 1].copy;
        if (was.type == row->type && was.id == row->id && was.data == row->data && was.size == row->size)
            return it->second;
    }
    Found f{row, static_cast<const uint8_t*>(row->data), row->size, *row};
    const bool picture = row->type == kRtBitmap || row->type == kRtGroupIcon;
    if (picture && f.size >= kBmpFileHeaderSize && f.data[0] == 'B' && f.data[1] == 'M') {
        f.data += kBmpFileHeaderSize;
        f.size -= kBmpFileHeaderSize;
    }
    if (R().found.size() >= kResourceIndexMask) return 0;
    R().found.push_back(f);
    const HRSRC h = kResourceTag | static_cast<uint32_t>(R().found.size());
    R().handles[row] = h;
    return h;
}

const Found* foundOf(uint32_t handle) {
    if ((handle & ~kResourceIndexMask) != kResourceTag) return nullptr;
    const uint32_t index = handle & kResourceIndexMask;
    std::lock_guard<std::mutex> g(R().lock);
    if (index == 0 || index > R().found.size()) return nullptr;
    return &R().found[index - 1];
}

}  // namespace

void RegisterModuleResources(HMODULE module, const HlxResourceTable* table) {
    std::lock_guard<std::mutex> g(R().lock);
    if (table)
        R().registered[module] = table;
    else
        R().registered.erase(module);
}

const HlxResource* ResourceRow(HRSRC resource) {
    const Found* f = foundOf(resource);
    return f ? f->row : nullptr;
}

}  // namespace platform

using namespace platform;

extern "C" HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!module) module = GetModuleHandleA(nullptr);
    char path[MAX_PATH];
    if (GetModuleFileNameA(module, path, sizeof path) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    WORD typeId = 0, id = 0;
    if (!integerName(type, &typeId)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    const HlxResourceTable* table = tableOf(module);
    if (!table) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    bool typeSeen = false;
    const bool named = integerName(name, &id);
    for (uint32_t i = 0; i < table->count; ++i) {
        const HlxResource& row = table->rows[i];
        if (row.type != typeId) continue;
        typeSeen = true;
        if (named && row.id == id) return handleOf(&row);
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}

extern "C" HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!foundOf(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return resource;
}

extern "C" LPVOID LockResource(HGLOBAL data) {
    const Found* f = foundOf(data);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<uint8_t*>(f->data);
}

extern "C" DWORD SizeofResource(HMODULE, HRSRC resource) {
    const Found* f = foundOf(resource);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return f->size;
}
