// A queue server on the simulated board, for tests and benchmarks: the memory side's fake miniport
// supplies the adapter and pools, local memory is the board's frame buffer,
// the other pools reach the GPU through a PCI GART table programmed into the
// board, and the command processor runs (or is held) on the rings. The fake
// door answers the lock-event, process and register-mapping requests and
// records them. The interrupt event is delivered as the miniport does it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "display/rqm/adapter.h"
#include "display/rqm/client_api.h"
#include "display/rqm/device.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/start.h"
#include "display/rqm/tests/fake_miniport.h"
#include "display/rqm/timestamps.h"
#include "include/kvl_ioctl.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/core/lowmem.h"
#include "platform/testing/test_machine.h"

namespace rqm::testing {

constexpr uint32_t kLocalGpu = 0xD0000000u;  // the board's frame buffer on the bus
constexpr uint32_t kGartWindowFirst = 0x40000000u;
constexpr uint32_t kGartWindowLast = 0x9FFFFFFFu;

struct QueueSetup {
    uint32_t family = 44;
    uint32_t availability = kAvailAgp | kAvailAgpFallback | kAvailPciGart | kAvailNonLocalQueues;
    PoolLayout layout{};
    std::function<void(FakeMiniport&)> options;  // registry options before the adapter exists
    bool start = true;                           // run the queue start as the surface enable does
};

// The event a timestamp wait sleeps on. The board's interrupt line runs the
// service routine, which acknowledges the software interrupt and sets the
// event; a wait blocks until the event is set (it resets on the way out) or
// its time-out passes, in microseconds, the unit the poll hands over.
class InterruptEvent {
public:
    void set() {
        {
            std::lock_guard<std::mutex> g(m_);
            set_ = true;
        }
        cv_.notify_all();
    }
    // `armed`: whether the software interrupt was enabled as the wait began.
    bool wait(const int64_t* timeout, bool armed) {
        std::unique_lock<std::mutex> lk(m_);
        ++waits_;
        armedWaits_ += armed;
        cv_.notify_all();
        auto isSet = [&] { return set_; };
        bool got = true;
        if (!timeout) cv_.wait(lk, isSet);
        else got = cv_.wait_for(lk, std::chrono::microseconds(*timeout > 0 ? *timeout : 0), isSet);
        if (got) set_ = false;
        return got;
    }
    // Blocks until `n` waits have begun.
    void untilWaits(uint32_t n) {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return waits_ >= n; });
    }
    uint32_t waits() {
        std::lock_guard<std::mutex> g(m_);
        return waits_;
    }
    uint32_t armedWaits() {
        std::lock_guard<std::mutex> g(m_);
        return armedWaits_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
    uint32_t waits_ = 0;
    uint32_t armedWaits_ = 0;
};

class QueueRig {
public:
    static constexpr HANDLE kDev = FakeMiniport::kDevice;

    QueueRig() = default;
    QueueRig(const QueueRig&) = delete;
    QueueRig& operator=(const QueueRig&) = delete;
    virtual ~QueueRig() {
        teardown();
        lowmem::Free(creator);
    }

