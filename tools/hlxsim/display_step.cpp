// The display driver through the engine stand-in on every display, then one
// client process that speaks the queue server's private escape: handshake,
// context, its lock event, NOP buffers submitted, their timestamps queried and
// waited for, and its end while it holds the hardware lock word.
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

#include "display/driver/driver.h"
#include "display/rqm/client_api.h"
#include "include/kvl_escape.h"
#include "include/rqm_records.h"
#include "platform/board/command_processor.h"
#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "platform/kernel/sync.h"
#include "platform/user/gdi.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/queue_server_view.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace eng = platform::engine;

uint32_t load(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }

// One private escape: header, payload, and the raw answer.
int32_t privateEscape(HDC dc, uint32_t function, const void* payload, uint32_t size, void* out, uint32_t outSize) {
    std::vector<uint8_t> in(16 + size);
    uint32_t head[4] = {static_cast<uint32_t>(in.size()), function, 0, 0};
    std::memcpy(in.data(), head, 16);
    if (size) std::memcpy(in.data() + 16, payload, size);
    return ExtEscape(dc, 0x7306, static_cast<int>(in.size()), reinterpret_cast<const char*>(in.data()),
                     static_cast<int>(outSize), static_cast<char*>(out));
}

void printQueue(std::ostream& out, const hlxq::PDEV* pdev) {
    const rqm::RqmQueue* q = pdev ? pdev->rqmQueues[0] : nullptr;
    if (!q) {
        out << "  queue 0: none (unaccelerated)\n";
        return;
    }
    out << "  queue 0: ring " << q->ringDwords << " dwords, read index " << (q->readIndex ? load(q->readIndex) : 0)
        << ", write index " << (q->writeIndex ? load(q->writeIndex) : 0) << "\n";
}

uint32_t lockWord(const hlxq::PDEV* pdev) {
    const rqm::RqmQueue* q = pdev ? pdev->rqmQueues[0] : nullptr;
    return q && q->lockWord ? load(q->lockWord) : 0;
}

uint64_t stamp(const uint32_t pair[2]) {
    return static_cast<uint64_t>(load(&pair[1])) << 32 | load(&pair[0]);
}

