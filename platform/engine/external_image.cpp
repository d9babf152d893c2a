// Kernel images loaded by name (EngLoadImage and its partners), the one such
// image the board's package expects, and the calling process's loader list.
//
// The image stands in for the maker's Direct3D/DirectDraw image: it answers
// under the four names the settings allow, resolves the entry names the
// display driver asks for, keeps the service table the driver hands it and
// uses it (a per-device context from the driver's allocator, the queue
// interface), and records every call. Its blends and gradients are the
// engine's software forms run on the blocks' memory once the driver's queue
// has drained, since the board's 3D engine is the image's alone.
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "include/hal_image.h"
#include "include/rqm_records.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/board/tiling.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"
#include "platform/kernel/module.h"

namespace platform::engine {

namespace {

struct ImageState {
    std::mutex lock;
    ImageRecord record;
    HANDLE handle = 0;
    hal::HalServiceTable table{};  // as received; offset 0 holds 0 when it came without its size word
    bool haveTable = false;
    hal::QueueEntryBFn flush = nullptr;  // interface B's queue flush, once asked for
    uint32_t primarySurfaceCount = 0;
    std::map<uint32_t, void*> loaderLists;  // per process, the last list built
};
ImageState& S() {
    static ImageState* s = new ImageState();
    return *s;
}

void note(const char* name) {
    std::lock_guard<std::mutex> g(S().lock);
    S().record.calls.emplace_back(name);
}

uintptr_t slot(uint32_t index) {
    std::lock_guard<std::mutex> g(S().lock);
    return S().haveTable ? S().table.slot[index] : 0;
}

std::u16string lowerName(const char16_t* name) {
    std::u16string s;
    for (; name && *name; ++name) s += (*name >= u'A' && *name <= u'Z') ? char16_t(*name + 32) : *name;
    size_t slash = s.find_last_of(u"\\/");
    return slash == std::u16string::npos ? s : s.substr(slash + 1);
}

// ---- the image's entries ----
constexpr uint32_t kContextBytes = 64;
struct ImageContext {
    uint32_t stamp;  // 'HLXC'
    void* pdev;
    rqm::RqmBlockOp query;  // the last derived surface's block
};
static_assert(sizeof(ImageContext) <= kContextBytes);
constexpr uint32_t kContextStamp = 0x43584C48;

BOOL SetDriverCallsEx(uint32_t version, const hal::HalServiceTable* table) {
    note(hal::kSetDriverCallsEx);
    std::lock_guard<std::mutex> g(S().lock);
    if (Settings().image.refusesTable || !table) return FALSE;
    S().table = *table;
    S().haveTable = true;
    S().record.tableVersion = version;
    S().record.tableWithoutSize = false;
    S().record.table.assign(table->slot, table->slot + hal::kServiceTableSlots);
    return TRUE;
}

void SetDriverCalls(const uintptr_t* fromOffset4) {
    note(hal::kSetDriverCalls);
    std::lock_guard<std::mutex> g(S().lock);
    if (!fromOffset4) return;
    S().table = {};
    std::memcpy(&S().table.slot[1], fromOffset4, sizeof(uintptr_t) * (hal::kServiceTableSlots - 1));
    S().haveTable = true;
    S().record.tableVersion = 0;
    S().record.tableWithoutSize = true;
    S().record.table.assign(fromOffset4, fromOffset4 + hal::kServiceTableSlots - 1);
}

BOOL InitDD(void* pdev, void*, uint32_t, void** context, void*, uint32_t*, uint32_t*) {
    note(hal::kInitDD);
    if (Settings().image.refusesInit || !context) return FALSE;
    auto alloc = reinterpret_cast<hal::HalAllocFn>(slot(hal::kSlotHalAlloc));
    auto* ctx = alloc ? static_cast<ImageContext*>(alloc(pdev, kContextBytes)) : nullptr;
    if (!ctx) return FALSE;
    ctx->stamp = kContextStamp;
    ctx->pdev = pdev;
    *context = ctx;
    // The image's own queue work goes through interface B.
    if (auto getB = reinterpret_cast<hal::GetQueueInterfaceBFn>(slot(hal::kSlotGetQueueInterfaceB))) {
        hal::QueueInterfaceB b{};
        b.slot[0] = hal::kQueueInterfaceBBytes;
        b.slot[1] = 0x8;
        uint32_t answer = getB(pdev, &b, 0x10000);
        std::lock_guard<std::mutex> g(S().lock);
        S().record.queueAnswer = answer;
        S().record.queueFlagsAnswer = static_cast<uint32_t>(b.slot[1]);
        if (answer == 0)
            S().flush = reinterpret_cast<hal::QueueEntryBFn>(b.slot[hal::kQueueBFirstSlot + hal::kQueueFlushQueues]);
    }
    return TRUE;
}

BOOL EnableDD(void*, void*) {
    note("bDD4DISPEnableDD");
    return Settings().image.refusesEnable ? FALSE : TRUE;
}

void SetDDCallBacks(void*, void*, void* callbacks, void*) {
    note("vDD4DISPSetDDCallBacks");
    if (auto* cb = static_cast<DD_CALLBACKS*>(callbacks)) cb->dwFlags |= 0x1;  // CreateSurface is the image's
}

void DisableDD(void*, void*) { note("vDD4DISPDisableDD"); }

void ExitDD(void* pdev, void* context) {
    note("vDD4DISPExitDD");
    auto* ctx = static_cast<ImageContext*>(context);
    if (!ctx || ctx->stamp != kContextStamp) return;
    ctx->stamp = 0;
    if (auto release = reinterpret_cast<hal::HalFreeFn>(slot(hal::kSlotHalFree))) release(pdev, ctx);
}

// The block behind a surface the image made, as a query of the memory
// manager; null for a surface without one.
const void* DeriveSurface(void* context, void*, void* surface) {
    note("pDD4DISPDeriveSurface");
    auto* ctx = static_cast<ImageContext*>(context);
    auto* local = static_cast<const DD_SURFACE_LOCAL*>(surface);
    if (!ctx || ctx->stamp != kContextStamp || !local || !local->lpGbl || !local->lpGbl->dwReserved2) return nullptr;
    ctx->query = {};
    ctx->query.size = sizeof(ctx->query);
    ctx->query.heap = local->lpGbl->dwReserved1;
    ctx->query.block = local->lpGbl->dwReserved2;
    return &ctx->query;
}

// The image's video-port object, which it hands the driver for the device.
uint32_t gDeviceObject = 0x56504F42;
void* QueryDeviceObject(void*, uint32_t kind) {
    note("pDdHslQueryDeviceObject");
    return kind == 1 ? &gDeviceObject : nullptr;
}

void UpdatePdev(void*, void*, void*) { note("vDVDHSLUpdatePDEV"); }

uint32_t VpeAccess(uint32_t, uint32_t, void*, uint32_t, void*) {
    note("VPEAccessCallback");
    return 0;
}

void ResetDxObj(void*, void*) { note("vDD4DISPResetDxObj"); }

// ---- the blend and gradient entries ----

const ImageContext* contextOf(void* context) {
    auto* ctx = static_cast<const ImageContext*>(context);
    return ctx && ctx->stamp == kContextStamp ? ctx : nullptr;
}

// The driver's drawing so far must be in memory before the CPU draws.
void drain(void* pdev) {
    hal::QueueEntryBFn flush;
    {
        std::lock_guard<std::mutex> g(S().lock);
        flush = S().flush;
    }
    if (flush) flush(pdev, nullptr, 0);
}

// An engine bitmap over a linear block of local memory.
struct BlockView {
    HSURF h = 0;
    SURFOBJ* so = nullptr;
    ~BlockView() {
        if (so) EngUnlockSurface(so);
        if (h) EngDeleteSurface(h);
    }
};

uint32_t bitmapFormat(uint32_t bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: return BMF_8BPP;
        case 2: return BMF_16BPP;
        case 3: return BMF_24BPP;
        case 4: return BMF_32BPP;
        default: return 0;
    }
}

// The CPU address of [gpu, gpu + bytes): local memory through the board's
// frame buffer, AGP memory through the bridge's aperture.
void* cpuOf(uint32_t gpu, uint64_t bytes) {
    if (bytes > 0xFFFFFFFFu) return nullptr;
    platform::board::Board* board = platform::board::CurrentBoard();
    platform::board::RangeKind kind{};
    void* cpu = board ? board->translate(gpu, uint32_t(bytes), false, &kind) : nullptr;
    if (cpu && kind == platform::board::RangeKind::FrameBuffer) return cpu;
    return platform::vport::AgpBusToCpu(gpu, uint32_t(bytes));
}

// Whether the CPU sees a tiled block's bytes as rows: a surface register
// of the block's layout and pitch holds the whole block in the linear view
// (the display driver keeps the tiled primary so). Other tiled blocks the
// image leaves alone.
bool shownAsRows(const void* cpu, uint64_t bytes, uint32_t pitch, bool macro, bool micro) {
    using platform::board::TileLayout;
    if (!macro && !micro) return true;
    platform::board::Board* board = platform::board::CurrentBoard();
    const uint8_t* fb = board ? board->frameBuffer() : nullptr;
    platform::board::SurfaceWindows* windows = board ? board->surfaceWindows() : nullptr;
    if (!fb || !windows || static_cast<const uint8_t*>(cpu) < fb) return false;
    const uint64_t offset = uint64_t(static_cast<const uint8_t*>(cpu) - fb);
    const TileLayout layout = macro && micro ? TileLayout::MacroMicro : macro ? TileLayout::Macro : TileLayout::Micro;
    std::shared_lock<std::shared_mutex> g(windows->lock());
    for (uint32_t i = 0; i < platform::board::surfreg::kCount; ++i) {
        const platform::board::SurfaceWindows::Window w = windows->window(i);
        if (w.span && w.layout == layout && w.pitch == pitch && offset >= w.lower &&
            offset + bytes <= w.lower + w.span)
            return true;
    }
    return false;
}

bool viewOf(uint32_t gpu, uint32_t pitchPixels, uint32_t height, uint32_t bytesPerPixel, bool macro, bool micro,
            BlockView* v) {
    const uint32_t format = bitmapFormat(bytesPerPixel);
    const uint64_t stride = uint64_t(pitchPixels) * bytesPerPixel;
    if (!format || !stride || !height || stride > 0x10000 || height > 0x4000) return false;
    void* cpu = cpuOf(gpu, stride * height);
    if (!cpu || !shownAsRows(cpu, stride * height, uint32_t(stride), macro, micro)) return false;
    v->h = EngCreateBitmap(int32_t(pitchPixels), int32_t(height), int32_t(stride), format, BMF_TOPDOWN, cpu);
    v->so = v->h ? EngLockSurface(v->h) : nullptr;
    return v->so != nullptr;
}

// Bytes per pixel of the formats the image draws: the texture codes of a
// blend, the surface codes of a gradient. The engine's 16-bit forms are
// 5:6:5, so a 5:5:5 block is left alone.
uint32_t texelBytes(uint32_t textureCode) {
    switch (textureCode) {
        case 2: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}
uint32_t pixelBytes(uint32_t surfaceCode) {
    switch (surfaceCode) {
        case 2: return 1;
        case 4: return 2;
        case 5: return 3;
        case 6: return 4;
        default: return 0;
    }
}

// The clip rectangles of a request, bounded by what one batch can hold.
constexpr uint32_t kMostRects = 1024;
const RECTL* rectsOf(uint32_t address, uint32_t count) {
    return address && count && count <= kMostRects ? reinterpret_cast<const RECTL*>(uintptr_t(address)) : nullptr;
}

CLIPOBJ rectClip(const RECTL& r) {
    CLIPOBJ c{};
    c.iDComplexity = DC_RECT;
    c.rclBounds = r;
    return c;
}

// The driver's request: source and target by GPU address; each clip
// rectangle blends the whole source rectangle onto the target rectangle.
// Answers 1 when drawn; a tiled block the CPU does not see as rows is not
// drawn.
uint32_t AlphaBlt(void* context, void* request) {
    note("vGDI3DAlphaBlt");
    const ImageContext* ctx = contextOf(context);
    auto* r = static_cast<const hal::BlendRequest*>(request);
    if (!ctx || !r || r->size != sizeof(hal::BlendRequest)) return 0;
    const RECTL* rects = rectsOf(r->rects, r->rectCount);
    if (!rects) return 0;
    drain(ctx->pdev);
    BlockView src, dst;
    if (!viewOf(r->srcOffset, r->srcPitchPixels, r->srcHeight, texelBytes(r->srcFormat), r->srcMacro, r->srcMicro,
                &src) ||
        !viewOf(r->dstOffset, r->dstPitchPixels, r->dstHeight, texelBytes(r->dstFormat), r->dstMacro, r->dstMicro,
                &dst))
        return 0;
    BLENDOBJ blend{{AC_SRC_OVER, 0, uint8_t(r->constantAlpha), uint8_t(r->perPixel ? AC_SRC_ALPHA : 0)}};
    for (uint32_t i = 0; i < r->rectCount; ++i) {
        CLIPOBJ clip = rectClip(rects[i]);
        RECTL d = r->dstRect, s = r->srcRect;
        EngAlphaBlend(dst.so, src.so, &clip, nullptr, &d, &s, &blend);
    }
    return 1;
}

// The gradient's corners (or triangle) over each clip rectangle.
uint32_t GradientFill(void* context, void* request) {
    note("vGDI3DGradientFill");
    const ImageContext* ctx = contextOf(context);
    auto* r = static_cast<const hal::GradientRequest*>(request);
    if (!ctx || !r || r->size != sizeof(hal::GradientRequest) || !r->vertices || r->mode > GRADIENT_FILL_TRIANGLE)
        return 0;
    const RECTL* rects = rectsOf(r->rects, r->rectCount);
    if (!rects) return 0;
    drain(ctx->pdev);
    BlockView target;
    if (!viewOf(r->gpuOffset, r->pitchPixels, r->height, pixelBytes(r->formatCode), r->macroTiled, r->microTiled,
                &target))
        return 0;
    auto* vertices = reinterpret_cast<TRIVERTEX*>(uintptr_t(r->vertices));
    const bool triangle = r->mode == GRADIENT_FILL_TRIANGLE;
    GRADIENT_RECT corners{0, 1};
    GRADIENT_TRIANGLE three{0, 1, 2};
    for (uint32_t i = 0; i < r->rectCount; ++i) {
        CLIPOBJ clip = rectClip(rects[i]);
        RECTL extents = rects[i];
        POINTL dither{0, 0};
        EngGradientFill(target.so, &clip, nullptr, vertices, triangle ? 3 : 2,
                        triangle ? static_cast<void*>(&three) : static_cast<void*>(&corners), 1, &extents, &dither,
                        r->mode);
    }
    return 1;
}

// Entries the driver resolves but never calls.
template <int N>
uint32_t Unused() {
    static const char* const kNames[] = {"vGDI3DStretchBlt",         "vGDI3DAATextOut",
                                         "vDdHslVideoMemoryAlloc",   "bDdHslVideoMemoryFree",
                                         "bDdHslQueryCIInfo",        "bDdHslQueryRegistryValue",
                                         "dDdHslEscape",             "pDdHslSharedMemCalloc",
                                         "bDdHslSharedMemFree"};
    note(kNames[N]);
    return 0;
}

struct Export {
    const char* name;
    void* address;
};
template <typename F>
void* A(F f) {
    return reinterpret_cast<void*>(f);
}
const Export kExports[] = {
    {hal::kInitDD, A(&InitDD)},
    {hal::kSetDriverCalls, A(&SetDriverCalls)},
    {hal::kSetDriverCallsEx, A(&SetDriverCallsEx)},
    {"bDD4DISPEnableDD", A(&EnableDD)},
    {"vDD4DISPSetDDCallBacks", A(&SetDDCallBacks)},
    {"vDD4DISPDisableDD", A(&DisableDD)},
    {"vDD4DISPExitDD", A(&ExitDD)},
    {"pDD4DISPDeriveSurface", A(&DeriveSurface)},
    {"vDdHslVideoMemoryAlloc", A(&Unused<2>)},
    {"bDdHslVideoMemoryFree", A(&Unused<3>)},
    {"pDdHslQueryDeviceObject", A(&QueryDeviceObject)},
    {"bDdHslQueryCIInfo", A(&Unused<4>)},
    {"bDdHslQueryRegistryValue", A(&Unused<5>)},
    {"dDdHslEscape", A(&Unused<6>)},
    {"vDVDHSLUpdatePDEV", A(&UpdatePdev)},
    {"VPEAccessCallback", A(&VpeAccess)},
    {"vDD4DISPResetDxObj", A(&ResetDxObj)},
    {"vGDI3DStretchBlt", A(&Unused<0>)},
    {"vGDI3DAlphaBlt", A(&AlphaBlt)},
    {"vGDI3DGradientFill", A(&GradientFill)},
    {"vGDI3DAATextOut", A(&Unused<1>)},
    {hal::kSharedMemCalloc, A(&Unused<7>)},
    {hal::kSharedMemFree, A(&Unused<8>)},
};

const char16_t* const kNames[] = {hal::kImageGroup1, hal::kImageGroup2, hal::kImageGroup3, hal::kImageFallback};

}  // namespace

ImageRecord Image() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().record;
}