    // Builds the board, the adapter, the device and the started queues; false on any failure.
    bool rigBuild(const QueueSetup& setup) {
        teardown();
        board = platform::board::InstallBoard(platform::board::BoardBuilder().config());
        if (!board) return false;
        cp = platform::board::CommandProcessorOf(board);
        board->setInterruptLine([this] { interruptService(); });
        mini = std::make_unique<FakeMiniport>(setup.layout);
        mini->registers = static_cast<uint32_t*>(board->registerAperture());
        wireLocalMemory();
        if (!mapGart()) return false;
        // A few shared buffers so the lock protocol stays on with 16 MB of local memory.
        mini->setDword(49, 4);
        mini->setDword(50, 0x10000);
        if (setup.options) setup.options(*mini);
        self() = this;
        services = RqmOs();
        inner = services.deviceIoControl;
        services.deviceIoControl = &QueueRig::door;
        services.waitEvent = &QueueRig::waitEvent;
        previous = RqmSetOsServices(&services);
        RqmSetDdiLevel(0x510);

        RqmAdapter* a = nullptr;
        if (!RqmCreateAdapter(&a, kDev, 4096)) return false;
        adapter = a;
        RqmQueue* queues[2] = {};
        if (!RqmInitDevice(adapter, kDev, false, setup.family, 0x6B21, 0x80, queues)) return false;
        device = Device(adapter);
        q = queues[0];

        RqmSurfaceRecord s{};
        s.size = 148;
        s.devices[0] = kDev;
        s.hdev = 0x77;
        s.display = 1;
        s.chipFamily = setup.family;
        s.engineVersion = 0x510;
        s.primaryBytes = 1280 * 1024 * 4;
        s.availability = setup.availability;
        s.creatorWord = PtrToUlong32(creator);
        uint32_t areas[52] = {};
        void* handle = nullptr;
        if (RqmInitSurface(adapter, &s, 148, areas, 208, &handle) != 1) return false;
        client = handle;
        if (setup.start) {
            RqmQsResetEngine(adapter, client, kResetQueueState | kResetStartQueues);
            RqmQsFlush(nullptr, q);
        }
        return true;
    }

    void teardown() {
        if (cp) cp->release();
        if (previous || mini) RqmSetOsServices(previous);
        previous = nullptr;
        self() = nullptr;
        mini.reset();
        if (gartTable) lowmem::Free(gartTable);
        gartTable = nullptr;
        adapter = nullptr;
        platform::board::RemoveBoard();
        board = nullptr;
        cp = nullptr;
    }

    // ---- helpers ----
    int32_t escape(uint32_t function, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
        return RqmEscape(adapter, client, function, inSize, in, outSize, out);
    }
    // 0 when the creation failed.
    uint32_t createContext() {
        uint32_t in = 0, handle = 0;
        return escape(kQsCreateContext, &in, 4, &handle, 4) == 0x7FFFFFFF ? handle : 0;
    }
    QsRequest request(uint32_t context, uint32_t flags = 0) {
        QsRequest r{};
        r.size = sizeof r;
        r.context = context;
        r.flags = flags;
        return r;
    }
    int32_t alloc(QsRequest& r, uint32_t bytes) {
        r.bytes = bytes;
        return escape(kQsAllocBuffer, &r, 64, &r, 64);
    }
    uint32_t* ring() { return q->ringBase; }
    uint32_t writeIndex() { return LoadShared(q->writeIndex); }
    // Places R and W at `at` with the processor held (an empty ring there).
    void parkAt(uint32_t at) {
        cp->hold();
        board->pokeRegister(platform::board::cp::kReadIndex, at);
        board->pokeRegister(platform::board::cp::kWriteIndex, at);
        StoreShared(&q->control->readIndex, at);
        StoreShared(q->writeIndex, at);
        q->freeDwords = 0;
        q->flags &= ~(kQueueHeaderDue | kQueueHeaderOpen | kQueueReservationOpen);
        q->uncommitted = 0;
    }
    std::vector<uint32_t> ringWords(uint32_t from, uint32_t count) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < count; ++i) v.push_back(ring()[(from + i) % q->ringDwords]);
        return v;
    }

    // What the fake door saw of the requests this fixture answers itself.
    struct LockWait {
        uint32_t event;
        uint32_t timeout;
        uint32_t wordSeen;
    };
    std::vector<LockWait> lockWaits;
    // Answers a lock-event wait: returns the result word (0 signalled, 1 timed out).
    std::function<uint32_t(const LockWait&)> onLockWait = [](const LockWait&) { return 0u; };
    uint32_t nextEventObject = 0x5000;
    std::vector<uint32_t> dereferenced;
    // Software interrupts the board delivered, and the event they set.
    std::atomic<uint32_t> interrupts{0};
    InterruptEvent interruptEvent;

    platform::testing::TestMachine machine;
    RqmOsServices services{};
    platform::board::Board* board = nullptr;
    platform::board::CommandProcessor* cp = nullptr;
    std::unique_ptr<FakeMiniport> mini;
    RqmAdapter* adapter = nullptr;
    RqmDevice* device = nullptr;
    RqmQueue* q = nullptr;
    void* client = nullptr;
    // The caller's word that names its memory client lies below 4 GiB.
    void* creator = lowmem::Alloc(4096, "test-creator");

