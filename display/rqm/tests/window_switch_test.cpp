// A display passing from one memory client to another (a mode change's new
// PDEV taking over) while a 3D client draws through a tracked window: the
// window's record belongs to the old client's surface, so the client's next
// submission must not replay through it. The engine's window objects are
// played by the test: each is made on the client's surface, hears its region
// when the test says so, and hears its deletion when the driver deletes it.
#include <cstring>
#include <vector>

#include "display/rqm/heap.h"
#include "display/rqm/submit.h"
#include "display/rqm/tests/queue_fixture.h"
#include "display/rqm/window_tracking.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

constexpr uint32_t kX = 0x7FFFFFFF;
constexpr uint32_t kWindow = 0x1111;
constexpr uint32_t kOtherDisplayWindow = 0x2222;
// The window's client rectangle: inside a 1280 x 1024 surface, past the
// right and bottom edges of an 800 x 600 one.
constexpr RECTL kClient{700, 500, 1000, 700};

// The engine side: window objects with a one-rectangle client region.
struct Engine {
    std::vector<WNDOBJ*> made;
    uint32_t deleted = 0;
};
Engine* g_engine = nullptr;

WNDOBJ* CreateWnd(void*, uint32_t, WNDOBJCHANGEPROC, uint32_t) {
    auto* wo = new WNDOBJ{};
    wo->coClient.iDComplexity = DC_TRIVIAL;
    wo->rclClient = kClient;
    g_engine->made.push_back(wo);
    return wo;
}
void SetConsumer(WNDOBJ* wo, void* consumer) { wo->pvConsumer = consumer; }
void DeleteWnd(WNDOBJ* wo) {
    ++g_engine->deleted;
    RqmWndObjCallback(wo, WOC_DELETE);
    wo->pvConsumer = nullptr;
}

class ClientSwitch : public QueueServerTest {
protected:
    void SetUp() override {
        QueueServerTest::SetUp();
        g_engine = &engine;
        services.createWnd = CreateWnd;
        services.setConsumer = SetConsumer;
        services.deleteWnd = DeleteWnd;
        services.wndEnumStart = nullptr;
        services.wndEnum = nullptr;
        services.controlSprites = nullptr;
        services.updateSwapClip = nullptr;
        oldClient = RqmFindClient(adapter, client);
        ASSERT_NE(oldClient, nullptr);
        setPrimary(oldClient, 1280, 1024);
        newClient = addClient(newCreator, 1);
        ASSERT_NE(newClient, nullptr);
        setPrimary(newClient, 800, 600);
    }
    void TearDown() override {
        QueueServerTest::TearDown();
        for (WNDOBJ* wo : engine.made) delete wo;
        g_engine = nullptr;
        lowmem::Free(newCreator);
        lowmem::Free(otherCreator);
    }
    // A client of display `key`, made as a surface enable makes it (active).
    RqmMemClient* addClient(void* creatorWord, uint32_t key) {
        HANDLE devices[2] = {kDev, 0};
        void* handle = nullptr;
        if (!RqmCreateClient(adapter, devices, 0x78, key, creatorWord, nullptr, &handle)) return nullptr;
        return RqmFindClient(adapter, handle);
    }
    // The primary surface description the primary block would give.
    static void setPrimary(RqmMemClient* c, uint32_t width, uint32_t height) {
        c->primaryDesc[0] = c->primaryDesc[1] = 0;
        c->primaryDesc[2] = width;
        c->primaryDesc[3] = height;
    }
    // Escape 0x1102 for the client, then the engine tells the new object its region.
    void track(RqmMemClient* c, uint32_t window) {
        const size_t before = engine.made.size();
        ASSERT_EQ(RqmWndObjSetup(adapter, c->handle, window), 1u);
        ASSERT_EQ(engine.made.size(), before + 1);
        RqmWndObjCallback(engine.made.back(), WOC_RGN_CLIENT);
    }
    int32_t escapeAs(RqmMemClient* c, uint32_t function, void* record, uint32_t size) {
        return RqmEscape(adapter, c->handle, function, size, record, size, record);
    }
    // The raw answer of a submission of the context's kept buffer through its
    // window, and the scissor of its first pass.
    uint32_t submit(RqmMemClient* c, uint32_t* scissor) {
        QsRequest r = request(context, 0x1 | kQsReqUsesWindow | kQsReqAcceptsWindowChange);
        r.buffer = buffer.newBuffer;
        r.bytes = 16;
        const uint32_t from = writeIndex();
        const uint32_t answer = uint32_t(escapeAs(c, kQsSubmitBuffer, &r, sizeof r)) ^ kX;
        const uint32_t to = writeIndex();
        scissor[0] = scissor[1] = 0xFFFFFFFF;
        for (uint32_t i = from; i + 2 < to; ++i) {
            if (ringWords(i, 1)[0] != kScissorHeader) continue;
            const std::vector<uint32_t> words = ringWords(i + 1, 2);
            scissor[0] = words[0];
            scissor[1] = words[1];
            break;
        }
        return answer;
    }

