// AVLib's frame: the core-facing entry points (sizing, start-up, memory
// negotiation, the service door, the callbacks) and the small services every
// engine uses (registers, registry, PCI configuration, BIOS, time, delays).
#include <cstring>

#include "include/avlib.h"
#include "miniport/avlib/avlib.h"
#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

namespace {

// Areas handed in by the core or by the memory negotiation are rounded up to this boundary in
// alignArea; it must stay non-zero, since it is used as a divisor there.
constexpr uint32_t kAreaAlignment = 16;
constexpr uint32_t kNameBufferChars = 128;  // 256 bytes of UTF-16
constexpr uint32_t kMicrosecondsPerMillisecond = 1000;
// Longest single stall AvDelay asks for when it waits out the part below a millisecond.
constexpr uint32_t kStallStep = 50;
constexpr uint32_t kServiceClass = 2;
constexpr const char* kOptionsKey = "AVLIB";

// The core's hooks for the entries that only carry a device object.
AVLibCoreHooks g_coreHooks{};

// PCI device ids that startLibrary runs with the VIP engine switched off; AvIsReducedDevice does
// the lookup.
constexpr uint16_t kReducedDevices[] = {0x6E59, 0x6E5A, 0x7D31, 0x7D3B};

// The engines in start order, each with the feature bit that keeps it off
// (0: always started).
struct EngineStart {
    // Recorded in startOrder beside the answer of the start function, so the two arrays share one
    // index.
    AvEngine engine;
    uint32_t offBit;
    uint32_t (*start)(AVLibContext* ctx);
};
// Row order is start order, because startLibrary walks the table from top to bottom. An engine
// that relies on another must stand below it, and a row with offBit 0 cannot be switched off by a
// feature flag.
constexpr EngineStart kEngineStarts[] = {
    {kAvEngineTables, 0, &AvStartTables},
    {kAvEngineI2c, kAvOffI2c, &AvStartI2c},
    {kAvEngineGpio, kAvOffGpio, &AvStartGpio},
    {kAvEngineInterrupts, kAvOffInterrupts, &AvStartInterrupts},
    {kAvEngineDma, kAvOffDma, &AvStartDma},
    {kAvEngineVip, kAvOffVip, &AvStartVip},
    {kAvEngineStreams, kAvOffStreams, &AvStartStreams},
    {kAvEngineCapture, kAvOffCapture, &AvStartCapture},
    {kAvEngineLoopback, 0, &AvStartLoopback},
};
// Adding an engine to the enumeration without a row here, or the reverse, stops the build.
static_assert(sizeof(kEngineStarts) / sizeof(kEngineStarts[0]) == kAvEngineCount);

// What the negotiation lists: kind, bytes, accepted placement.
struct MemoryRow {
    uint32_t kind, bytes, placement;
};
// The first three rows are requested whenever DMA is on; the last two depend on options and on
// their engine's feature bit, as listRequirements decides.
constexpr MemoryRow kDescriptorTablesRow{kAvMemDescriptorTables, kAvDescriptorAreaBytes, kAvPlaceAgp};
constexpr MemoryRow kPhysicalListsRow{kAvMemPhysicalLists, kAvPhysicalListAreaBytes, kAvPlaceAgp};
constexpr MemoryRow kLoopbackRow{kAvMemLoopback, 345600, kAvPlaceCommonBuffer};
constexpr MemoryRow kSpdifRow{kAvMemSpdif, 614400, kAvPlaceAgp};
constexpr MemoryRow kCaptureRow{kAvMemCapture, 2764800, kAvPlaceAgp};

// Moves an area's start up to a multiple of 16, shrinking it by as much.
void alignArea(uint8_t** address, uint32_t* size) {
    // A null area is left as it is, so an absent area stays null and keeps its size.
    if (*address == nullptr) return;
    auto at = reinterpret_cast<uintptr_t>(*address);
    // The outer remainder turns a skip of 16 into 0 for an address that is already aligned. For
    // example, address 0x1009 with size 100 has remainder 9, so skip is 7 and the result is 0x1010
    // with size 93. An area no larger than the skip ends with size 0 rather than wrapping.
    uint32_t skip = static_cast<uint32_t>((kAreaAlignment - at % kAreaAlignment) % kAreaAlignment);
    *address += skip;
    *size = *size > skip ? *size - skip : 0;
}

// "<key>\<name>" widened into the port's 256-byte name buffer.
bool buildName(const char* key, const char* name, WCHAR (&out)[kNameBufferChars]) {
    // Both appended parts and the backslash share this index, so the limit applies to the whole
    // name: at most 127 characters plus the terminator.
    size_t n = 0;
    auto put = [&](const char* s) {
        for (; *s; ++s) {
            // Keeps one element back for the terminating zero; a name that is too long fails
            // instead of being cut, which could address a different value.
            if (n + 1 >= kNameBufferChars) return false;
            // The step through unsigned char keeps bytes from 0x80 up from being sign-extended
            // into a wrong wide character.
            out[n++] = static_cast<WCHAR>(static_cast<unsigned char>(*s));
        }
        return true;
    };
    if (!put(key) || !put("\\") || !put(name)) return false;
    out[n] = 0;
    return true;
}

// Carries the caller's buffer through the port's callback and brings the value's real length back.
// It lives on the stack of AvReadRegistry, so it is valid just for that call.
struct RegistryRead {
    void* buffer;
    uint32_t capacity;
    uint32_t length;
};

VP_STATUS copyRegistryValue(PVOID, PVOID context, const WCHAR*, PVOID data, ULONG length) {
    auto* r = static_cast<RegistryRead*>(context);
    // Copies what fits but reports the full length, so a 10-byte value read into 4 bytes leaves
    // its first 4 bytes in the buffer, length 10 and ERROR_MORE_DATA.
    uint32_t n = length < r->capacity ? length : r->capacity;
    if (n && data) std::memcpy(r->buffer, data, n);
    r->length = length;
    return length > r->capacity ? ERROR_MORE_DATA : NO_ERROR;
}

// Clears what a previous run left in the context before any engine starts. The start record is
// emptied by its count alone; older entries in startOrder stay behind and must not be read past
// startCount.
void resetRunState(AVLibContext* ctx) {
    ctx->frameBufferPhysical = reinterpret_cast<uintptr_t>(ctx->frameBuffer);
    ctx->started = 1;
    ctx->capture.port.flags = 0;
    // Kind 0 marks a descriptor as unused; listRequirements fills the entries again when the core
    // asks.
    for (auto& m : ctx->memory) m.kind = 0;
    for (auto& e : ctx->power.entries) e = AvRestoreEntry{};
    ctx->power.saveCount = 0;
    ctx->power.interruptsSuspended = 0;
    ctx->startCount = 0;
}

// Identity, options, reduced devices, the engines in order, then detection.
void startLibrary(AVLibContext* ctx) {
    resetRunState(ctx);
    uint16_t deviceId = 0, word1A = 0;
    // The reads are chained, so the second runs just when the first gave a non-zero id. A failed
    // or zero read ends start-up here: no engine is started, startCount stays 0 and detection is
    // skipped.
    if (!AvReadPciConfig(ctx, 2, &deviceId, 2) || deviceId == 0 || !AvReadPciConfig(ctx, 0x1A, &word1A, 2) ||
        word1A == 0)
        return;
    ctx->deviceId = deviceId;
    ctx->pciWord1A = static_cast<uint16_t>(word1A & ~1u);
    // The mask keeps bits 24 to 28, so the size is a multiple of 0x1000000: a register value of
    // 0x08001234 yields 0x08000000.
    ctx->localMemorySize = AvReadRegister(ctx, 0xF8) & 0x1F000000u;
    // Must come before the engine loop and before anything that looks at ctx->options, such as the
    // memory negotiation.
    AvReadOptions(ctx);
    // Set ahead of the loop so that the VIP row below is skipped for these devices.
    if (AvIsReducedDevice(deviceId)) ctx->featureFlags |= kAvReduced | kAvOffVip;
    for (const EngineStart& row : kEngineStarts) {
        if (row.offBit && AvFeatureOff(ctx, row.offBit)) continue;
        // The answer is stored but not acted on: an engine that reports it did not start does not
        // keep the later ones from being tried. A skipped engine leaves no entry, so positions
        // here can differ from positions in the table.
        ctx->startOrder[ctx->startCount] = row.engine;
        ctx->startAnswer[ctx->startCount] = row.start(ctx);
        ++ctx->startCount;
    }
    AVLibDetectHardware(ctx);
}

// Rebuilds the descriptor chain the core places.
void listRequirements(AVLibContext* ctx) {
    // Starting from zero makes a repeated request rebuild the same chain instead of appending to
    // it.
    ctx->memoryCount = 0;
    auto add = [&](const MemoryRow& row) {
        AVLibMemoryDescriptor& d = ctx->memory[ctx->memoryCount];
        // The reset also clears the address and next fields, so placements written into the
        // descriptor earlier are dropped and the newest entry ends the chain.
        d = AVLibMemoryDescriptor{};
        d.size = sizeof(AVLibMemoryDescriptor);
        d.kind = row.kind;
        d.placement = row.placement;
        d.byteCount = row.bytes;
        // Links the previous descriptor to this one. The chain points into ctx->memory itself, so
        // the context must not move while the core holds it.
        if (ctx->memoryCount) ctx->memory[ctx->memoryCount - 1].next = &d;
        ++ctx->memoryCount;
    };
    // With DMA off the list is empty, whatever the SPDIF and capture options say.
    if (AvFeatureOff(ctx, kAvOffDma)) return;
    add(kDescriptorTablesRow);
    add(kPhysicalListsRow);
    add(kLoopbackRow);
    if (ctx->options.useAgpMemcpyForSpdif && !AvFeatureOff(ctx, kAvOffVip)) add(kSpdifRow);
    if (ctx->options.useAgpMemcpyForVidCap && !AvFeatureOff(ctx, kAvOffCapture)) add(kCaptureRow);
}

// Takes over the addresses the core wrote into the descriptors. The count may not exceed what was
// listed last, so the list operation has to come first; the walk stops at the count or at the end
// of the chain, whichever is earlier.
uint32_t acceptPlacements(AVLibContext* ctx, const AVLibMemoryRequest* request) {
    if (request->count > ctx->memoryCount) return kAvInvalidParameter;
    AVLibMemoryDescriptor* d = request->first;
    for (uint32_t i = 0; i < request->count && d; ++i, d = d->next) {
        // An entry the core could not place is passed over, and the context keeps what it held for
        // that kind.
        if (d->address == nullptr) continue;
        uint8_t* address = d->address;
        uint32_t size = d->byteCount;
        alignArea(&address, &size);
        // The aligned values go back into the descriptor too, so the core sees the usable range;
        // accepting the same descriptor again then changes nothing, as its skip is 0.
        d->address = address;
        d->byteCount = size;
        switch (d->kind) {
        case kAvMemDescriptorTables:
            // The table and list areas are taken over just from AGP memory; any other placement
            // leaves the context's AGP fields as they were.
            if (d->placement == kAvPlaceAgp) {
                ctx->agpDescriptorArea = address;
                ctx->agpDescriptorAreaSize = size;
            }
            break;
        case kAvMemPhysicalLists:
            if (d->placement == kAvPlaceAgp) {
                ctx->agpPhysicalListArea = address;
                ctx->agpPhysicalListAreaSize = size;
            }
            break;
        case kAvMemSpdif:
        case kAvMemCapture:
        case kAvMemLoopback:
            // Kinds count from 1 while the array counts from 0.
            ctx->placements[d->kind - 1] = AvPlacement{address, size};
            break;
        default:
            break;
        }
    }
    return kAvOk;
}

}  // namespace

