// The miniport's IOCTL door: a simulated process sends requests through the
// video-port stand-in, as the display driver does. Codes come from the
// miniport's own table (every answered code, with the sizes its rules want)
// and around it (codes nobody answers); sizes are 0, 1, short, exact, long
// or huge; contents mix noise with handles the process holds, addresses it
// knows and words earlier answers gave back.
//
// After every request the miniport must still be whole: the count of bytes
// it says it returned never exceeds the output it was given, and the build
// handshake still answers. Each input starts on a freshly loaded miniport
// and its process ends when the input does.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "include/avlib.h"
#include "include/kvl_ioctl.h"
#include "miniport/tests/support/test_hooks.h"
#include "platform/board/board.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/core/win32.h"
#include "platform/videoport/vport.h"

namespace {

namespace vp = platform::vport;
using hlxfuzz::Reader;

// Every code include/ names, for the dictionary; the reader takes the
// answered ones from the loaded table.
constexpr uint32_t kIncludeCodes[] = {
    kvl::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, kvl::IOCTL_VIDEO_QUERY_AVAIL_MODES,
    kvl::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, kvl::IOCTL_VIDEO_QUERY_CURRENT_MODE,
    kvl::IOCTL_VIDEO_SET_CURRENT_MODE, kvl::IOCTL_VIDEO_RESET_DEVICE, kvl::IOCTL_VIDEO_SET_PALETTE_REGISTERS,
    kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, kvl::IOCTL_VIDEO_MAP_VIDEO_MEMORY, kvl::IOCTL_VIDEO_UNMAP_VIDEO_MEMORY,
    kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, kvl::IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES,
    kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, kvl::IOCTL_VIDEO_GET_POWER_MANAGEMENT,
    kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, kvl::IOCTL_VIDEO_GET_CHILD_STATE,
    kvl::IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, kvl::IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION,
    kvl::IOCTL_VIDEO_SWITCH_DUALVIEW, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS,
    kvl::IOCTL_KVL_QUERY_WM_OPTIONS, kvl::IOCTL_KVL_SET_GAMMA_TABLE, kvl::IOCTL_KVL_QUERY_MEMORY_SIZES,
    kvl::IOCTL_KVL_QUERY_OPTION_DWORDS, kvl::IOCTL_KVL_CALL_VIDEO_BIOS, kvl::IOCTL_KVL_VSL_ESCAPE,
    kvl::IOCTL_KVL_VSL_GET_TIMING, kvl::IOCTL_KVL_VSL_GET_MODE_LIST, kvl::IOCTL_KVL_VSL_GET_MODE_COUNT,
    kvl::IOCTL_KVL_VSL_SET_MODE_EX, kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, kvl::IOCTL_KVL_VSL_VALIDATE_MODE,
    kvl::IOCTL_KVL_QUERY_GAME_GAMMA, kvl::IOCTL_KVL_SET_GAME_GAMMA, kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND,
    kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE,
    kvl::IOCTL_KVL_QUERY_APERTURE_ALIGNMENT, kvl::IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE,
    kvl::IOCTL_KVL_VSL_SET_TILING_MODE, kvl::IOCTL_KVL_NOTIFY_CLIENT, kvl::IOCTL_KVL_VSL_QUERY_RESERVATION,
    kvl::IOCTL_KVL_VSL_RESERVATION, kvl::IOCTL_KVL_QUERY_PCI_IDS, kvl::IOCTL_KVL_START_POLL_TIMER,
    kvl::IOCTL_KVL_STOP_POLL_TIMER, kvl::IOCTL_KVL_QUERY_ROTATION, kvl::IOCTL_KVL_SET_ROTATION,
    kvl::IOCTL_KVL_QUERY_STATE_WORD, kvl::IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS, kvl::IOCTL_KVL_WRITE_REGISTRY,
    kvl::IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT, kvl::IOCTL_KVL_SET_TRACK_ROTATION,
    kvl::IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE, kvl::IOCTL_KVL_SIGNAL_MODE_CHANGE_EVENT,
    kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT,
    kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, kvl::IOCTL_KVL_VSL_GET_GAMMA_TABLE,
    kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS,
    kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, kvl::IOCTL_KVL_READ_REGISTRY, kvl::IOCTL_KVL_SET_DISPLAY_CHANGE_STATE,
    kvl::IOCTL_KVL_QUERY_BUS_CAPS, kvl::IOCTL_KVL_SET_BUS_CAPS, kvl::IOCTL_KVL_REFERENCE_EVENT,
    kvl::IOCTL_KVL_DEREFERENCE_EVENT, kvl::IOCTL_KVL_SET_EVENT, kvl::IOCTL_KVL_QUERY_DUALVIEW_STATE,
    kvl::IOCTL_KVL_POST_MESSAGE, kvl::IOCTL_KVL_ALLOCATE_POOL, kvl::IOCTL_KVL_FREE_POOL,
    kvl::IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT, kvl::IOCTL_KVL_GET_AV_MEMORY_STATE,
    kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, kvl::IOCTL_KVL_COMMIT_AGP_MEMORY,
    kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, kvl::IOCTL_KVL_SET_CLIENT_WORD, kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY,
    kvl::IOCTL_KVL_RESERVED_1, kvl::IOCTL_KVL_RESERVED_2, kvl::IOCTL_KVL_RESERVED_3,
    kvl::IOCTL_KVL_MAP_BUFFER_TO_USER, kvl::IOCTL_KVL_UNMAP_BUFFER_FROM_USER, kvl::IOCTL_KVL_LOCK_BUFFER,
    kvl::IOCTL_KVL_UNLOCK_BUFFER, kvl::IOCTL_KVL_LOCK_USER_PAGES, kvl::IOCTL_KVL_UNLOCK_USER_PAGES,
    kvl::IOCTL_KVL_QUERY_PROCESS_ID, kvl::IOCTL_KVL_MAP_REGISTERS, kvl::IOCTL_KVL_RELEASE_POOL,
    kvl::IOCTL_KVL_FREE_POOL_CHAIN, kvl::IOCTL_KVL_PROGRAM_GART, kvl::IOCTL_KVL_CHECK_ADDRESS_RANGE,
    kvl::IOCTL_KVL_ALLOCATE_PAGED_BLOCK, kvl::IOCTL_KVL_FREE_PAGED_BLOCK, kvl::IOCTL_KVL_QUERY_INSTANCE,
    kvl::IOCTL_KVL_ACCESS_CHIP_REGISTER, kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, kvl::IOCTL_KVL_FREE_GART_BLOCK,
    kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL, kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL, kvl::IOCTL_KVL_QUERY_APERTURES,
    kvl::IOCTL_KVL_POWER_UP_CHIP, kvl::IOCTL_KVL_QUERY_RQM_OPTION, kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT,
    kvl::IOCTL_KVL_RESTORE_CLOCK_DIVIDERS, kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS,
    kvl::IOCTL_KVL_MAP_REGISTERS_TO_PROCESS, kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS,
    kvl::IOCTL_KVL_REFERENCE_LOCK_EVENT, kvl::IOCTL_KVL_DEREFERENCE_LOCK_EVENT, kvl::IOCTL_KVL_WAIT_LOCK_EVENT,
    kvl::IOCTL_KVL_SET_LOCK_EVENT,
};

// The records that cross this door, and the lengths of the rules that have
// no record of their own.
constexpr uint32_t kRecordSizes[] = {
    sizeof(kvl::MiniportInfo), sizeof(kvl::RqmOptionRecord), sizeof(kvl::BusCaps),
    sizeof(kvl::DisplayDriverMessage), sizeof(kvl::GartBlock), sizeof(kvl::RqmPoolDescriptor),
    sizeof(kvl::AVMemoryState), sizeof(kvl::CrashDumpRecord), sizeof(kvl::SharedStateRecord),
    sizeof(kvl::PciIdRecord), 4, 8, 12, 16, 20, 24, 28, 32, 64, 80, 356, 2048,
};

// The system buffer of one request is at most this long: a megabyte is far
// past every record, and the port copies and clears it on each request.
constexpr uint32_t kHugeBytes = 1u << 20;
// Requests per input. A request may wait (a lock event, up to the port's
// bound), so the count keeps one input well inside its time limit.
constexpr uint32_t kRequestsPerInput = 48;

struct Door {
    bool up = false;
    std::string why;
    const hlxqm::IoctlRow* table = nullptr;
    size_t rows = 0;
};

// Inputs between two fresh machines. Each input gets a freshly loaded
// miniport; a fresh board costs the platform's shared memory a board's worth
// of backing that it never hands out again, so boards are renewed less often.
constexpr uint32_t kInputsPerBoard = 64;

Door Start() {
    static uint32_t inputs = 0;
    Door d;
    d.up = inputs++ % kInputsPerBoard == 0 ? hlxfuzz::StartMiniport("hlxqm_test", &d.why)
                                          : hlxfuzz::RestartMiniport("hlxqm_test", &d.why);
    if (!d.up) return d;
    platform::ScopedProcess system(platform::kSystemPid);
    auto hooks = reinterpret_cast<const hlxqm::MiniportTestHooks* (*)()>(
        GetProcAddress(GetModuleHandleA("hlxqm_test"), "HlxqmTestHooks"));
    if (!hooks || !hooks()) {
        d.up = false;
        d.why = "the test build of the miniport has no hooks";
        return d;
    }
    d.table = hooks()->ioctlTable;
    d.rows = hooks()->ioctlCount;
    return d;
}

// The build handshake the display driver starts with: it must answer after
// whatever came before.
void CheckHandshake(size_t instance, uint32_t afterCode) {
    kvl::MiniportInfo in{};
    in.version = kvl::kMiniportInfoVersion;
    vp::IoctlResult r = vp::SendIoctl(instance, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &in, sizeof in, sizeof in);
    hlxfuzz::CountCalls();
    if (r.status != 0)
        hlxfuzz::Fail("the handshake query answered %u after IOCTL 0x%X on instance %zu", r.status, afterCode,
                      instance);
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + 4 * index, 4);
    return w;
}