void ClearImageRecord() {
    std::lock_guard<std::mutex> g(S().lock);
    S().record.loadsTried.clear();
    S().record.calls.clear();
    S().record.queueAnswer = 0xFFFFFFFF;
    S().record.queueFlagsAnswer = 0;
}

size_t ImageCalls(const std::string& name) {
    std::lock_guard<std::mutex> g(S().lock);
    size_t n = 0;
    for (const std::string& c : S().record.calls) n += c == name;
    return n;
}

}  // namespace platform::engine

using namespace platform::engine;

extern "C" HANDLE EngLoadImage(const char16_t* name) {
    std::u16string key = lowerName(name);
    uint32_t allowed = Settings().image.names;
    std::lock_guard<std::mutex> g(S().lock);
    S().record.loadsTried.push_back(key);
    for (uint32_t i = 0; i < 4; ++i) {
        if (key != kNames[i] || !(allowed & (1u << i))) continue;
        // One image stands behind every name: a second name while it is
        // loaded is the same image once more.
        if (!S().handle) {
            S().handle = detail::NextHandle();
            S().record.loaded = key;
            S().primarySurfaceCount = Settings().image.primarySurfaceCount;
        }
        S().record.references++;
        detail::Log("EngLoadImage(%s) = 0x%X", std::string(key.begin(), key.end()).c_str(), S().handle);
        return S().handle;
    }
    detail::Log("EngLoadImage(%s) = 0", std::string(key.begin(), key.end()).c_str());
    return 0;
}

