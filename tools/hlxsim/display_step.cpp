// The display driver through the engine stand-in on every display, then a
// client process that speaks the queue server's private escape: handshake,
// context, its lock event, no-op buffers submitted and waited for, and its end
// while it holds the hardware lock word. Everything is observed as a client
// or the engine sees it (escape answers, the engine's records) or as the
// board shows it (registers); figures are printed only once the command
// processor is idle, so every run prints the same.
#include <cstring>
#include <sstream>
#include <vector>

#include "include/display_services.h"
#include "include/kvl_escape.h"
#include "include/rqm_records.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "platform/kernel/sync.h"
#include "platform/machine/machine.h"
#include "platform/user/gdi.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/private_escape.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace eng = platform::engine;
namespace cp = platform::board::cp;

// The timestamp query's selector words, which the escape header does not name.
constexpr uint32_t kTsQueryBothPairs = 0x3 | 0xC;
constexpr uint32_t kTsQueue1 = 0x40000000;
constexpr uint32_t kNop = cp::kFiller;
constexpr uint32_t kWaitTimeoutMs = 5000;

uint32_t load(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
uint64_t stamp(const uint32_t pair[2]) { return static_cast<uint64_t>(load(&pair[1])) << 32 | load(&pair[0]); }

bool queueOk(int32_t answer) { return static_cast<uint32_t>(answer) == (kQsResultXor ^ kQsOk); }

// Ring size and idleness of a queue as the board's command-processor registers show them.
struct RingView {
    bool present = false;
    uint32_t dwords = 0;
    bool idle = false;
};
RingView ringOf(uint32_t queue) {
    RingView v;
    platform::board::Board* b = platform::board::CurrentBoard();
    platform::board::CommandProcessor* p = platform::board::CurrentCommandProcessor();
    if (!b || !p) return v;
    p->waitIdle(kWaitTimeoutMs);
    const uint32_t bank = queue ? cp::kSecondFetcherBank : 0;
    const uint32_t base = b->readRegister(bank + cp::kRingBase);
    if (base == 0 || base == 0xFFFFFFFF) return v;
    v.present = true;
    v.dwords = (1u << ((b->readRegister(bank + cp::kRingControl) & 0x3F) + 3)) / 4;
    v.idle = b->readRegister(bank + cp::kReadIndex) == b->readRegister(bank + cp::kWriteIndex);
    return v;
}

void printRing(std::ostream& out, uint32_t queue) {
    RingView r = ringOf(queue);
    if (!r.present) return;
    out << "    queue " << queue << ": a ring of " << r.dwords << " dwords; "
        << (r.idle ? "the command processor has read everything written to it" : "NOT drained") << "\n";
}

// The client's part; false with a reason when the queue server refuses a request.
class Client {
public:
    Client(std::ostream& out, std::string& error, const char* who)
        : out_(out), error_(error), who_(who), dc_(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {}
    ~Client() { DeleteDC(dc_); }

    bool start() { return handshake() && capabilities() && createContext(); }
    bool secondQueue() const { return secondQueue_; }
    bool lockProtocol() const { return lockProtocol_; }

    // The client's own auto-reset event, signalled by whoever releases the
    // hardware lock word while this client waits for it. A device with two
    // queues runs without the lock protocol: clients submit through the
    // escape only and never write the ring themselves.
    bool registerLockEvent(bool quiet = false) {
        lockEvent_ = CreateEventA(nullptr, FALSE, FALSE, "QSDRMLockEvent");
        if (!lockEvent_) return failed("CreateEventA for the lock event", 0);
        areas_.size = sizeof areas_;
        areas_.context = context_;
        areas_.lockEvent = lockEvent_;
        int32_t r = PrivateEscape(dc_, kQsClientAreasFn, &areas_, sizeof areas_, &areas_, sizeof areas_);
        if (!queueOk(r) && secondQueue_) {
            say() << "lock event refused with " << QueueStatusName(static_cast<uint32_t>(r) ^ kQsResultXor)
                  << ": two queues need no lock protocol; submissions go through the escape\n";
            return true;
        }
        if (!queueOk(r)) return failed("the lock-event registration (function 0x6003F0)", r);
        if (!areas_.sharedControl) return failed("the lock-event registration without a control record", r);
        lockProtocol_ = true;
        if (!quiet)
            say() << "lock event registered: owner id " << areas_.lockId << ", " << areas_.slotCount
                  << " shared buffers\n";
        return true;
    }

    // NOP buffers on `queue`, each submitted and waited for.
    bool submitAndWait(uint32_t queue, int buffers) {
        const uint32_t queueFlag = queue ? kQsReqQueue1 : 0;
        for (int i = 0; i < buffers; ++i) {
            QsRequest req{};
            req.size = sizeof req;
            req.flags = queueFlag;
            req.context = context_;
            req.bytes = 4096;
            int32_t r = PrivateEscape(dc_, kQsAllocBuffer, &req, sizeof req, &req, sizeof req);
            if (!queueOk(r)) return failed("the buffer allocation (function 0x600301)", r);
            // The buffer must be reachable from the client process before it is filled.
            if (req.address == 0) return failed("the buffer allocation without a client address", r);
            auto* words = Ulong32ToPtr<uint32_t>(req.address);
            for (int w = 0; w < 3; ++w) words[w] = kNop;
            QsRequest submit{};
            submit.size = sizeof submit;
            submit.flags = queueFlag;
            submit.context = context_;
            submit.buffer = req.newBuffer;
            submit.bytes = 12;
            r = PrivateEscape(dc_, kQsSubmitBuffer, &submit, sizeof submit, &submit, sizeof submit);
            if (!queueOk(r)) return failed("the submission (function 0x600303)", r);
            const uint64_t issued = static_cast<uint64_t>(submit.stampHigh) << 32 | submit.stampLow;
            uint32_t wait[4] = {context_, kQsReqWaitRetire | queueFlag, submit.stampLow, submit.stampHigh};
            r = PrivateEscape(dc_, kQsWaitTimestamp2, wait, sizeof wait, nullptr, 0);
            if (!queueOk(r)) return failed("the wait for the submission (function 0x600305)", r);
            // The completed timestamps are read once the command processor is
            // idle: before that, what they show depends on thread timing.
            platform::board::CommandProcessor* p = platform::board::CurrentCommandProcessor();
            if (p) p->waitIdle(kWaitTimeoutMs);
            uint64_t a = 0, b = 0;
            if (!completedStamps(queue, &a, &b)) return false;
            const bool passed = a >= issued && b >= issued;
            say() << "queue " << queue << ": buffer " << i + 1
                  << " (3 no-op dwords) submitted; the wait answered it retired, and the timestamps the command "
                     "processor writes back as it passes a submission "
                  << (passed ? "have reached it" : "are BEHIND it") << "\n";
            if (!passed) {
                error_ = std::string(who_) + ": the command processor, idle, never passed the submission's timestamp " +
                         std::to_string(issued);
                return false;
            }
        }
        return true;
    }

    // Takes the hardware lock word and leaves the process without releasing
    // it, as a client that dies while writing the ring would.
    bool takeLock() {
        QsClipState grant{};
        grant.size = sizeof grant;
        grant.context = context_;
        int32_t r = PrivateEscape(dc_, kQsClipStateFn, &grant, sizeof grant, &grant, sizeof grant);
        if (!queueOk(r)) return failed("the lock grant (function 0x6003F2)", r);
        return true;
    }
    // The hardware lock word in the shared control record the registration mapped into this process.
    uint32_t lockWord() const { return load(Ulong32ToPtr<const uint32_t>(areas_.sharedControl)); }
    uint32_t lockId() const { return areas_.lockId; }

private:
    std::ostream& say() { return out_ << "    " << who_ << ": "; }

    bool failed(const std::string& what, int32_t answer) {
        const uint32_t status = static_cast<uint32_t>(answer) ^ kQsResultXor;
        error_ = std::string(who_) + ": the queue server refused " + what +
                 (answer == 0 ? ": the escape did not reach the display driver" : ": " + QueueStatusName(status));
        return false;
    }

    bool handshake() {
        uint32_t asked = kQsVersionCheck, version = 0;
        int32_t r = PrivateEscape(dc_, kQsSupportQuery, &asked, 4, nullptr, 0);
        if (r != 0) return failed("the support query (function 0x600001)", r);
        r = PrivateEscape(dc_, kQsInterfaceQuery, nullptr, 0, &version, 4);
        if (r != 0) return failed("the interface query (function 0x600002)", r);
        uint32_t wanted = kQsInterfaceVersion;
        r = PrivateEscape(dc_, kQsVersionCheck, &wanted, 4, nullptr, 0);
        if (!queueOk(r)) return failed("the version check (function 0x600300)", r);
        say() << "the queue server speaks interface " << Hex(version) << " and accepts version "
              << Hex(kQsInterfaceVersion) << "\n";
        return true;
    }

    bool capabilities() {
        QsCaps caps{};
        caps.size = sizeof caps;
        int32_t r = PrivateEscape(dc_, kQsGetCaps, &caps, sizeof caps, &caps, sizeof caps);
        if (!queueOk(r)) return failed("the capability query (function 0x600307)", r);
        secondQueue_ = (caps.flags & kCapSecondQueue) != 0;
        say() << "capabilities: " << CapabilityNames(caps.flags) << "\n";
        say() << (secondQueue_ ? "two command queues" : "one command queue") << "; waits "
              << ((caps.word8 & 1) ? "sleep on the timestamp interrupt" : "spin") << "\n";
        return true;
    }

    bool createContext() {
        uint32_t zero = 0;
        int32_t r = PrivateEscape(dc_, kQsCreateContext, &zero, 4, &context_, 4);
        if (!queueOk(r)) return failed("the context creation (function 0x600308)", r);
        say() << "context created\n";
        return true;
    }

    // The two completed timestamps of a queue as the client reads them from its write-back area.
    bool completedStamps(uint32_t queue, uint64_t* a, uint64_t* b) {
        uint32_t query[4] = {context_, kTsQueryBothPairs | (queue ? kTsQueue1 : 0), 0, 0};
        int32_t r = PrivateEscape(dc_, kQsQueryTimestamps, query, 8, query, sizeof query);
        if (!queueOk(r)) return failed("the timestamp query (function 0x60030F)", r);
        if (!query[3]) return failed("the timestamp query without a write-back address", r);
        const auto* wb = Ulong32ToPtr<const rqm::RqmWriteBack>(query[3]);
        *a = stamp(wb->pairA);
        *b = stamp(wb->pairB);
        return true;
    }

    std::ostream& out_;
    std::string& error_;
    const char* who_;
    HDC dc_;
    uint32_t context_ = 0;
    HANDLE lockEvent_ = 0;
    bool secondQueue_ = false;
    bool lockProtocol_ = false;
    LockRegisterRequest areas_{};
};

// The refused miniport requests, by name, from the engine's record.
std::string refusals() {
    std::string s;
    for (const eng::IoctlRecord& r : eng::IoctlLog())
        if (r.status != 0) s += "; on the way " + IoctlName(r.code) + " answered " + StatusName(r.status);
    return s;
}

// Which engine call refused display `index`, from the engine's call record.
std::string refusedCall(uint32_t index) {
    const std::string d = "(display " + std::to_string(index) + ") = 0x0";
    for (const char* call : {"DrvEnablePDEV", "DrvEnableSurface"})
        if (eng::CallLogHas(std::string(call) + d)) return std::string(call) + " refused display " + std::to_string(index + 1);
    return "display " + std::to_string(index + 1) + " did not come up";
}

}  // namespace

bool BringUpDisplayDriver(StepContext& ctx, bool quiet) {
    if (!platform::vport::Loaded() && platform::vport::Load("hlxqm") != 0) {
        ctx.error = "the miniport hlxqm did not load";
        return false;
    }
    if (!eng::LoadDriver("hlxq")) {
        ctx.error = "the display driver hlxq did not load (DrvEnableDriver refused or missing)";
        return false;
    }
    ctx.facts.displayDriver = "did not come up";
    const DRVENABLEDATA& data = eng::EnableData();
    if (!quiet)
        ctx.out << "  DrvEnableDriver: driver version " << Hex(data.iDriverVersion) << ", " << data.c
                << " engine entry points\n";
    const size_t count = platform::Machine().displays.size();
    for (uint32_t i = 0; i < count; ++i) {
        if (!eng::EnableDisplay(i)) {
            ctx.error = "the display driver did not come up: " + refusedCall(i) + refusals();
            eng::UnloadDriver();
            return false;
        }
        if (quiet) continue;
        const eng::DisplayState* d = eng::Display(i);
        eng::SurfaceInfo s;
        const bool surface = eng::QuerySurface(d->surface, &s);
        std::ostringstream mode;
        mode << "display " << i + 1 << ": " << d->devmode.dmPelsWidth << " x " << d->devmode.dmPelsHeight << ", "
             << d->gdiInfo.cBitsPixel << " bits per pixel, " << d->gdiInfo.ulVRefresh << " Hz";
        ctx.out << "  " << mode.str() << "; primary surface " << (surface ? "created" : "missing") << "\n";
        if (platform::board::Board* board = platform::board::CurrentBoard()) PrintModeSet(ctx.out, *board, i);
        if (surface) ctx.out << "    drawing calls the driver takes over: " << HookNames(s.hooks) << "\n";
        ctx.facts.displays.push_back(mode.str());
    }
    ctx.facts.displayDriver = "came up";
    return true;
}

namespace {

// The board as the display driver describes it through its display services.
void printDescriptions(std::ostream& out) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    dsvc::AdapterDescription a{};
    dsvc::DisplayDescription d{};
    if (PrivateEscape(dc, kDsBoardDescription, nullptr, 0, &a, sizeof a) == 0)
        out << "  the driver describes the board: PCI id " << Hex(a.pciId) << ", family " << a.family
            << ", revision " << Hex(a.revision) << "\n";
    if (PrivateEscape(dc, kDsDisplayDescription, nullptr, 0, &d, sizeof d) == 0)
        out << "  the driver describes display 1: " << d.cxScreen << " x " << d.cyScreen << ", " << d.bytesPerPixel
            << " bytes per pixel\n";
    DeleteDC(dc);
}

// One bring-up of the display driver with the demo clients on display 1.
bool DriverPass(StepContext& ctx, bool firstPass) {
    if (!BringUpDisplayDriver(ctx, !firstPass)) return false;
    if (firstPass) printDescriptions(ctx.out);
    ctx.out << "  command queues, as the board's registers show them:\n";
    printRing(ctx.out, 0);
    printRing(ctx.out, 1);
    bool ok = true;
    bool lockProtocol = false;
    uint32_t pid = platform::CreateSimProcess("C:\\apps\\viewer.exe");
    {
        platform::ScopedProcess bound(pid);
        Client c(ctx.out, ctx.error, "client viewer.exe");
        ok = c.start() && c.registerLockEvent() && c.submitAndWait(0, 2) &&
             (!c.secondQueue() || c.submitAndWait(1, 1));
        lockProtocol = ok && c.lockProtocol();
        if (lockProtocol && (ok = c.takeLock()))
            ctx.out << "    client viewer.exe: holds the hardware lock (lock word " << Hex(c.lockWord())
                    << ": held by owner " << c.lockId() << ") and ends without releasing it\n";
        else if (ok)
            ctx.out << "    client viewer.exe: ends\n";
    }
    platform::EndSimProcess(pid);
    if (ok) {
        ctx.out << "  after the client's end:\n";
        printRing(ctx.out, 0);
    }
    // A second client shows whether the dead client's lock came back to the driver.
    if (ok && lockProtocol) {
        uint32_t pid2 = platform::CreateSimProcess("C:\\apps\\checker.exe");
        {
            platform::ScopedProcess bound(pid2);
            std::ostringstream handshake;  // the checker's own handshake is the viewer's again
            Client q(handshake, ctx.error, "client checker.exe");
            ok = q.start() && q.registerLockEvent(true);
            if (ok) {
                const uint32_t word = q.lockWord();
                ctx.out << "    client checker.exe: finds the lock word " << Hex(word)
                        << ((word & kLockHeld) ? " (still held)" : " (free: the driver took it back)") << "\n";
                if (word & kLockHeld) {
                    ctx.error = "the hardware lock stayed held after its owner's process ended";
                    ok = false;
                } else if ((ok = q.takeLock())) {
                    ctx.out << "    client checker.exe: takes the lock (lock word " << Hex(q.lockWord()) << ")\n";
                }
            }
        }
        platform::EndSimProcess(pid2);
    }
    eng::UnloadDriver();
    ctx.out << "  display driver shut down\n";
    return ok;
}

}  // namespace

bool DisplayStep(StepContext& ctx) {
    if (!DriverPass(ctx, true)) return false;
    ctx.facts.ran.push_back("a client process submitted no-op command buffers through the queue server and waited for them");
    // A board with the second command fetcher gives clients two queues and no
    // lock protocol; the same board without it shows the lock protocol. The
    // miniport restarts for each, and the board is put back as it was.
    platform::board::CommandProcessor* p = platform::board::CurrentCommandProcessor();
    if (!p || !p->secondFetcher()) return true;
    platform::vport::Unload();
    p->setSecondFetcher(false);
    ctx.out << "  -- the same board without its second command fetcher: one queue, and the lock protocol --\n";
    bool ok = DriverPass(ctx, false);
    platform::vport::Unload();
    p->setSecondFetcher(true);
    if (ok) ctx.facts.ran.push_back("a client died holding the hardware lock, and a second client took it");
    return ok;
}

}  // namespace hlxsim