// ---- services ----

uint32_t AvReadRegister(const AVLibContext* ctx, uint32_t offset) {
    // Without mapped registers a read gives all ones, which is also what a PCI read with no
    // responding device usually returns. Callers testing single bits will see them set.
    if (ctx->registers == nullptr) return 0xFFFFFFFFu;
    // Offsets are in bytes and the block is an array of 32-bit words, so 0x1A0 becomes element
    // 0x68; the low two bits of an offset are ignored.
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(ctx->registers + offset / 4));
}

void AvWriteRegister(AVLibContext* ctx, uint32_t offset, uint32_t value) {
    if (ctx->registers) VideoPortWriteRegisterUlong(const_cast<volatile ULONG*>(ctx->registers + offset / 4), value);
}

bool AvReadRegistry(AVLibContext* ctx, const char* key, const char* name, void* buffer, uint32_t* size,
                    bool asString) {
    WCHAR wide[kNameBufferChars];
    if (buffer == nullptr || size == nullptr || !buildName(key, name, wide)) return false;
    RegistryRead r{buffer, *size, 0};
    // The port calls copyRegistryValue during this call, which fills both the buffer and r.length.
    if (VideoPortGetRegistryParameters(ctx->hwDeviceExtension, wide, 0, &copyRegistryValue, &r) != NO_ERROR)
        return false;
    // Catches a value longer than the buffer even where the port call itself reports success.
    if (r.length > r.capacity) return false;
    uint32_t length = r.length;
    if (asString) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        // Narrowing in place works because each byte is read from index 2 * i, never below the
        // index being written. Six bytes holding "abc" become three, and *size becomes 3; a
        // terminator is present just if the stored value had one.
        length /= 2;
        for (uint32_t i = 0; i < length; ++i) bytes[i] = bytes[2 * i];
    }
    *size = length;
    return true;
}