struct Request {
    uint32_t code;
    uint32_t in, out;   // sizes the table's rule wants
};

Request PickRequest(Reader& r, const Door& door) {
    const hlxqm::IoctlRow& row = door.table[r.Below(static_cast<uint32_t>(door.rows))];
    switch (r.U8() % 8) {
        case 5: return {r.U32(), row.in, row.out};
        case 6: return {row.code + 4 * (r.Below(2) ? 1 : -1u), row.in, row.out};  // a neighbour nobody answers
        case 7: return {0x230000u | (r.U16() & 0x3FFC), row.in, row.out};
        default: return {row.code, row.in, row.out};
    }
}

// The private request channel (IOCTL_KVL_NOTIFY_CLIENT) takes a 20-byte
// block whose words are a command and two {size, pointer} pairs into the
// caller's memory; noise alone rarely makes one, so half of these requests
// carry a block of the channel's commands with sizes around the ones each
// command checks and pointers into (or just past) the process's memory, and
// the input a test code.
constexpr uint32_t kPrivateCommands[] = {0x4B564CF0, 0x4B564CF1, 0x4B564CF2, 0x4B564CF3, 0x4B564CF4, 0x4B564CF5};
constexpr uint32_t kPrivateTestCodes[] = {0x54430000, 0x54430001, 0x54430005, 0x54430006, 0x54430002};
constexpr uint32_t kPrivateSizes[] = {0, 4, 8, 11, 12, 16, 32, 45, 46, 63, 64, 0x10000};
constexpr uint32_t kUserBytes = 0x10000;

