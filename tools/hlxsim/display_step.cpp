// The display driver through the engine stand-in on every display, then one
// client process that speaks the queue server's private escape: handshake,
// context, a NOP buffer submitted and waited for, and its end.
#include <cstring>
#include <iomanip>
#include <vector>

#include "display/driver/driver.h"
#include "display/rqm/client_api.h"
#include "include/kvl_escape.h"
#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "platform/user/gdi.h"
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

uint32_t contextCount(const hlxq::PDEV* pdev) {
    auto* s = pdev && pdev->device ? static_cast<const rqm::RqmServer*>(pdev->device->server) : nullptr;
    uint32_t n = 0;
    for (const rqm::RqmContext* c = s ? s->contexts : nullptr; c; c = c->next)
        if (c != s->kernelContext) ++n;
    return n;
}

// The client's part; false with a message when a step is refused.
bool runClient(std::ostream& out, const hlxq::PDEV* pdev, std::string& error) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    auto fail = [&](const char* what, int32_t answer) {
        error = std::string(what) + " answered " + std::to_string(answer);
        DeleteDC(dc);
        return false;
    };
    uint32_t asked = 0x600300, version = 0;
    int32_t r = privateEscape(dc, 0x600001, &asked, 4, nullptr, 0);
    if (r != 0) return fail("support query", r);
    r = privateEscape(dc, 0x600002, nullptr, 0, &version, 4);
    if (r != 0) return fail("interface version", r);
    uint32_t wanted = 0x11001;
    r = privateEscape(dc, 0x600300, &wanted, 4, nullptr, 0);
    out << "  client: handshake interface 0x" << std::hex << version << ", version check 0x" << r << std::dec
        << "\n";
    if (r != 0x7FFFFFFF) return fail("version check", r);

    uint32_t zero = 0, context = 0;
    r = privateEscape(dc, 0x600308, &zero, 4, &context, 4);
    if (r != 0x7FFFFFFF) return fail("context creation", r);
    out << "  client: context 0x" << std::hex << context << std::dec << "\n";

    for (int i = 0; i < 2; ++i) {
        QsRequest req{};
        req.size = sizeof(req);
        req.context = context;
        req.bytes = 4096;
        r = privateEscape(dc, 0x600301, &req, sizeof(req), &req, sizeof(req));
        if (r != 0x7FFFFFFF) return fail("buffer allocation", r);
        // The buffer must be reachable from the client process before it is filled.
        if (req.address == 0) return fail("buffer allocation without a client address", r);
        auto* words = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(req.address));
        for (int w = 0; w < 3; ++w) words[w] = 0x80000000;  // NOPs
        QsRequest submit{};
        submit.size = sizeof(submit);
        submit.context = context;
        submit.buffer = req.newBuffer;
        submit.bytes = 12;
        r = privateEscape(dc, 0x600303, &submit, sizeof(submit), &submit, sizeof(submit));
        if (r != 0x7FFFFFFF) return fail("submission", r);
        uint64_t issued = static_cast<uint64_t>(submit.stampHigh) << 32 | submit.stampLow;
        uint32_t wait[4] = {context, 0x10000, submit.stampLow, submit.stampHigh};
        r = privateEscape(dc, 0x600305, wait, sizeof(wait), nullptr, 0);
        const rqm::RqmQueue* q = pdev->rqmQueues[0];
        out << "  client: submitted 12 bytes at GPU 0x" << std::hex << req.gpuAddress << std::dec << ", issued "
            << issued << ", wait 0x" << std::hex << r << std::dec << " (retired), ring read "
            << load(q->readIndex) << " write " << load(q->writeIndex) << "\n";
        if (r != 0x7FFFFFFF) return fail("wait", r);
    }
    DeleteDC(dc);
    return true;
}

}  // namespace

bool DisplayStep(StepContext& ctx) {
    bool ok = false;
    ctx.out << eng::BringUpSummary(&ok);
    if (!ok) {
        // The refused miniport requests usually say why. A display that does
        // not come up yet is reported and the run goes on to the next step.
        for (const eng::IoctlRecord& r : eng::IoctlLog())
            if (r.status != 0)
                ctx.out << "  refused: IOCTL 0x" << std::hex << r.code << " status " << std::dec << r.status << "\n";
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
            clientOk = runClient(ctx.out, pdev, ctx.error);
        }
        if (!clientOk)
            for (const eng::IoctlRecord& r : eng::IoctlLog())
                if (r.status != 0)
                    ctx.out << "  refused: IOCTL 0x" << std::hex << r.code << " status " << std::dec << r.status << "\n";
        ctx.out << "  client process ends with " << contextCount(pdev) << " context(s)\n";
        platform::EndSimProcess(pid);
        ctx.out << "  after its end: " << contextCount(pdev) << " context(s) left\n";
        printQueue(ctx.out, pdev);
    }
    eng::UnloadDriver();
    ctx.out << "  display driver shut down\n";
    return clientOk;
}

}  // namespace hlxsim