bool AvWriteRegistry(AVLibContext* ctx, const char* key, const char* name, const void* data, uint32_t length) {
    WCHAR wide[kNameBufferChars];
    if (!buildName(key, name, wide)) return false;
    return VideoPortSetRegistryParameters(ctx->hwDeviceExtension, wide, const_cast<void*>(data), length) ==
           NO_ERROR;
}

bool AvReadRegistryDword(AVLibContext* ctx, const char* key, const char* name, uint32_t* value) {
    // Reads into a local so that *value is untouched on failure; a value shorter than four bytes
    // passes the read and is turned down by the size check.
    uint32_t v = 0, size = sizeof(v);
    if (!AvReadRegistry(ctx, key, name, &v, &size, false) || size != sizeof(v)) return false;
    *value = v;
    return true;
}

bool AvWriteRegistryDword(AVLibContext* ctx, const char* key, const char* name, uint32_t value) {
    return AvWriteRegistry(ctx, key, name, &value, sizeof(value));
}

bool AvReadPciConfig(AVLibContext* ctx, uint32_t offset, void* buffer, uint32_t length) {
    // A partial read counts as failure, though the buffer may by then hold the part that arrived.
    return VideoPortGetBusData(ctx->hwDeviceExtension, PCIConfiguration, 0, buffer, offset, length) == length;
}