    Engine engine;
    RqmMemClient* oldClient = nullptr;
    RqmMemClient* newClient = nullptr;
    void* newCreator = lowmem::Alloc(4096, "test-new-creator");
    void* otherCreator = lowmem::Alloc(4096, "test-other-creator");
    uint32_t context = 0;
    QsRequest buffer{};
};

// Before the switch the context replays through the old surface's list; a
// submission after it answers that the window is not tracked, and once the
// client tracks it again it replays through the list of the new surface,
// clipped to its 800 x 600. A window of the other display stays tracked.
TEST_F(ClientSwitch, NextSubmissionUsesTheNewDisplaysClipList) {
    context = createContext();
    ASSERT_NE(context, 0u);
    buffer = request(context);
    ASSERT_EQ(alloc(buffer, 4096), int32_t(kX));
    auto* body = static_cast<uint32_t*>(Ulong32ToPtr<RqmContext>(context)->slots[buffer.newBuffer].cpu);
    for (uint32_t i = 0; i < 1024; ++i) body[i] = 0x80000000u;

    ASSERT_NO_FATAL_FAILURE(track(oldClient, kWindow));
    RqmMemClient* otherDisplay = addClient(otherCreator, 2);
    ASSERT_NE(otherDisplay, nullptr);
    setPrimary(otherDisplay, 1024, 768);
    ASSERT_NO_FATAL_FAILURE(track(otherDisplay, kOtherDisplayWindow));
    QsWindowRecord attach{};
    attach.size = sizeof attach;
    attach.flags = kQsAttachAlways;
    attach.context = context;
    attach.window = kWindow;
    ASSERT_EQ(escapeAs(oldClient, kQsAttachWindow, &attach, sizeof attach), int32_t(kX));

    uint32_t scissor[2];
    ASSERT_EQ(submit(oldClient, scissor), kQsOk);
    EXPECT_EQ(scissor[0], (500u << 16) | 700u);
    EXPECT_EQ(scissor[1], (700u << 16) | 1000u) << "the old surface holds the whole window";

    ASSERT_EQ(RqmSwitchActiveClient(adapter, oldClient->handle, newClient->handle), newClient);
    EXPECT_EQ(submit(newClient, scissor), kQsWindowUnknown) << "the old surface's list is not replayed";
    EXPECT_EQ(scissor[0], 0xFFFFFFFFu) << "nothing reached the ring";
    EXPECT_NE(RqmFindWindow(adapter, kOtherDisplayWindow, false), nullptr) << "the other display's window stays";

    ASSERT_NO_FATAL_FAILURE(track(newClient, kWindow));
    EXPECT_EQ(engine.deleted, 1u) << "the old surface's window object went";
    ASSERT_EQ(submit(newClient, scissor), kQsOk);
    EXPECT_EQ(scissor[0], (500u << 16) | 700u);
    EXPECT_EQ(scissor[1], (600u << 16) | 800u) << "clipped to the new surface";
}

}  // namespace
}  // namespace rqm