// The client's part; false with a message when a step is refused.
class Client {
public:
    Client(std::ostream& out, const hlxq::PDEV* pdev, std::string& error)
        : out_(out), pdev_(pdev), error_(error), dc_(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {}
    ~Client() { DeleteDC(dc_); }

    bool run() {
        if (!handshake() || !createContext() || !registerLockEvent()) return false;
        if (!submitAndWait(0, 2)) return false;
        if (secondQueue_ && !submitAndWait(1, 1)) return false;
        return !lockProtocol_ || takeLockAndLeave();
    }

private:
    bool fail(const char* what, int32_t answer) {
        error_ = std::string(what) + " answered 0x" + hex(static_cast<uint32_t>(answer));
        return false;
    }
    static std::string hex(uint32_t v) {
        std::ostringstream s;
        s << std::hex << v;
        return s.str();
    }

    bool handshake() {
        uint32_t asked = 0x600300, version = 0;
        int32_t r = privateEscape(dc_, 0x600001, &asked, 4, nullptr, 0);
        if (r != 0) return fail("support query", r);
        r = privateEscape(dc_, 0x600002, nullptr, 0, &version, 4);
        if (r != 0) return fail("interface version", r);
        uint32_t wanted = 0x11001;
        r = privateEscape(dc_, 0x600300, &wanted, 4, nullptr, 0);
        out_ << "  client: handshake interface 0x" << std::hex << version << ", version check 0x" << r << std::dec
             << "\n";
        if (r != 0x7FFFFFFF) return fail("version check", r);
        QsCaps caps{};
        caps.size = sizeof caps;
        r = privateEscape(dc_, 0x600307, &caps, sizeof caps, &caps, sizeof caps);
        if (r != 0x7FFFFFFF) return fail("capabilities", r);
        secondQueue_ = (caps.flags & kCapSecondQueue) != 0;
        out_ << "  client: capabilities 0x" << std::hex << caps.flags << std::dec
             << ((caps.flags & kCapSecondQueue) ? " (second queue)" : " (one queue)")
             << ((caps.word8 & 1) ? ", waits sleep on the timestamp interrupt" : ", waits spin") << "\n";
        return true;
    }

    bool createContext() {
        uint32_t zero = 0;
        int32_t r = privateEscape(dc_, 0x600308, &zero, 4, &context_, 4);
        if (r != 0x7FFFFFFF) return fail("context creation", r);
        out_ << "  client: context 0x" << std::hex << context_ << std::dec << "\n";
        return true;
    }

    // The client's own auto-reset event, signalled by whoever releases the
    // hardware lock word while this client waits for it.
    bool registerLockEvent() {
        lockEvent_ = CreateEventA(nullptr, FALSE, FALSE, "QSDRMLockEvent");
        if (!lockEvent_) return fail("lock event creation", 0);
        areas_.size = sizeof areas_;
        areas_.context = context_;
        areas_.lockEvent = lockEvent_;
        int32_t r = privateEscape(dc_, kQsClientAreasFn, &areas_, sizeof areas_, &areas_, sizeof areas_);
        // A device with two queues runs without the lock protocol: clients
        // submit through the escape only and never write the ring themselves.
        if (r == (0x7FFFFFFF ^ 4) && secondQueue_) {
            out_ << "  client: lock event refused (0x" << std::hex << r << std::dec
                 << "): two queues, no lock protocol; submissions go through the escape\n";
            return true;
        }
        if (r != 0x7FFFFFFF) return fail("lock event registration", r);
        lockProtocol_ = true;
        out_ << "  client: lock event 0x" << std::hex << lockEvent_ << " registered, owner id " << std::dec
             << areas_.lockId << ", control record 0x" << std::hex << areas_.sharedControl << ", ring 0x"
             << areas_.ringBase << std::dec << ", " << areas_.slotCount << " shared buffers\n";
        return areas_.sharedControl != 0;
    }

    // Pairs A and B of a queue as the client reads them from the write-back area.
    bool queryTimestamps(uint32_t queue, uint64_t* retiredA, uint64_t* retiredB) {
        uint32_t query[4] = {context_, 0x3 | 0xC | (queue ? 0x40000000u : 0), 0, 0};
        int32_t r = privateEscape(dc_, 0x60030F, query, 8, query, sizeof query);
        if (r != 0x7FFFFFFF) return fail("timestamp query", r);
        if (!query[3]) return fail("timestamp query without a write-back address", r);
        const auto* wb = Ulong32ToPtr<const rqm::RqmWriteBack>(query[3]);
        *retiredA = stamp(wb->pairA);
        *retiredB = stamp(wb->pairB);
        return true;
    }

    bool submitAndWait(uint32_t queue, int buffers) {
        const rqm::RqmQueue* q = pdev_->rqmQueues[queue];
        if (!q) return fail("a submission on a missing queue", 0);
        const uint32_t queueFlag = queue ? 0x400 : 0;
        for (int i = 0; i < buffers; ++i) {
            QsRequest req{};
            req.size = sizeof(req);
            req.flags = queueFlag;
            req.context = context_;
            req.bytes = 4096;
            int32_t r = privateEscape(dc_, 0x600301, &req, sizeof(req), &req, sizeof(req));
            if (r != 0x7FFFFFFF) return fail("buffer allocation", r);
            // The buffer must be reachable from the client process before it is filled.
            if (req.address == 0) return fail("buffer allocation without a client address", r);
            auto* words = Ulong32ToPtr<uint32_t>(req.address);
            for (int w = 0; w < 3; ++w) words[w] = 0x80000000;  // NOPs
            QsRequest submit{};
            submit.size = sizeof(submit);
            submit.flags = queueFlag;
            submit.context = context_;
            submit.buffer = req.newBuffer;
            submit.bytes = 12;
            r = privateEscape(dc_, 0x600303, &submit, sizeof(submit), &submit, sizeof(submit));
            if (r != 0x7FFFFFFF) return fail("submission", r);
            const uint64_t issued = static_cast<uint64_t>(submit.stampHigh) << 32 | submit.stampLow;
            uint64_t a = 0, b = 0;
            if (!queryTimestamps(queue, &a, &b)) return false;
            out_ << "  client: queue " << queue << ": submitted 12 bytes at GPU 0x" << std::hex << req.gpuAddress << std::dec << ", issued "
                 << issued << "; retired before the wait: A " << a << ", B " << b << "\n";
            uint32_t wait[4] = {context_, 0x10000 | queueFlag, submit.stampLow, submit.stampHigh};
            r = privateEscape(dc_, 0x600305, wait, sizeof(wait), nullptr, 0);
            if (!queryTimestamps(queue, &a, &b)) return false;
            out_ << "  client: queue " << queue << ": wait 0x" << std::hex << r << std::dec << (r == 0x7FFFFFFF ? " (retired)" : "")
                 << ", retired A " << a << ", B " << b << "; ring read " << load(q->readIndex) << " write "
                 << load(q->writeIndex) << "\n";
            if (r != 0x7FFFFFFF) return fail("wait", r);
        }
        return true;
    }

    // Takes the hardware lock word and leaves the process without releasing
    // it, as a client that dies while writing the ring would.
    bool takeLockAndLeave() {
        QsClipState grant{};
        grant.size = sizeof grant;
        grant.context = context_;
        int32_t r = privateEscape(dc_, 0x6003F2, &grant, sizeof grant, &grant, sizeof grant);
        if (r != 0x7FFFFFFF) return fail("lock grant", r);
        const auto* control = Ulong32ToPtr<const uint32_t>(areas_.sharedControl);
        out_ << "  client: holds the lock word 0x" << std::hex << load(control) << std::dec << " (ring "
             << grant.ringSize << " dwords, " << grant.clipCountA << " clip rectangles) and ends without releasing it\n";
        return true;
    }

    std::ostream& out_;
    const hlxq::PDEV* pdev_;
    std::string& error_;
    HDC dc_;
    uint32_t context_ = 0;
    HANDLE lockEvent_ = 0;
    bool secondQueue_ = false;
    bool lockProtocol_ = false;
    LockRegisterRequest areas_{};
};

}  // namespace