bool AvReadBios(const AVLibContext* ctx, uint32_t offset, void* buffer, uint32_t length) {
    // Subtracting after the offset check avoids the wrap that offset + length could have. With a
    // 0x10000-byte image, offset 0xFFF0 and length 0x20 fail because just 0x10 bytes remain.
    if (ctx->biosImage == nullptr || offset > ctx->biosLength || length > ctx->biosLength - offset) return false;
    if (length) std::memcpy(buffer, ctx->biosImage + offset, length);
    return true;
}

uint32_t AvMilliseconds(const AVLibContext*) {
    LARGE_INTEGER now{};
    KeQuerySystemTime(&now);
    // The system clock counts units of 100 ns, 10000 to the millisecond. The low 32 bits wrap
    // after about 49.7 days, so compare times by unsigned difference, never by which is larger.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.QuadPart) / 10000u);
}

void AvDelay(AVLibContext* ctx, uint32_t microseconds) {
    if (microseconds > kMicrosecondsPerMillisecond) {
        uint32_t wait = microseconds / kMicrosecondsPerMillisecond;
        uint32_t begin = AvMilliseconds(ctx);
        // The clock only moves with the machine's time: each pass lets a
        // millisecond go by, so the loop ends after `wait` passes at most.
        while (AvMilliseconds(ctx) - begin < wait) VideoPortStallExecution(kMicrosecondsPerMillisecond);
    }
    // The part below a millisecond is rounded up: a rest of 120 takes 120 / 50 + 1 = 3 stalls, 150
    // µs, while a rest of 30 is stalled exactly.
    uint32_t rest = microseconds % kMicrosecondsPerMillisecond;
    if (rest < kStallStep) {
        VideoPortStallExecution(rest);
        return;
    }
    for (uint32_t i = 0; i < rest / kStallStep + 1; ++i) VideoPortStallExecution(kStallStep);
}