private:
    void interruptService() {
        ++interrupts;
        board->writeRegister(platform::board::reg::kInterruptStatus, platform::board::kStatusSoftwareInterrupt);
        interruptEvent.set();
    }

    static BOOL waitEvent(uint32_t, const int64_t* timeout) {
        QueueRig* t = self();
        bool armed = t->board->peekRegister(platform::board::reg::kInterruptEnable) &
                     platform::board::kStatusSoftwareInterrupt;
        return t->interruptEvent.wait(timeout, armed) ? TRUE : FALSE;
    }

    static QueueRig*& self() {
        static QueueRig* t = nullptr;
        return t;
    }

    // Local memory is the board's frame buffer at its bus address.
    void wireLocalMemory() {
        RqmRegion& local = mini->adapter->pools[kKindLocal];
        uint32_t size = local.size;
        lowmem::Free(Ulong32ToPtr<void>(local.virtualAddress));
        local.virtualAddress = PtrToUlong32(board->frameBuffer());
        local.chipAddressLow = kLocalGpu;
        local.blockChipAddress = kLocalGpu;
        local.size = size;
    }

    // Every other pool's pages through the board's PCI GART table.
    bool mapGart() {
        uint32_t pages = (kGartWindowLast - kGartWindowFirst + 1) / 4096;
        gartTable = static_cast<uint32_t*>(lowmem::Alloc(pages * 4, "test-gart-table"));
        if (!gartTable) return false;
        for (uint32_t kind : {kKindAgp, kKindPciGart, kKindContig}) {
            const RqmRegion& r = mini->adapter->pools[kind];
            for (uint32_t off = 0; off < r.size; off += 4096)
                gartTable[(r.blockChipAddress + off - kGartWindowFirst) / 4096] = r.virtualAddress + off;
        }
        namespace cpr = platform::board::cp;
        board->writeRegister(cpr::kGartTable, PtrToUlong32(gartTable));
        board->writeRegister(cpr::kGartStart, kGartWindowFirst);
        board->writeRegister(cpr::kGartEnd, kGartWindowLast);
        board->writeRegister(cpr::kGartControl, 1);
        return true;
    }

    static DWORD door(HANDLE dev, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        QueueRig* t = self();
        auto* w = static_cast<uint32_t*>(in);
        auto* o = static_cast<uint32_t*>(out);
        switch (code) {
            case kvl::IOCTL_KVL_WAIT_LOCK_EVENT: {
                LockWait wait{w[0], w[1], LoadShared(t->q->lockWord)};
                t->lockWaits.push_back(wait);
                o[2] = t->onLockWait(wait);
                *returned = 12;
                return 0;
            }
            case kvl::IOCTL_KVL_REFERENCE_LOCK_EVENT:
                // The miniport refuses buffers shorter than 12 bytes.
                if (inSize < 12 || outSize < 12) return ERROR_INSUFFICIENT_BUFFER;
                if (w[0] == 0xBAD) return ERROR_INVALID_HANDLE;  // not an event
                o[0] = t->nextEventObject++;
                *returned = 4;
                return 0;
            case kvl::IOCTL_KVL_DEREFERENCE_LOCK_EVENT:
                if (inSize < 12) return ERROR_INSUFFICIENT_BUFFER;
                t->dereferenced.push_back(w[0]);
                return 0;
            case kvl::IOCTL_KVL_MAP_REGISTERS_TO_PROCESS:
                o[1] = 0x7F000000;
                *returned = 8;
                return 0;
            case kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS: return 0;
            default: return t->inner(dev, code, in, inSize, out, outSize, returned);
        }
    }

    const RqmOsServices* previous = nullptr;
    DWORD (*inner)(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD*) = nullptr;
    uint32_t* gartTable = nullptr;
};

}  // namespace rqm::testing