extern "C" void* EngFindImageProcAddress(HANDLE image, const char* name) {
    if (!image || !name) return nullptr;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (image != S().handle) return nullptr;
    }
    const auto& img = Settings().image;
    if (std::strcmp(name, hal::kPrimarySurfaceCount) == 0) return &S().primarySurfaceCount;
    if (img.oldStyleOnly && std::strcmp(name, hal::kSetDriverCallsEx) == 0) return nullptr;
    if (img.noInitDD && std::strcmp(name, hal::kInitDD) == 0) return nullptr;
    for (const Export& e : kExports)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

extern "C" void EngUnloadImage(HANDLE image) {
    std::lock_guard<std::mutex> g(S().lock);
    if (!image || image != S().handle) return;
    detail::Log("EngUnloadImage(0x%X)", image);
    if (--S().record.references) return;
    S().handle = 0;
    S().record.loaded.clear();
    S().haveTable = false;
    S().table = {};
    S().flush = nullptr;
}

extern "C" LDR_DATA* PsGetCurrentProcessLoaderData() {
    uint32_t pid = platform::CurrentPid();
    std::vector<std::string> paths = platform::ProcessModulePaths(pid);
    size_t bytes = sizeof(LDR_DATA);
    for (const std::string& p : paths) bytes += sizeof(LDR_ENTRY) + 2 * (p.size() + 1);
    auto* base = static_cast<uint8_t*>(lowmem::Alloc(bytes, "loader list", pid));
    if (!base) return nullptr;
    {
        std::lock_guard<std::mutex> g(S().lock);
        void*& last = S().loaderLists[pid];
        lowmem::RegionInfo info;
        if (last && lowmem::Query(last, &info) && info.base == last && info.ownerPid == pid) lowmem::Free(last);
        last = base;
    }
    auto* data = reinterpret_cast<LDR_DATA*>(base);
    data->initialized = 1;
    data->first = 0;
    uint8_t* cursor = base + sizeof(LDR_DATA);
    uint32_t* link = &data->first;
    for (const std::string& p : paths) {
        auto* e = reinterpret_cast<LDR_ENTRY*>(cursor);
        auto* chars = reinterpret_cast<char16_t*>(cursor + sizeof(LDR_ENTRY));
        for (size_t i = 0; i < p.size(); ++i) chars[i] = static_cast<unsigned char>(p[i]);
        chars[p.size()] = 0;
        e->next = 0;
        e->length = static_cast<uint16_t>(2 * p.size());
        e->maximumLength = static_cast<uint16_t>(2 * (p.size() + 1));
        e->fullPath = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chars));
        *link = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e));
        link = &e->next;
        cursor += sizeof(LDR_ENTRY) + 2 * (p.size() + 1);
    }
    // Below the lowest address the host maps: reading it faults.
    constexpr uint32_t kUnmapped = 0x1000;
    auto* first = reinterpret_cast<LDR_ENTRY*>(uintptr_t{data->first});
    switch (Settings().loaderList) {
    case EngineSettings::LoaderList::Intact: break;
    case EngineSettings::LoaderList::LinkUnmapped:
        if (first) first->next = kUnmapped;
        break;
    case EngineSettings::LoaderList::PathUnmapped:
        if (first) first->fullPath = kUnmapped;
        break;
    case EngineSettings::LoaderList::Endless:
        if (first) *link = data->first;
        break;
    }
    return data;
}