void AVLibTrace(const char*) {}

// Asks the context's own hooks rather than the shared copy, and needs a non-null context whose
// hooks were filled in at start-up.
bool AvContextValid(const AVLibContext* ctx) {
    if (ctx == nullptr || ctx->hooks.contextOf == nullptr) return false;
    return ctx->hooks.contextOf(ctx->hwDeviceExtension) == ctx;
}

AVLibContext* AvContextOfExtension(void* hwDeviceExtension) {
    // The shared hooks are filled by AVLibInitialize; until then the lookup answers null, and so
    // does AvAssociatedContext below.
    if (hwDeviceExtension == nullptr || g_coreHooks.contextOf == nullptr) return nullptr;
    return g_coreHooks.contextOf(hwDeviceExtension);
}

AVLibContext* AvAssociatedContext(void* deviceObject) {
    if (deviceObject == nullptr || g_coreHooks.associatedContext == nullptr) return nullptr;
    return g_coreHooks.associatedContext(deviceObject);
}

bool AvIsReducedDevice(uint16_t deviceId) {
    for (uint16_t id : kReducedDevices)
        if (id == deviceId) return true;
    return false;
}

// ---- entry points ----

void AVLibGetContextSize(AVLibRequirements* requirements) {
    if (requirements == nullptr) return;
    // The core allocates the context and both areas by these sizes and hands them to
    // AVLibInitialize, which takes the area sizes for granted.
    requirements->contextSize = sizeof(AVLibContext);
    requirements->descriptorAreaSize = kAvDescriptorAreaBytes;
    requirements->physicalListAreaSize = kAvPhysicalListAreaBytes;
}

void AVLibGetCallbacks(AVLibQueryInterfaceFn* queryInterface, AVLibInterruptFn* interrupt,
                       AVLibChildDescriptorFn* childDescriptor, AVLibNotifyStateFn* notifyState,
                       AVLibPrivateRequestFn* privateRequest) {
    // Each out pointer is optional; a null one is skipped.
    if (queryInterface) *queryInterface = &AVLibQueryInterface;
    if (interrupt) *interrupt = &AVLibInterrupt;
    if (childDescriptor) *childDescriptor = &AVLibGetChildDescriptor;
    if (notifyState) *notifyState = &AVLibNotifyState;
    if (privateRequest) *privateRequest = &AVLibPrivateRequest;
}

