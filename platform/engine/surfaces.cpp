// Engine surfaces and palettes. A device surface is the driver's own record
// (dhsurf); an engine bitmap owns its pixels unless the driver gave them.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::detail::Log;

namespace {

// Keeps surfaces and palettes in handle-keyed tables under one lock. A surface record is filled in
// and then entered with insert, which makes its handle; associating it adds the device, the PDEV
// remembered for that device and the hook flags. Locking hands out a pointer into the record
// itself, valid only until the surface is deleted or the tables are reset. The query functions
// copy state out instead.
struct Surface {
    SURFOBJ so{};
    uint32_t hooks = 0;
    bool associated = false;
    bool ownsBits = false;
    uint32_t locks = 0;
};

struct Palette {
    uint32_t mode;
    std::vector<uint32_t> colors;
    uint32_t masks[3];
};

struct Tables {
    std::mutex lock;
    std::map<HSURF, std::unique_ptr<Surface>> surfaces;
    std::map<HDEV, void*> pdevs;  // the PDEV of each device the engine enabled
    std::map<HENGPALETTE, Palette> palettes;
};
Tables& T() {
    static Tables* t = new Tables();
    return *t;
}

using platform::engine::detail::BitsPerPixel;

HSURF insert(std::unique_ptr<Surface> s) {
    HSURF h = platform::engine::detail::NextHandle();
    // EngUnlockSurface finds the record through this field, so it is set before the surface
    // becomes reachable in the table.
    s->so.hsurf = h;
    std::lock_guard<std::mutex> g(T().lock);
    T().surfaces[h] = std::move(s);
    return h;
}

}  // namespace

namespace platform::engine::detail {
// Leaves the PDEV table alone, so surfaces made afterwards can still be associated with devices
// already enabled.
void ResetSurfaces() {
    ForgetPointers();
    std::lock_guard<std::mutex> g(T().lock);
    T().surfaces.clear();
    T().palettes.clear();
}
}  // namespace platform::engine::detail

namespace {
// Device surfaces and device bitmaps differ only in their type.
HSURF createDeviceOwned(const char* name, void* dhsurf, int32_t cx, int32_t cy, uint32_t format, uint32_t type) {
    HSURF h = 0;
    if (cx > 0 && cy > 0 && BitsPerPixel(format)) {
        auto s = std::make_unique<Surface>();
        s->so.dhsurf = dhsurf;
        s->so.sizlBitmap[0] = cx;
        s->so.sizlBitmap[1] = cy;
        s->so.iBitmapFormat = format;
        s->so.iType = type;
        h = insert(std::move(s));
    }
    Log("%s(0x%X, %d x %d, format %u) = 0x%X", name, PtrToUlong32(dhsurf), cx, cy, format, h);
    return h;
}
}  // namespace

extern "C" HSURF EngCreateDeviceSurface(void* dhsurf, int32_t cx, int32_t cy, uint32_t format) {
    return createDeviceOwned("EngCreateDeviceSurface", dhsurf, cx, cy, format, STYPE_DEVICE);
}

extern "C" HSURF EngCreateDeviceBitmap(void* dhsurf, int32_t cx, int32_t cy, uint32_t format) {
    return createDeviceOwned("EngCreateDeviceBitmap", dhsurf, cx, cy, format, STYPE_DEVBITMAP);
}