namespace {

void printRefusals(std::ostream& out) {
    for (const eng::IoctlRecord& r : eng::IoctlLog())
        if (r.status != 0) out << "  refused: IOCTL 0x" << std::hex << r.code << " status " << std::dec << r.status << "\n";
}

// One bring-up of the display driver with the demo client on display 1; false
// when the client was refused. `*up` says whether the driver came up.
bool DriverPass(StepContext& ctx, bool* up) {
    ctx.out << eng::BringUpSummary(up);
    if (!*up) {
        // The refused miniport requests usually say why.
        printRefusals(ctx.out);
        ctx.out << "  display driver not up\n";
        eng::UnloadDriver();
        return true;
    }
    for (uint32_t i = 0; const eng::DisplayState* s = eng::Display(i); ++i) {
        auto* pdev = static_cast<const hlxq::PDEV*>(s->pdev);
        ctx.out << "  display " << i + 1 << " PDEV: family " << pdev->ulFamily << ", surface "
                << (pdev->flStatus & hlxq::kStatusSurfaceEnabled ? "enabled" : "disabled") << "\n";
        printQueue(ctx.out, pdev);
    }
    const eng::DisplayState* d = eng::Display(0);
    auto* pdev = static_cast<const hlxq::PDEV*>(d ? d->pdev : nullptr);
    bool clientOk = true;
    if (pdev && pdev->rqmQueues[0]) {
        uint32_t pid = platform::CreateSimProcess("C:\\apps\\viewer.exe");
        {
            platform::ScopedProcess bound(pid);
            clientOk = Client(ctx.out, pdev, ctx.error).run();
        }
        if (!clientOk) printRefusals(ctx.out);
        ctx.out << "  client process ends with " << ClientContexts(pdev, pid) << " context(s), " << ClientHeaps(pdev, pid)
                << " heap(s), lock word 0x" << std::hex << lockWord(pdev) << std::dec << "\n";
        platform::EndSimProcess(pid);
        ctx.out << "  after its end: " << ClientContexts(pdev) << " context(s) left, " << ClientHeaps(pdev, pid)
                << " heap(s), lock word 0x" << std::hex << lockWord(pdev) << std::dec
                << ((lockWord(pdev) & 0x80000000u) ? " (still held)" : " (back with the driver)") << "\n";
        printQueue(ctx.out, pdev);
    }
    eng::UnloadDriver();
    ctx.out << "  display driver shut down\n";
    return clientOk;
}

}  // namespace

bool DisplayStep(StepContext& ctx) {
    bool up = false;
    if (!DriverPass(ctx, &up)) return false;
    // A board with the second command fetcher gives clients two queues and no
    // lock protocol; the same board without it shows the lock protocol. The
    // miniport restarts for each, and the board is put back as it was.
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    if (!up || !cp || !cp->secondFetcher()) return true;
    platform::vport::Unload();
    cp->setSecondFetcher(false);
    ctx.out << "  -- the same board without its second command fetcher --\n";
    bool ok = DriverPass(ctx, &up);
    platform::vport::Unload();
    cp->setSecondFetcher(true);
    return ok;
}

}  // namespace hlxsim