void FillPrivateRequest(Reader& r, uint8_t* user, std::vector<uint8_t>& input) {
    if (input.size() < 20 || user == nullptr) return;
    auto place = [&](uint32_t size) -> uint32_t {
        if (r.Below(8) == 0) return r.U32();
        uint32_t at = r.Below(kUserBytes);
        if (r.Below(4) == 0 && size < kUserBytes) at = kUserBytes - size + r.Below(16);  // runs off the end
        return PtrToUlong32(user) + at;
    };
    const uint32_t inSize = r.Pick(kPrivateSizes), outSize = r.Pick(kPrivateSizes);
    const uint32_t block[5] = {r.Pick(kPrivateCommands), inSize, place(inSize), outSize, place(outSize)};
    std::memcpy(input.data(), block, sizeof(block));
    const uint32_t offset = block[2] - PtrToUlong32(user);
    if (offset <= kUserBytes - 8) {
        const uint32_t code = r.Pick(kPrivateTestCodes);
        std::memcpy(user + offset + 4, &code, 4);
    }
}

}  // namespace

namespace {

// The port's child callbacks now and then instead of a request: a query by
// ACPI id (the type ids, an index id, an accepted id or noise) or a whole
// walk. A query answers one of the three child statuses.
void AskChildren(Reader& r, size_t instance) {
    static constexpr uint32_t kIds[] = {0x100, 0x110, 0x200, 0x210, 0x10000001, 0x80000004};
    if (r.Below(2)) {
        hlxfuzz::Trace("instance %zu: child walk", instance);
        vp::EnumerateChildren(instance);
        return;
    }
    const uint32_t id = r.Below(2) ? r.Pick(kIds) : r.U32();
    hlxfuzz::Trace("instance %zu: child query 0x%X", instance, id);
    const uint32_t st = vp::QueryChildById(instance, id, nullptr);
    if (st != ERROR_CONTINUE && st != ERROR_INVALID_NAME && st != ERROR_NO_MORE_DEVICES)
        hlxfuzz::Fail("child query 0x%X answered %u", id, st);
}

// A capture driver on the transport: operations in any order with surfaces,
// a video port and line ranges made from the input, the harness's own pages
// behind the transfer lists, and the board's clock moved on between them so
// that transfers complete. Every operation answers 0 or E_FAIL.
avlib::DxSurface MakeSurface(Reader& r) {
    static constexpr uint32_t kOffsets[] = {0, 0x100000, 0x7FF000, 0xFFFFFFFFu};
    static constexpr uint32_t kBits[] = {8, 16, 24, 32, 0, 12};
    avlib::DxSurface s{};
    s.surfaceOffset = r.Below(4) ? r.Pick(kOffsets) : r.U32();
    s.width = r.Below(4) ? r.Below(1025) : r.U32();
    s.height = r.Below(4) ? r.Below(600) : r.U32();
    s.bitCount = r.Pick(kBits);
    s.pitch = r.Below(4) ? static_cast<int32_t>(s.width * (s.bitCount / 8) + r.Below(3) * 64) : static_cast<int32_t>(r.U32());
    s.overlayFlags = r.U32();
    s.overlayOffset = r.U32();
    s.fourCC = r.Below(3) == 0 ? avlib::kDxFourCCVbi : r.U32();
    s.videoPortId = r.Below(8) == 0 ? r.U32() : 0;
    return s;
}

void ClearIrqFlags(avlib::DxIrqData* data) { data->flags = 0; }

void DriveTransport(Reader& r, const avlib::DxapiInterface& dx) {
    // Transfers outlive an input (the engine may finish them later), so the
    // callback data, the pages and their lists live as long as the program.
    constexpr uint32_t kPageBytes = 4096, kBufferBytes = 64 * kPageBytes;
    static avlib::DxIrqData irqData{};
    static uint8_t* pages = static_cast<uint8_t*>(lowmem::Alloc(kBufferBytes, "fuzz:dx-pages"));
    static PMDL lists[3] = {IoAllocateMdl(pages, 100, FALSE, FALSE, nullptr),
                            IoAllocateMdl(pages + 100, kBufferBytes / 2, FALSE, FALSE, nullptr),
                            IoAllocateMdl(pages, kBufferBytes, FALSE, FALSE, nullptr)};
    avlib::DxSurface surfaces[2] = {MakeSurface(r), MakeSurface(r)};
    avlib::DxVideoPortData port{r.Below(4) == 0 ? r.U32() : 0, r.U32(), r.Below(2) ? r.Below(4096) : r.U32(), r.U32(),
                                r.Below(300)};
    auto surface = [&]() -> avlib::DxSurface* { return r.Below(8) ? &surfaces[r.Below(2)] : nullptr; };
    auto videoPort = [&]() -> avlib::DxVideoPortData* { return r.Below(8) ? &port : nullptr; };
    const uint32_t calls = 1 + r.Below(12);
    for (uint32_t i = 0; i < calls && !r.done(); ++i) {
        const uint32_t slot = r.Below(avlib::kDxapiOperationCount + 1);
        if (slot == avlib::kDxapiOperationCount) {
            // Time passes: the engine finishes tables and their interrupts run.
            platform::board::CurrentBoard()->advance(r.Below(40000));
            vp::RunDpcs();
            continue;
        }
        union {
            avlib::DxEnableIrqIn enable;
            avlib::DxSkipNextFieldIn skip;
            avlib::DxSetStateIn setState;
            avlib::DxLockIn lock;
            avlib::DxFlipOverlayIn overlay;
            avlib::DxFlipVideoPortIn flip;
            avlib::DxVideoPortIn port;
            avlib::DxTransferIn transfer;
        } in{};
        union {
            avlib::DxGetIrqInfoOut info;
            avlib::DxSetStateOut setState;
            avlib::DxLockOut lock;
            avlib::DxPolarityOut polarity;
            avlib::DxAutoflipOut autoflip;
            avlib::DxTransferOut transfer;
            avlib::DxTransferStatusOut status;
        } out{};
        switch (slot) {
        case 1: in.enable = {r.Below(8), r.U32(), r.Below(8) ? &ClearIrqFlags : nullptr, r.Below(8) ? &irqData : nullptr};
            break;
        case 2: case 3: in.skip = {videoPort(), r.U32()}; break;
        case 4: in.setState = {surface(), videoPort()}; break;
        case 5: in.lock = {surface()}; break;
        case 6: in.overlay = {surface(), surface(), r.U32()}; break;
        case 7: in.flip = {videoPort(), surface(), surface(), r.Below(4)}; break;
        case 8: case 9: case 10: in.port = {videoPort()}; break;
        case 11: {
            const uint32_t start = r.Below(4) ? r.Below(600) : r.U32();
            const uint32_t end = r.Below(4) ? start + r.Below(64) : r.U32();
            in.transfer = {surface(), start, end, r.Below(8), r.Below(4) ? 0u : avlib::kDxTransferCancel,
                           r.Below(8) ? lists[r.Below(3)] : nullptr};
            break;
        }
        default: break;
        }
        hlxfuzz::Trace("  transport operation %u", slot);
        const uint32_t answer = dx.operations[slot](dx.context, r.Below(16) ? &in : nullptr, r.Below(16) ? &out : nullptr);
        hlxfuzz::CountCalls();
        if (answer != 0 && answer != avlib::kDxFailure) hlxfuzz::Fail("transport operation %u answered 0x%X", slot, answer);
    }
}

// The multimedia children's door now and then: an interface query with a
// GUID (the three published ones, a private one, or one of them with a byte
// of noise), a size and version at or near the expected, and at times no
// buffer. The query answers 0, 87 or, while the library is not running,
// 0x80004001; an answered transport interface carries its stamps, and one of
// its operations called without records must refuse.
void AskInterfaces(Reader& r, size_t instance) {
    static const GUID kGuids[] = {avlib::kI2cInterfaceGuid, avlib::kGpioInterfaceGuid, avlib::kDxapiInterfaceGuid,
                                  avlib::PrivateGuid(avlib::kPrivRoot), avlib::PrivateGuid(avlib::kPrivInterfaceType)};
    constexpr uint32_t kNotRunning = 0x80004001u;
    GUID guid = r.Pick(kGuids);
    if (r.Below(4) == 0) reinterpret_cast<uint8_t*>(&guid)[r.Below(sizeof guid)] = r.U8();
    const uint16_t size = r.Below(2) ? avlib::kI2cGpioInterfaceSize : r.U16();
    const uint16_t version = r.Below(2) ? avlib::kI2cGpioInterfaceVersion : r.U16();
    avlib::DxapiInterface buffer{};  // the largest of the three
    avlib::QueryInterfaceRecord q{&guid, size, version, r.Below(8) ? &buffer : nullptr, nullptr};
    hlxfuzz::Trace("instance %zu: interface query 0x%08X (size %u, version %u)", instance, guid.Data1, size, version);
    const uint32_t st = vp::QueryInterface(instance, &q);
    hlxfuzz::CountCalls();
    if (st != 0 && st != 87 && st != kNotRunning) hlxfuzz::Fail("interface query 0x%08X answered %u", guid.Data1, st);
    if (st != 0) return;
    if (std::memcmp(&guid, &avlib::kDxapiInterfaceGuid, sizeof guid) == 0) {
        if (buffer.size != avlib::kDxapiInterfaceSize || buffer.version != avlib::kDxapiInterfaceVersion)
            hlxfuzz::Fail("the transport interface came back stamped %u, version %u", buffer.size, buffer.version);
        const uint32_t slot = r.Below(avlib::kDxapiOperationCount);
        const uint32_t answer = buffer.operations[slot](buffer.context, nullptr, nullptr);
        if (answer != avlib::kDxFailure) hlxfuzz::Fail("transport operation %u without records answered 0x%X", slot, answer);
        DriveTransport(r, buffer);
        return;
    }
    const auto* i2c = reinterpret_cast<const avlib::I2cInterface*>(&buffer);
    if (i2c->open == nullptr || i2c->access == nullptr) hlxfuzz::Fail("an answered interface has no operations");
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() { return hlxfuzz::Join(kIncludeCodes, kRecordSizes); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Door door = Start();
    hlxfuzz::StartInput();
    if (!door.up) hlxfuzz::Fail("the miniport did not come up: %s", door.why.c_str());
    const size_t instances = vp::InstanceCount();
    Reader r(data, size);
    hlxfuzz::WordSources words;
    words.codes.assign(std::begin(kIncludeCodes), std::end(kIncludeCodes));
    words.sizes.assign(std::begin(kRecordSizes), std::end(kRecordSizes));
    {
        hlxfuzz::InputProcess process("C:\\apps\\ioctl.exe");
        platform::ScopedProcess as(process.pid());
        // Events and memory of the calling process, for the requests that take a handle or a user address.
        words.handles = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
        void* user = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        words.addresses = {PtrToUlong32(user)};
        std::vector<uint8_t> input;
        for (uint32_t i = 0; i < kRequestsPerInput && !r.done(); ++i) {
            const size_t instance = r.Below(static_cast<uint32_t>(instances));
            if (r.Below(16) == 0) {
                AskChildren(r, instance);
                continue;
            }
            if (r.Below(32) == 0) {
                AskInterfaces(r, instance);
                continue;
            }
            const Request q = PickRequest(r, door);
            const uint32_t in = hlxfuzz::MakeSize(r, words, q.in, kHugeBytes);
            const uint32_t out = hlxfuzz::MakeSize(r, words, q.out, kHugeBytes);
            input.assign(in, 0);
            hlxfuzz::FillWords(r, words, input.data(), in);
            if (q.code == kvl::IOCTL_KVL_NOTIFY_CLIENT && r.Below(2))
                FillPrivateRequest(r, static_cast<uint8_t*>(user), input);
            // Traced before the request goes, so a request that faults is on the trace.
            hlxfuzz::Trace("instance %zu: IOCTL 0x%X (in %u: 0x%X 0x%X 0x%X, out %u)", instance, q.code, in,
                           in >= 4 ? Word(input, 0) : 0, in >= 8 ? Word(input, 1) : 0, in >= 12 ? Word(input, 2) : 0,
                           out);
            vp::IoctlResult answer = vp::SendIoctl(instance, q.code, input.data(), in, out);
            hlxfuzz::CountCalls();
            hlxfuzz::Trace("  = %u, %u bytes", answer.status, answer.information);
            if (answer.information > out)
                hlxfuzz::Fail("IOCTL 0x%X (in %u, out %u) answered status %u with %u bytes returned", q.code, in,
                              out, answer.status, answer.information);
            words.Remember(answer.bytes.data(), answer.bytes.size());
            CheckHandshake(instance, q.code);
        }
    }
    return 0;
}