extern "C" HSURF EngCreateBitmap(int32_t cx, int32_t cy, int32_t widthBytes, uint32_t format, uint32_t flags,
                                 void* bits) {
    HSURF h = 0;
    uint32_t bpp = BitsPerPixel(format);
    // Smallest row in bytes, rounded up: 10 pixels at 1 bit need (10 + 7) / 8 = 2. The 64-bit
    // product keeps a huge width from overflowing before it is checked.
    int64_t minimum = (static_cast<int64_t>(cx) * bpp + 7) / 8;
    // Staying under 2^31 bytes lets the size below fit 32 bits: rows of 65536 bytes times 32768
    // rows is exactly 2^31 and is refused.
    if (cx > 0 && cy > 0 && bpp && widthBytes >= minimum && static_cast<int64_t>(widthBytes) * cy < (1ll << 31)) {
        auto s = std::make_unique<Surface>();
        uint32_t size = static_cast<uint32_t>(widthBytes) * static_cast<uint32_t>(cy);
        if (!bits) {
            bits = lowmem::Alloc(size, "eng:bitmap", kSystemPid);
            // Marks memory taken here, so that EngDeleteSurface frees it and leaves a caller's
            // bits alone.
            s->ownsBits = bits != nullptr;
        }
        if (bits) {
            s->so.sizlBitmap[0] = cx;
            s->so.sizlBitmap[1] = cy;
            s->so.cjBits = size;
            s->so.pvBits = bits;
            bool topDown = flags & BMF_TOPDOWN;
            // Scan 0 is the top row, which a bottom-up image stores last. With three rows of 8
            // bytes, size is 24, pvScan0 is bits + 16 and lDelta is -8, so stepping down the
            // picture walks back through memory.
            s->so.pvScan0 = topDown ? bits : static_cast<uint8_t*>(bits) + size - widthBytes;
            s->so.lDelta = topDown ? widthBytes : -widthBytes;
            s->so.iBitmapFormat = format;
            s->so.iType = STYPE_BITMAP;
            s->so.fjBitmap = static_cast<uint16_t>(flags);
            h = insert(std::move(s));
        }
    }
    Log("EngCreateBitmap(%d x %d, %d, format %u, flags 0x%X) = 0x%X", cx, cy, widthBytes, format, flags, h);
    return h;
}

namespace platform::engine::detail {
// A null pdev forgets the device. Surfaces already associated keep the pointer they copied, since
// only EngAssociateSurface reads this table.
void RememberPdev(HDEV hdev, void* pdev) {
    std::lock_guard<std::mutex> g(T().lock);
    if (pdev) {
        T().pdevs[hdev] = pdev;
    } else {
        T().pdevs.erase(hdev);
    }
}
}  // namespace platform::engine::detail

extern "C" BOOL EngAssociateSurface(HSURF surface, HDEV hdev, uint32_t hooks) {
    BOOL ok = FALSE;
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().surfaces.find(surface);
        if (it != T().surfaces.end() && hdev != 0) {
            it->second->so.hdev = hdev;
            auto pdev = T().pdevs.find(hdev);
            // A device with no remembered PDEV still associates, but with dhpdev null, so
            // RememberPdev has to come first for the pointer to be filled in.
            it->second->so.dhpdev = pdev == T().pdevs.end() ? nullptr : pdev->second;
            it->second->hooks = hooks;
            it->second->associated = true;
            ok = TRUE;
        }
    }
    Log("EngAssociateSurface(0x%X, hdev=0x%X, hooks=0x%X) = %d", surface, hdev, hooks, ok);
    return ok;
}

extern "C" SURFOBJ* EngLockSurface(HSURF surface) {
    SURFOBJ* so = nullptr;
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().surfaces.find(surface);
        if (it != T().surfaces.end()) {
            it->second->locks++;
            so = &it->second->so;
        }
    }
    Log("EngLockSurface(0x%X) = %s", surface, so ? "locked" : "null");
    return so;
}

extern "C" void EngUnlockSurface(SURFOBJ* surface) {
    if (surface) {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().surfaces.find(surface->hsurf);
        // Stops at zero, so an extra unlock cannot wrap the unsigned count. The caller's pointer
        // is read for its handle and must still be alive.
        if (it != T().surfaces.end() && it->second->locks) it->second->locks--;
    }
    Log("EngUnlockSurface(0x%X)", surface ? surface->hsurf : 0);
}

