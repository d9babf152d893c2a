// The display driver's escape door, from two simulated processes on display
// DCs: ExtEscape with the driver-name (0x1101), window-tracking (0x1102),
// OpenGL-command (0x1100) and private (0x7306) escapes, the private functions
// of every family, and queue-server sequences as a client speaks them:
// contexts, buffers filled with packets, submissions of any byte count,
// waits on stamps submitted, never issued or issued on the other queue, and
// processes that end while they hold contexts, buffers or the lock word.
//
// When an input ends its processes end too, and a fresh client must still be
// able to shake hands, create a context, submit a buffer and wait for it.
// The first byte picks the board with or without its second command fetcher
// (without it, clients use the hardware lock protocol).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "include/display_services.h"
#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "platform/board/command_processor.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/user/gdi.h"
#include "display/driver/tests/queue_server_view.h"

namespace {

using hlxfuzz::Reader;

constexpr uint32_t kX = kQsResultXor;  // queue-server answers leave the escape XOR-ed

// Escape numbers a client may send, and codes around them.
constexpr int kEscapes[] = {
    kEscPrivate, kEscPrivate, kEscPrivate, kEscPrivate, kEscOpenGLCommand, kEscDriverName, kEscTrackWindow,
    8,           4000,        0x40001,     0xD0000,     0xD0001,           0xF000,         0xF001,
    0xF002,      0xF003,      0xF004,      0xF005,      0xF006,            0xF007,         0xF008,
    0xF009,      0xF00A,      0xF00B,      0xF00C,      0x1103,
};

// The OpenGL command that writes any register of the chip's aperture.
constexpr uint32_t kGlCmdWriteRegister = 0x10003;

// Private-escape families: first function and how many follow.
struct Family {
    uint32_t first, count;
};
constexpr Family kFamilies[] = {
    {0x10000, 0x10000}, {0x110000, 0x40000}, {0x200000, 0x10000}, {0x400000, 0x10000}, {0x600000, 0x10000},
};

// Function codes and record sizes from include/.
constexpr uint32_t kIncludeCodes[] = {
    kQsSupportQuery, kQsInterfaceQuery, kQsVersionCheck, kQsAllocBuffer, kQsFreeBuffer, kQsSubmitBuffer,
    kQsWaitTimestamp, kQsWaitTimestamp2, kQsWaitTimestamp1, kQsGetCaps, kQsCreateContext, kQsDestroyContext,
    kQsFlushQueues, kQsAttachWindow, kQsDetachWindow, kQsQueryContext, kQsClientAreasFn, kQsClipStateFn,
    kQsMemoryFirst, kQsMemoryLast, kQsInterfaceVersion, kDsReadValueA, kDsBoardDescription,
    kDsDisplayDescription, kDsCapabilityDescription, kDsReadValueB, kDsScanoutTiling, kDsOverlaySurfaces,
    kDsReleaseOverlay, kDsOverlayWindow, kDlAdapterGetVersion, kDlControllerDisplays, kDlAdapterGetRegistryPath,
    kDlDeviceInformation, kDlControllerDisplayInfo, kDlVpeAccess, kGlCmdLayerPalette, kGlCmdFastSwap,
    kGlCmdPixelTransfer,
    kGlCmdLockRegistration, kGlCmdDesktopFormat, vslesc::VSLESC_ADAPTER_GET_INFO,
    vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION, vslesc::VSLESC_ADAPTER_GET_NEXT_SETTING,
    vslesc::VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP, vslesc::VSLESC_CONTROLLER_SET_CONFIG,
    vslesc::VSLESC_CONTROLLER_TRY_DISPLAYS, vslesc::VSLESC_DISPLAY_GET_INFO, 0x10000, 0x10002, kGlCmdWriteRegister, 0x10004,
    0x10005, 0x10011, 0x60030A, 0x60030F, 0x600310, kEscPrivate, kEscOpenGLCommand, kEscDriverName,
    kEscTrackWindow,
};
constexpr uint32_t kRecordSizes[] = {
    sizeof(EscapeHeader), sizeof(QsRequest), sizeof(QsCaps), sizeof(QsWindowRecord), sizeof(QsClientAreas),
    sizeof(QsClipState), sizeof(MemHeapRequest), sizeof(MemHeapInfo), sizeof(BoardDescriptionReply),
    sizeof(DisplayDescriptionReply), sizeof(CapabilityDescriptionReply), sizeof(ControllerDisplayInfoReply),
    sizeof(DeviceInformationReply), sizeof(ControllerDisplaysReply), sizeof(DisplayValueRecord),
    sizeof(ScanoutTilingRecord), sizeof(AdapterVersionReply), sizeof(RegistryPathReply),
    sizeof(OpenGLCommandHeader), sizeof(LockRegistrationRequest), sizeof(FastSwapRequest),
    sizeof(DesktopFormatRequest), sizeof(PixelTransferRequest), sizeof(LayerPaletteRequest),
    sizeof(DriverLockRecord), sizeof(dsvc::OverlaySurfacesReply), sizeof(dsvc::OverlayUpdateRequest), 4, 8, 12, 16,
    20, 40, 144, 532,
};

// Escape buffers are at most this long: far past every record, and the
// engine copies both buffers on each escape.
constexpr uint32_t kHugeBytes = 1u << 20;
// Steps per input. A submission may stop the command processor and a wait
// then runs to the driver's bound, so the count keeps one input well inside
// its time limit.
constexpr uint32_t kStepsPerInput = 192;
// Packets that stop the command processor, at most per input: each costs
// one bounded wait.
constexpr uint32_t kFaultsPerInput = 2;
constexpr uint32_t kType3 = 0xC0000000u, kFillerWord = 0x80000000u;
// Submissions are at most this long: the simulated command processor runs
// a megabyte of packets far slower than a chip, slow enough for the driver
// to take it for a stopped one.
constexpr uint32_t kLongestSubmission = 256 * 1024;
// A fresh client that is told "timed out" waits again, as any client does,
// while the simulated processor catches up with what the input left.
constexpr int kFreshClientWaits = 20;
// No step draws on the desktop or depends on its size, and the driver is
// brought up again for every change of board: on the default 1280 x 1024
// desktop that took seconds (its surface is copied and cleared several
// times through the simulated drawing engine), many times an input.
constexpr hlxfuzz::Screen kScreen{640, 480};

struct Buffer {
    uint32_t context, slot, address, bytes, filled;
};

// One client process: its DC and what the queue server gave it.
struct Client {
    std::unique_ptr<hlxfuzz::InputProcess> process;
    HDC dc = 0;
    std::vector<uint32_t> contexts;
    std::vector<Buffer> buffers;
    uint64_t lastStamp = 0;
    HANDLE lockEvent = 0;
    uint32_t lockId = 0, controlAddress = 0;