// Fills the context from the init record and then starts the library. Both areas must be at least
// as large as AVLibGetContextSize reported, because their lengths are not passed. The return value
// covers the arguments alone; how each engine fared is kept in the context's startAnswer.
uint32_t AVLibInitialize(const AVLibInitRecord* init, AVLibContext* ctx, uint32_t featureWord,
                         uint8_t* descriptorArea, uint8_t* physicalListArea) {
    if (ctx == nullptr || init == nullptr) return kAvInvalidParameter;
    ctx->featureFlags = featureWord;
    // A secondary adapter runs without capture, so this has to precede the engine loop in
    // startLibrary.
    if (init->secondary) ctx->featureFlags |= kAvSecondary | kAvOffCapture;
    ctx->firstChildIndex = 0;
    ctx->osVersion = init->osVersion;
    ctx->frameBuffer = init->frameBuffer;
    ctx->registers = init->registers;
    ctx->biosImage = init->biosImage;
    ctx->biosLength = init->biosLength;
    ctx->hwDeviceExtension = init->hwDeviceExtension;
    // The hooks are copied, so the caller's record need not outlive the call. The shared copy
    // serves entries that arrive with just a device object or extension; the latest call that
    // supplies hooks sets it.
    if (init->hooks) {
        ctx->hooks = *init->hooks;
        g_coreHooks = *init->hooks;
    }
    ctx->descriptorArea = descriptorArea;
    ctx->descriptorAreaSize = kAvDescriptorAreaBytes;
    ctx->physicalListArea = physicalListArea;
    ctx->physicalListAreaSize = kAvPhysicalListAreaBytes;
    for (auto& p : ctx->placements) p = AvPlacement{};
    // Aligning before startLibrary means the engines start with the final addresses and the
    // shortened sizes.
    alignArea(&ctx->descriptorArea, &ctx->descriptorAreaSize);
    alignArea(&ctx->physicalListArea, &ctx->physicalListAreaSize);
    startLibrary(ctx);
    if (ctx->options.outDebugRegistry)
        AvWriteRegistryDword(ctx, kOptionsKey, "ROAVLibIsThisSecondaryAdapter", init->secondary ? 1 : 0);
    return kAvOk;
}

uint32_t AVLibNegotiateMemory(const uint32_t* reserved, AVLibContext* ctx, AVLibMemoryRequest* request) {
    // The first argument is merely required to be non-null; the size check turns down a caller
    // built with a different request layout.
    if (reserved == nullptr || ctx == nullptr || request == nullptr || request->size != sizeof(AVLibMemoryRequest))
        return kAvInvalidParameter;
    // With the option off the call succeeds without touching the request, so count and first keep
    // what the caller put there.
    if (!ctx->options.useAVLibMemHandler) return kAvOk;
    switch (request->operation) {
    case kAvMemListRequirements:
        listRequirements(ctx);
        request->count = ctx->memoryCount;
        request->first = ctx->memoryCount ? &ctx->memory[0] : nullptr;
        return kAvOk;
    case kAvMemAcceptPlacements:
        return acceptPlacements(ctx, request);
    default:
        return kAvInvalidParameter;
    }
}

uint32_t AVLibMemoryPlaced(const uint32_t*, AVLibContext* ctx) {
    if (ctx == nullptr) return kAvInvalidParameter;
    // Runs after placements were accepted, since the builders set up the buffers for each engine
    // that is not switched off.
    if (!AvFeatureOff(ctx, kAvOffDma)) AvDmaBuildLayouts(ctx);
    if (!AvFeatureOff(ctx, kAvOffVip)) AvVipBuildSpdifBuffers(ctx);
    if (!AvFeatureOff(ctx, kAvOffCapture)) AvCaptureBuildCopyBuffers(ctx);
    return kAvOk;
}

uint32_t AVLibService(AVLibContext* ctx, uint32_t requestClass, void* request) {
    if (ctx == nullptr) return avlib::kStatusNoContext;
    if (requestClass != kServiceClass) return avlib::kStatusNotSupported;
    if (request == nullptr) return avlib::kStatusInvalidParameter;
    uint32_t type = 0;
    std::memcpy(&type, request, sizeof(type));  // the request's first word
    // Types 1, 2 and 10 go to the directory and 3 to 9 to the transport. Both expect a full
    // AVLibVipRequest, of which just the first word has been looked at here.
    if (type == 1 || type == 2 || type == 10) return AVLibVipDirectory(ctx, static_cast<avlib::AVLibVipRequest*>(request));
    if (type >= 3 && type <= 9) return AVLibVipTransport(ctx, static_cast<avlib::AVLibVipRequest*>(request));
    return avlib::kStatusNotSupported;
}

// ---- callbacks ----

BOOLEAN AVLibInterrupt(void* context) {
    auto* ctx = static_cast<AVLibContext*>(context);
    // FALSE tells the port that the interrupt is not this device's. Testing started covers an
    // interrupt that arrives before the context has been set up.
    if (ctx == nullptr || !ctx->started || AvFeatureOff(ctx, kAvOffInterrupts)) return FALSE;
    return AVLibServiceInterrupt(ctx);
}