extern "C" BOOL EngDeleteSurface(HSURF surface) {
    std::unique_ptr<Surface> s;
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().surfaces.find(surface);
        if (it != T().surfaces.end()) {
            // Taking the record out under the lock makes this call its sole owner, so two deletes
            // of one handle cannot both free the bits. The lock count is not consulted.
            s = std::move(it->second);
            T().surfaces.erase(it);
        }
    }
    if (s && s->ownsBits) lowmem::Free(s->so.pvBits);
    Log("EngDeleteSurface(0x%X) = %d", surface, s != nullptr);
    return s != nullptr;
}

extern "C" HENGPALETTE EngCreatePalette(uint32_t mode, uint32_t count, const uint32_t* colors, uint32_t red,
                                        uint32_t green, uint32_t blue) {
    HENGPALETTE h = 0;
    bool indexed = mode == PAL_INDEXED;
    // An indexed palette needs 1 to 65536 colours and an array; the other modes ignore both and
    // keep an empty colour list.
    if ((indexed && count > 0 && count <= 65536 && colors) || mode == PAL_BITFIELDS || mode == PAL_RGB ||
        mode == PAL_BGR) {
        Palette p{mode, {}, {red, green, blue}};
        if (indexed) p.colors.assign(colors, colors + count);
        h = platform::engine::detail::NextHandle();
        std::lock_guard<std::mutex> g(T().lock);
        T().palettes[h] = std::move(p);
    }
    Log("EngCreatePalette(mode %u, %u colours, masks 0x%X/0x%X/0x%X) = 0x%X", mode, count, red, green, blue, h);
    return h;
}

extern "C" BOOL EngDeletePalette(HENGPALETTE palette) {
    BOOL ok;
    {
        std::lock_guard<std::mutex> g(T().lock);
        ok = T().palettes.erase(palette) ? TRUE : FALSE;
    }
    Log("EngDeletePalette(0x%X) = %d", palette, ok);
    return ok;
}

// Returns how many colours were copied; a palette without a colour list gives 0. The palette
// handle comes from ulReserved.
extern "C" uint32_t PALOBJ_cGetColors(PALOBJ* ppalo, uint32_t iStart, uint32_t cColors, uint32_t* pulColors) {
    if (!ppalo || !pulColors) return 0;
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().palettes.find(ppalo->ulReserved);
    if (it == T().palettes.end()) return 0;
    const std::vector<uint32_t>& colors = it->second.colors;
    if (iStart >= colors.size()) return 0;
    // The check above keeps this subtraction from wrapping. With 256 colours, a start of 250 and
    // 16 asked for, 6 are copied.
    const uint32_t n = std::min<uint32_t>(cColors, static_cast<uint32_t>(colors.size()) - iStart);
    std::copy(colors.begin() + iStart, colors.begin() + iStart + n, pulColors);
    return n;
}

namespace platform::engine {

// Takes a snapshot under the lock; an unknown handle or null info returns false and writes
// nothing.
bool QuerySurface(HSURF surface, SurfaceInfo* info) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().surfaces.find(surface);
    if (it == T().surfaces.end() || !info) return false;
    const Surface& s = *it->second;
    *info = {s.so.iType, s.so.iBitmapFormat, s.so.sizlBitmap[0], s.so.sizlBitmap[1], s.so.dhsurf, s.so.hdev,
             s.hooks, s.associated, s.locks};
    return true;
}

bool QueryPalette(HENGPALETTE palette, PaletteInfo* info) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().palettes.find(palette);
    if (it == T().palettes.end() || !info) return false;
    info->mode = it->second.mode;
    info->colors = it->second.colors;
    for (int i = 0; i < 3; ++i) info->masks[i] = it->second.masks[i];
    return true;
}

// Counts every record still in the table, whether or not it is associated or locked.
size_t LiveSurfaces() {
    std::lock_guard<std::mutex> g(T().lock);
    return T().surfaces.size();
}

size_t LivePalettes() {
    std::lock_guard<std::mutex> g(T().lock);
    return T().palettes.size();
}

}  // namespace platform::engine
