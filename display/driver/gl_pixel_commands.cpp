// The OpenGL driver's pixel commands. The colour table goes into the first
// queue as one packet; the readback copies a screen rectangle into the
// caller's memory, which the kernel writes only after checking that the
// whole destination is the caller's and the whole source is the desktop or
// one of the caller's own blocks.
#include "display/driver/gl_pixel_commands.h"
#include "display/driver/offscreen.h"

#include <cstring>

#include "display/rqm/engine_setup.h"
#include "display/rqm/queue.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"

namespace hlxq {

namespace {

constexpr uint32_t kPitchOffsetTiling = 0xC0000000;

rqm::RqmQueue* firstQueue(const PDEV* pdev) {
    return pdev->pQueue[0] && pdev->pQueue[0]->queue && pdev->pQueue[0]->queue->ringBase ? pdev->pQueue[0]->queue
                                                                                         : nullptr;
}

// ---------------------------------------------------------------------------
// Readback: where the source lies and where the rows go.

// A run of video memory the CPU may read: its GPU range and CPU address.
struct Area {
    uint64_t gpu = 0, end = 0;
    const uint8_t* cpu = nullptr;
    uint32_t tiling = 0;  // the pitch-offset word's layout bits (30 macro, 31 micro)
    bool holds(uint64_t first, uint64_t last) const { return cpu && first >= gpu && last <= end; }
    const uint8_t* at(uint64_t g) const { return cpu + (g - gpu); }
};

// The desktop: the primary's block.
Area primaryArea(const PDEV* pdev) {
    Area a;
    if (!pdev->primary || !(pdev->primary->flags & kDsVideo)) return a;
    auto* b = static_cast<const OffscreenBlock*>(pdev->primary->storage);
    if (!b || !b->cpu) return a;
    a.gpu = b->gpu;
    a.end = a.gpu + uint64_t{b->pitch} * pdev->cyScreen;
    a.cpu = b->cpu;
    a.tiling = b->pitchOffset & kPitchOffsetTiling;
    return a;
}

// A block of one of the calling process's heaps that holds the whole range.
Area callerBlockArea(const PDEV* pdev, uint64_t first, uint64_t last) {
    rqm::RqmMemState* state = pdev->adapter ? rqm::MemState(pdev->adapter) : nullptr;
    if (!state) return {};
    uint32_t pid = platform::CurrentPid();
    for (rqm::RqmHeap* h = state->heaps; h && h->magic == rqm::kHeapMagic; h = h->next) {
        if (!h->view || h->view->process != pid) continue;
        for (rqm::RqmMemBlock* b = h->blocks; b; b = b->next) {
            Area a{b->gpu, static_cast<uint64_t>(b->gpu) + b->size, static_cast<const uint8_t*>(b->cpu),
                   rqm::RqmPitchOffsetWord(0, b->accessMode, 0) & kPitchOffsetTiling};
            if (a.holds(first, last)) return a;
        }
    }
    return {};
}

struct Readback {
    uint32_t x, y, width, height, layout;
    uint32_t sourceBytes;  // per pixel
    uint32_t destBytes;    // per pixel
    uint64_t sourcePitch;
    uint64_t sourceFirst;  // GPU address of the first source byte
    const uint8_t* source;
    uint32_t sourceTiling;  // layout bits of the surface the rows lie in
    uint8_t* dest;
    uint32_t destPitch;
};

uint32_t destPixelBytes(uint32_t layout) {
    switch (layout) {
        case kLayoutBgra: case kLayoutCopy32: case kLayoutTopDown: return 4;
        case kLayoutBgr: case kLayoutRgb: return 3;
        case kLayoutCopy8: return 1;
        default: return 0;
    }
}

// Checks the request; false when the destination or the source is refused.
bool planReadback(const PDEV* pdev, const PixelTransferRequest* in, Readback* r) {
    r->x = in->x;
    r->y = in->y;
    r->width = in->width;
    r->height = in->height;
    r->layout = in->layout & kLayoutMask;
    r->sourceBytes = in->layout & kLayoutCopy8 ? 1 : 4;
    r->destBytes = destPixelBytes(r->layout);
    r->destPitch = in->destinationPitch;
    if (!r->width || !r->height || r->width > 0x4000 || r->height > 0x4000) return false;

    // The destination: every row, at the caller's pitch, in the caller's memory.
    uint64_t rowBytes = static_cast<uint64_t>(r->width) * r->destBytes;
    if (r->destPitch < rowBytes) return false;
    uint64_t destBytes = static_cast<uint64_t>(r->destPitch) * r->height;
    if (!in->destination || destBytes > 0xFFFFFFFFull - in->destination) return false;
    r->dest = Ulong32ToPtr<uint8_t>(in->destination);
    if (!lowmem::IsOwnedBy(platform::CurrentPid(), r->dest, destBytes)) return false;

    // The source: the pitch-offset word names a surface (offset / 1024 in
    // bits 0-21, pitch / 64 in bits 22-29); each row stays inside its pitch
    // and the whole rectangle inside the desktop or a block of the caller.
    uint32_t pitchOffset = in->pitchOffset;
    uint64_t base = static_cast<uint64_t>(pitchOffset & 0x3FFFFF) << 10;
    r->sourcePitch = static_cast<uint64_t>((pitchOffset >> 22) & 0xFF) << 6;
    uint64_t sourceRow = static_cast<uint64_t>(r->width) * r->sourceBytes;
    if (static_cast<uint64_t>(r->x) * r->sourceBytes + sourceRow > r->sourcePitch) return false;
    r->sourceFirst = base + r->y * r->sourcePitch + static_cast<uint64_t>(r->x) * r->sourceBytes;
    uint64_t last = r->sourceFirst + (r->height - 1) * r->sourcePitch + sourceRow;
    Area area = primaryArea(pdev);
    if (!area.holds(r->sourceFirst, last)) area = callerBlockArea(pdev, r->sourceFirst, last);
    if (!area.holds(r->sourceFirst, last)) return false;
    r->source = area.at(r->sourceFirst);
    r->sourceTiling = area.tiling;
    return true;
}

void convertRow(const Readback& r, const uint8_t* src, uint8_t* dst) {
    for (uint32_t i = 0; i < r.width; ++i) {
        const uint8_t* s = src + i * r.sourceBytes;
        uint8_t* d = dst + i * r.destBytes;
        switch (r.layout) {
            case kLayoutBgra: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = s[3]; break;
            case kLayoutBgr: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; break;
            case kLayoutRgb: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; break;
            case kLayoutCopy8: d[0] = s[0]; break;
            default: std::memcpy(d, s, 4); break;
        }
    }
}

}  // namespace

uint32_t ulPrimaryFormatCode(const PDEV* pdev) {
    switch (pdev->iBitmapFormat) {
        case BMF_8BPP: return 2;
        case BMF_16BPP: return pdev->flRed == 0x7C00 ? 3 : 4;
        case BMF_24BPP: return 5;
        case BMF_32BPP: return 6;
        default: return 0xFFFFFFFF;
    }
}

uint32_t ulDesktopFormatClass(const PDEV* pdev) {
    uint32_t code = ulPrimaryFormatCode(pdev);
    return code >= 2 && code <= 6 ? code - 1 : 0;
}

uint32_t ulColorTableEntry(uint32_t d) {
    uint32_t e = (d & 0xFF) << 16 | (d & 0xFF00) | d >> 16;
    return ((((e >> 3) & 0x1F0000) | (e & 0xFC00)) >> 2 | (e & 0xF8)) >> 3;
}

void vLoadColorTable(PDEV* pdev, const ColorTableRequest* request) {
    int32_t start = request->start;
    int32_t count = request->count;
    if (request->selector != 1 || start < 0 || count <= 0) return;
    // Entries come from the request's own array; none past its end.
    uint32_t entries = start < count ? static_cast<uint32_t>(count - start) : 0;
    if (entries > kColorTableEntries) return;
    rqm::RqmQueue* q = firstQueue(pdev);
    if (!q) return;
    // The header counts the body as written: the first word and the entries.
    uint32_t* c = rqm::RqmQsReserve(q, entries + 2);
    *c++ = kColorTablePacket | entries << 16;
    *c++ = kColorTableFirstWord;
    for (uint32_t i = 0; i < entries; ++i) *c++ = ulColorTableEntry(request->entries[i]);
    rqm::RqmQsCommit(nullptr, q, &c);
}

void vLoadColorTableEscape(PDEV* pdev, const LayerPaletteRequest* request) {
    ColorTableRequest table{};
    table.header = request->header;
    table.selector = request->layerPlane;
    table.start = 0;
    table.count = static_cast<int32_t>(request->entryCount);
    std::memcpy(table.entries, request->entries, sizeof(table.entries));
    vLoadColorTable(pdev, &table);
}

// The rows come through the host-transfer scratch buffer: the 2D engine
// copies each pass there with the request's own control and pitch-offset
// words, and the CPU converts it into the caller's rows.
uint32_t ulReadbackEscape(PDEV* pdev, const PixelTransferRequest* request) {
    Readback r{};
    if (!planReadback(pdev, request, &r)) return 0;
    const uint32_t stride = (r.width * r.sourceBytes + 63) & ~63u;
    uint32_t perPass = r.height;
    while (perPass && static_cast<uint64_t>(perPass) * stride > pdev->ulScratchSize) perPass /= 2;
    // A scratch buffer that cannot hold one row moves nothing: answered as
    // for a layout that writes nothing.
    if (!perPass || !pdev->pvScratch) return 1;
    const bool topDown = r.layout == kLayoutTopDown;
    // The caller names the surface by place and pitch; how its bytes lie
    // (linear or tiled, which the primary changes while on screen) is the
    // driver's to say, so the engine reads the rows and not the tiles.
    const uint32_t word = (request->pitchOffset & ~kPitchOffsetTiling) | r.sourceTiling;
    for (uint32_t done = 0; done < r.height;) {
        const uint32_t rows = r.height - done < perPass ? r.height - done : perPass;
        const POINTL from{static_cast<LONG>(r.x), static_cast<LONG>(r.y + done)};
        const RECTL into{0, 0, static_cast<LONG>(r.width), static_cast<LONG>(rows)};
        vCopyToScratchSync(pdev, word, from, into, stride, request->control);
        // A layout the table does not name downloads its rows and writes nothing.
        for (uint32_t i = 0; r.destBytes && i < rows; ++i) {
            const uint32_t row = topDown ? done + i : r.height - done - i - 1;
            convertRow(r, pdev->pvScratch + uint64_t{i} * stride, r.dest + static_cast<uint64_t>(row) * r.destPitch);
        }
        done += rows;
    }
    return 1;
}

}  // namespace hlxq