    void start(uint32_t n) {
        process = std::make_unique<hlxfuzz::InputProcess>(n ? "C:\\apps\\second.exe" : "C:\\apps\\first.exe");
        platform::ScopedProcess as(process->pid());
        dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        lockEvent = CreateEventA(nullptr, FALSE, FALSE, "QSDRMLockEvent");
        contexts.clear();
        buffers.clear();
        lastStamp = 0;
        lockId = controlAddress = 0;
    }
    void end() {
        if (process) process->end();
        process.reset();
    }
};

int Escape(HDC dc, int code, const void* in, int inSize, void* out, int outSize) {
    hlxfuzz::CountCalls();
    uint32_t head[2] = {};
    if (in && inSize >= 8) std::memcpy(head, in, 8);
    const auto start = std::chrono::steady_clock::now();
    int answer = ExtEscape(dc, code, inSize, static_cast<const char*>(in), outSize, static_cast<char*>(out));
    hlxfuzz::Trace("process %u: escape 0x%X (in %d: 0x%X 0x%X, out %d) = 0x%X in %.1f ms", platform::CurrentPid(),
                   code, inSize, head[0], head[1], outSize, static_cast<uint32_t>(answer),
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return answer;
}

int Private(HDC dc, uint32_t function, const void* payload, uint32_t size, void* out, uint32_t outSize) {
    std::vector<uint8_t> in(16 + size);
    EscapeHeader head{static_cast<uint32_t>(in.size()), function, 0, 0};
    std::memcpy(in.data(), &head, 16);
    if (size) std::memcpy(in.data() + 16, payload, size);
    return Escape(dc, kEscPrivate, in.data(), static_cast<int>(in.size()), out, static_cast<int>(outSize));
}

// The buffer a client was given must lie in its own memory.
bool InProcess(uint32_t address, uint32_t bytes, uint32_t pid) {
    lowmem::RegionInfo region;
    if (!address || !lowmem::Query(Ulong32ToPtr<void>(address), &region)) return false;
    hlxfuzz::Trace("region of 0x%X: base %p, size 0x%zX, committed 0x%zX, owner %u, tag %s", address, region.base,
                   region.size, region.committed, region.ownerPid, region.tag.c_str());
    return lowmem::IsOwnedBy(pid, Ulong32ToPtr<void>(address), bytes);
}

class Session {
public:
    Session(Reader& r, bool lockProtocol) : r_(r), lockProtocol_(lockProtocol) {
        words_.codes.assign(std::begin(kIncludeCodes), std::end(kIncludeCodes));
        words_.sizes.assign(std::begin(kRecordSizes), std::end(kRecordSizes));
        clients_[0].start(0);
        clients_[1].start(1);
    }
    ~Session() {
        clients_[0].end();
        clients_[1].end();
    }

    void run() {
        for (uint32_t i = 0; i < kStepsPerInput && !r_.done(); ++i) step();
    }
    // Every process of the input, ended or still running.
    std::vector<uint32_t> processes() const {
        std::vector<uint32_t> all = ended_;
        for (const Client& c : clients_)
            if (c.process) all.push_back(c.process->pid());
        return all;
    }
    bool wroteRegisters() const { return wroteRegisters_; }

private:
    Client& me() { return clients_[current_]; }

    void step() {
        Client& c = me();
        platform::ScopedProcess as(c.process->pid());
        switch (r_.U8() % 16) {
            case 0: case 1: case 2: rawEscape(c); break;
            case 3: createContext(c); break;
            case 4: case 5: allocBuffer(c); break;
            case 6: case 7: fillBuffer(c); break;
            case 8: case 9: submit(c); break;
            case 10: case 11: wait(c); break;
            case 12: freeBuffer(c); break;
            case 13: destroyContext(c); break;
            case 14: lock(c); break;
            default: switchOrEnd(); break;
        }
    }

    uint32_t someContext(const Client& c) {
        switch (r_.U8() % 8) {
            case 0: return hlxfuzz::MakeWord(r_, words_);
            case 1: return pick(clients_[current_ ^ 1].contexts, 0u);
            case 2: return pick(retired_, 0u);
            default: return pick(c.contexts, 0u);
        }
    }
    template <typename T>
    T pick(const std::vector<T>& from, T otherwise) {
        return from.empty() ? otherwise : r_.Pick(from);
    }

    uint32_t function() {
        if (r_.U8() % 4 == 0) return r_.Pick(kIncludeCodes);
        const Family& f = r_.Pick(kFamilies);
        switch (r_.U8() % 4) {
            case 0: return f.first + r_.U16() % f.count;
            case 1: return f.first + (r_.U16() & 0xFFF);
            default: return f.first + r_.U8();
        }
    }

    void rawEscape(Client& c) {
        const int code = r_.U8() % 8 == 0 ? static_cast<int>(r_.U32()) : r_.Pick(kEscapes);
        const uint32_t exact = r_.Pick(kRecordSizes);
        uint32_t inSize = hlxfuzz::MakeSize(r_, words_, exact + (code == kEscPrivate ? 16 : 0), kHugeBytes);
        uint32_t outSize = hlxfuzz::MakeSize(r_, words_, exact, kHugeBytes);
        std::vector<uint8_t> in(inSize), out(outSize);
        hlxfuzz::FillWords(r_, words_, in.data(), inSize);
        if (inSize >= 8 && (code == kEscPrivate || code == kEscOpenGLCommand)) {
            uint32_t head[2] = {r_.U8() % 4 ? 16u : hlxfuzz::MakeWord(r_, words_),
                                code == kEscPrivate ? function() : 0x10000u + r_.U8() % 0x20};
            if (code == kEscOpenGLCommand) head[0] = head[1];
            std::memcpy(in.data(), head, 8);
        }
        // Negative sizes and missing buffers are the engine's to refuse.
        const uint8_t shape = r_.U8();
        int in32 = static_cast<int>(inSize), out32 = static_cast<int>(outSize);
        if (shape % 16 == 0) in32 = -in32 - 1;
        if (shape % 16 == 1) out32 = -out32 - 1;
        void* outPtr = (shape & 0x30) == 0x30 ? nullptr : out.data();
        uint32_t command = 0;
        if (code == kEscOpenGLCommand && inSize >= 4) std::memcpy(&command, in.data(), 4);
        wroteRegisters_ = wroteRegisters_ || command == kGlCmdWriteRegister;
        Escape(c.dc, code, inSize ? in.data() : nullptr, in32, outSize ? outPtr : nullptr, out32);
        words_.Remember(out.data(), out.size());
    }

    void createContext(Client& c) {
        uint32_t zero = 0, handle = 0;
        if ((Private(c.dc, kQsCreateContext, &zero, 4, &handle, 4) ^ kX) == kQsOk && handle) {
            c.contexts.push_back(handle);
            words_.handles.push_back(handle);
        }
    }

    void allocBuffer(Client& c) {
        QsRequest q{};
        q.size = sizeof q;
        q.flags = r_.U8() % 4 ? (r_.Below(2) ? 0x400u : 0u) : hlxfuzz::MakeWord(r_, words_);
        q.context = someContext(c);
        q.bytes = hlxfuzz::MakeSize(r_, words_, 4096, 0x1000000);
        hlxfuzz::Trace("alloc %u bytes, flags 0x%X, context 0x%X", q.bytes, q.flags, q.context);
        if ((Private(c.dc, kQsAllocBuffer, &q, sizeof q, &q, sizeof q) ^ kX) != kQsOk) return;
        // A pool the process has no view of (local memory while the local
        // lists are off) gives a buffer without a client address: it can be
        // submitted but not filled.
        if (q.address && !InProcess(q.address, q.bytes, c.process->pid()))
            hlxfuzz::Fail("buffer %u of %u bytes at 0x%X is not in the calling process %u", q.newBuffer, q.bytes,
                          q.address, c.process->pid());
        c.buffers.push_back({q.context, q.newBuffer, q.address, q.bytes, 0});
        words_.addresses.push_back(q.address);
    }

    // Packets as a client writes them: fillers, NOPs with their bodies,
    // scratch-register writes, and now and then one whose count runs past
    // what is submitted (that stops the command processor).
    void fillBuffer(Client& c) {
        if (c.buffers.empty()) return;
        Buffer& b = c.buffers[r_.Below(static_cast<uint32_t>(c.buffers.size()))];
        // A raw escape may have destroyed the buffer's context behind the
        // harness's back, taking the buffer's memory with it.
        if (!b.address || !InProcess(b.address, b.bytes, c.process->pid())) return;
        auto* at = Ulong32ToPtr<uint32_t>(b.address);
        const uint32_t capacity = std::min<uint32_t>(b.bytes / 4, 4096);
        uint32_t n = 0;
        while (n < capacity && !r_.done() && r_.U8() % 16) {
            const uint32_t kind = r_.U8() % 16;
            if (kind < 8) {
                at[n++] = kFillerWord;
            } else if (kind < 12) {
                uint32_t body = 1 + r_.U8() % 8;
                if (n + 1 + body > capacity) break;
                at[n++] = kType3 | 0x1000 | (body - 1) << 16;
                for (uint32_t i = 0; i < body; ++i) at[n++] = r_.U32();
            } else if (kind < 14) {
                if (n + 2 > capacity) break;
                at[n++] = 0x57C + r_.U8() % 4;  // one scratch register the driver does not use
                at[n++] = r_.U32();
            } else if (kind == 14 && faults_ < kFaultsPerInput) {
                ++faults_;
                at[n++] = kType3 | (r_.U16() & 0x3FFF) << 16 | 0x1000;
            } else {
                // Type-3 packets of any opcode with their bodies, never a
                // register write: a client's stream could reprogram the ring
                // itself, and no driver recovers from that.
                const uint32_t body = 1 + r_.U8() % 16;
                if (n + 1 + body > capacity) break;
                at[n++] = kType3 | (body - 1) << 16 | static_cast<uint32_t>(r_.U8()) << 8;
                for (uint32_t i = 0; i < body; ++i) at[n++] = r_.U32();
            }
        }
        b.filled = n * 4;
    }

    void submit(Client& c) {
        QsRequest q{};
        q.size = sizeof q;
        const uint8_t shape = r_.U8();
        q.flags = shape % 4 ? (shape & 0x10 ? 0x400u : 0u) | (shape & 0x20 ? 0x200u : 0u) : hlxfuzz::MakeWord(r_, words_);
        const Buffer* b = c.buffers.empty() ? nullptr : &c.buffers[r_.Below(static_cast<uint32_t>(c.buffers.size()))];
        q.context = b && shape & 0x40 ? b->context : someContext(c);
        q.buffer = b ? b->slot : hlxfuzz::MakeWord(r_, words_);
        q.bytes = hlxfuzz::MakeSize(r_, words_, b ? b->filled : 12, kLongestSubmission);
        if ((Private(c.dc, kQsSubmitBuffer, &q, sizeof q, &q, sizeof q) ^ kX) == kQsOk)
            c.lastStamp = q.stampLow | uint64_t{q.stampHigh} << 32;
    }

    void wait(Client& c) {
        const uint32_t functions[] = {kQsWaitTimestamp2, kQsWaitTimestamp2, kQsWaitTimestamp1, kQsWaitTimestamp};
        const uint32_t fn = r_.Pick(functions);
        uint64_t stamp = c.lastStamp;
        switch (r_.U8() % 6) {
            case 0: stamp += 1 + r_.U8() % 4; break;           // not issued yet
            case 1: stamp = r_.U64(); break;
            case 2: stamp = clients_[current_ ^ 1].lastStamp; break;
            default: break;
        }
        const uint32_t queues[] = {0, 0x200, 0x400, 0x600};
        uint32_t flags = r_.U8() % 8 ? 0x10000u | r_.Pick(queues) : hlxfuzz::MakeWord(r_, words_);
        uint32_t request[4] = {someContext(c), flags, static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32)};
        if (fn == kQsWaitTimestamp) {
            request[1] = request[2];
            request[2] = request[3];
        }
        Private(c.dc, fn, request, fn == kQsWaitTimestamp ? 12 : 16, nullptr, 0);
    }

    void freeBuffer(Client& c) {
        if (c.buffers.empty()) return;
        size_t i = r_.Below(static_cast<uint32_t>(c.buffers.size()));
        QsRequest q{};
        q.size = sizeof q;
        q.flags = r_.U8() % 2 ? 0x8u : hlxfuzz::MakeWord(r_, words_);
        q.context = c.buffers[i].context;
        q.buffer = c.buffers[i].slot;
        q.stampLow = static_cast<uint32_t>(c.lastStamp);
        q.stampHigh = static_cast<uint32_t>(c.lastStamp >> 32);
        hlxfuzz::Trace("free buffer %u of context 0x%X: flags 0x%X, stamp 0x%X%08X", q.buffer, q.context, q.flags,
                       q.stampHigh, q.stampLow);
        Private(c.dc, kQsFreeBuffer, &q, sizeof q, &q, sizeof q);
        c.buffers.erase(c.buffers.begin() + static_cast<ptrdiff_t>(i));
    }

    void destroyContext(Client& c) {
        uint32_t context = someContext(c);
        Private(c.dc, kQsDestroyContext, &context, 4, nullptr, 0);
        auto gone = [&](uint32_t h) { return h == context; };
        c.contexts.erase(std::remove_if(c.contexts.begin(), c.contexts.end(), gone), c.contexts.end());
        c.buffers.erase(std::remove_if(c.buffers.begin(), c.buffers.end(),
                                       [&](const Buffer& b) { return b.context == context; }),
                        c.buffers.end());
        retired_.push_back(context);
    }

    // The lock protocol: register the lock event, take the word for the
    // ring, and let go of it as a client does, or end while holding it.
    void lock(Client& c) {
        if (!lockProtocol_ || c.contexts.empty()) return;
        uint32_t context = r_.Pick(c.contexts);
        if (!c.lockId) {
            auto areas = std::make_unique<QsClientAreas>();
            areas->size = sizeof *areas;
            areas->context = context;
            areas->lockEvent = c.lockEvent;
            if ((Private(c.dc, kQsClientAreasFn, areas.get(), sizeof *areas, areas.get(), sizeof *areas) ^ kX) != kQsOk)
                return;
            c.lockId = areas->lockId;
            c.controlAddress = areas->sharedControl;
            return;
        }
        auto grant = std::make_unique<QsClipState>();
        grant->size = sizeof *grant;
        grant->context = context;
        if ((Private(c.dc, kQsClipStateFn, grant.get(), sizeof *grant, grant.get(), sizeof *grant) ^ kX) != kQsOk)
            return;
        if (r_.U8() % 4 == 0) {
            endCurrent();
            return;
        }
        release(c);
    }

    // The client's release: the word goes back to its id with the held bit
    // clear, and a waiter, if one marked the word, is woken.
    void release(Client& c) {
        if (!InProcess(c.controlAddress, 4, c.process->pid()))
            hlxfuzz::Fail("the lock word at 0x%X is not in the calling process", c.controlAddress);
        auto* word = Ulong32ToPtr<uint32_t>(c.controlAddress);
        uint32_t was = __atomic_exchange_n(word, c.lockId, __ATOMIC_SEQ_CST);
        if (was & kLockWaiters) SetEvent(c.lockEvent);
    }

    void endCurrent() {
        Client& c = me();
        ended_.push_back(c.process->pid());
        retired_.insert(retired_.end(), c.contexts.begin(), c.contexts.end());
        c.end();
        c.start(current_);
    }

    void switchOrEnd() {
        if (r_.U8() % 4 == 0) endCurrent();
        else current_ ^= 1;
    }

    Reader& r_;
    bool lockProtocol_;
    hlxfuzz::WordSources words_;
    Client clients_[2];
    uint32_t current_ = 0;
    uint32_t faults_ = 0;
    bool wroteRegisters_ = false;
    std::vector<uint32_t> retired_;  // contexts destroyed or of ended processes
    std::vector<uint32_t> ended_;    // processes ended during the input
};

// A process that ended leaves nothing behind in the queue server.
void CheckProcessesForgotten(const std::vector<uint32_t>& pids) {
    const platform::engine::DisplayState* d = platform::engine::Display(0);
    const auto* pdev = d ? static_cast<const hlxq::PDEV*>(d->pdev) : nullptr;
    for (uint32_t pid : pids) {
        if (uint32_t n = hlxq::testing::ClientContexts(pdev, pid))
            hlxfuzz::Fail("process %u ended, yet the queue server keeps %u of its contexts", pid, n);
        if (uint32_t n = hlxq::testing::ClientHeaps(pdev, pid))
            hlxfuzz::Fail("process %u ended, yet %u heaps stay mapped into it", pid, n);
    }
}

// The command-buffer pool of display 1, as the driver's device sees it.
uint32_t CommandPoolBytes() {
    const platform::engine::DisplayState* d = platform::engine::Display(0);
    const auto* pdev = d ? static_cast<const hlxq::PDEV*>(d->pdev) : nullptr;
    return pdev && pdev->device && pdev->device->indirectRegion ? pdev->device->indirectRegion->size : 0;
}

// A fresh client after the driver came up and after each input: handshake,
// context, the largest buffer the command-buffer pool has (after an input no
// smaller than after the driver came up: nothing the ended processes held
// stays taken), a buffer of NOPs submitted and waited for, context destroyed.
void CheckFreshClient(bool firstAfterBringUp) {
    static uint32_t wholePool = 0;
    if (auto* cp = platform::board::CurrentCommandProcessor())
        for (const auto& f : cp->faults()) hlxfuzz::Trace("fault q%u gpu 0x%llX offset %u: %s", f.queue, (unsigned long long)f.gpuAddress, f.offset, f.what.c_str());
    hlxfuzz::InputProcess process("C:\\apps\\check.exe");
    platform::ScopedProcess as(process.pid());
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    auto expect = [&](const char* what, int got, int want) {
        if (got != want) hlxfuzz::Fail("a fresh client's %s answered 0x%X instead of 0x%X", what, got, want);
    };
    uint32_t asked = kQsVersionCheck, version = kQsInterfaceVersion, context = 0, zero = 0;
    expect("support query", Private(dc, kQsSupportQuery, &asked, 4, nullptr, 0), 0);
    expect("version check", Private(dc, kQsVersionCheck, &version, 4, nullptr, 0), static_cast<int>(kX));
    expect("context creation", Private(dc, kQsCreateContext, &zero, 4, &context, 4), static_cast<int>(kX));
    QsRequest all{};
    all.size = sizeof all;
    all.flags = 0x10;  // as much as is free when the whole pool is not
    all.context = context;
    all.bytes = CommandPoolBytes();
    expect("largest buffer", Private(dc, kQsAllocBuffer, &all, sizeof all, &all, sizeof all), static_cast<int>(kX));
    if (firstAfterBringUp) wholePool = all.bytes;
    if (all.bytes < wholePool)
        hlxfuzz::Fail("the command-buffer pool gives %u bytes at most, %u after the driver came up", all.bytes,
                      wholePool);
    all.flags = 0;
    all.buffer = all.newBuffer;
    expect("buffer release", Private(dc, kQsFreeBuffer, &all, sizeof all, &all, sizeof all), static_cast<int>(kX));
    QsRequest q{};
    q.size = sizeof q;
    q.context = context;
    q.bytes = 4096;
    expect("buffer allocation", Private(dc, kQsAllocBuffer, &q, sizeof q, &q, sizeof q), static_cast<int>(kX));
    if (!InProcess(q.address, 12, process.pid())) hlxfuzz::Fail("a fresh client's buffer is not in its memory");
    auto* body = Ulong32ToPtr<uint32_t>(q.address);
    body[0] = body[1] = body[2] = kFillerWord;
    QsRequest s{};
    s.size = sizeof s;
    s.context = context;
    s.buffer = q.newBuffer;
    s.bytes = 12;
    expect("submission", Private(dc, kQsSubmitBuffer, &s, sizeof s, &s, sizeof s), static_cast<int>(kX));
    uint32_t wait[4] = {context, 0x10000, s.stampLow, s.stampHigh};
    int waited = 0;
    for (int i = 0; i < kFreshClientWaits; ++i) {
        waited = Private(dc, kQsWaitTimestamp2, wait, sizeof wait, nullptr, 0);
        if (static_cast<uint32_t>(waited ^ kX) != 0x4000000) break;
    }
    expect("wait", waited, static_cast<int>(kX));
    expect("context destruction", Private(dc, kQsDestroyContext, &context, 4, nullptr, 0), static_cast<int>(kX));
    DeleteDC(dc);
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() { return hlxfuzz::Join(kIncludeCodes, kRecordSizes); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The display driver stays up from one input to the next (bringing it up
    // takes longer than most inputs); it is brought up again for the other
    // board, and after an input that wrote chip registers through the escape
    // that allows it, which can leave the chip beyond any driver's repair.
    static bool up = false, upWithLocks = false;
    hlxfuzz::StartInput();
    Reader r(data, size);
    const bool lockProtocol = r.U8() % 8 == 0;
    if (!up || upWithLocks != lockProtocol) {
        std::string why;
        if (!hlxfuzz::StartDisplayDriver(!lockProtocol, &why, 0, kScreen))
            hlxfuzz::Fail("the display driver did not come up: %s", why.c_str());
        up = true;
        upWithLocks = lockProtocol;
        CheckFreshClient(true);
    }
    bool wroteRegisters = false;
    std::vector<uint32_t> processes;
    {
        Session session(r, lockProtocol);
        session.run();
        wroteRegisters = session.wroteRegisters();
        processes = session.processes();
    }
    CheckProcessesForgotten(processes);
    if (wroteRegisters) up = false;
    else CheckFreshClient(false);
    return 0;
}
