// Window clip tracking: the engine's window objects follow the windows'
// visible regions; the queue server keeps each tracked window's visible and
// subtractive clip lists, and a client's buffer replays once per pass over
// them, clipped by the scissor.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "display/driver/bitblt.h"
#include "display/driver/offscreen.h"
#include "display/driver/swap_clients.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/submit.h"
#include "display/rqm/window_tracking.h"
#include "include/rqm_records.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_state.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;
using rqm::RqmClipRect;
using rqm::RqmWindowRecord;

constexpr uint32_t kX = 0x7FFFFFFF;
constexpr RECT kClient{100, 100, 500, 500};
constexpr RECT kUpper1{200, 200, 300, 300};
constexpr RECT kUpper2{350, 350, 450, 450};

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND Popup(RECT r) {
    return CreateWindowExA(0, "Tracked", "", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, 0, 0, 0, nullptr);
}

class WindowTracking : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        // The board's own register mapping: client buffers run on it.
        Unscript(kvl::IOCTL_KVL_MAP_REGISTERS);
        ASSERT_NO_FATAL_FAILURE(StartMiniport());
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
        for (auto* p : {&client_, &windows_, &other_})
            p->run([] {
                WNDCLASSA wc{};
                wc.lpfnWndProc = NoOpProc;
                wc.lpszClassName = "Tracked";
                RegisterClassA(&wc);
            });
        // The windows belong to a process of their own, so that the
        // tracking processes can end while the windows stay.
        windows_.run([&] {
            lower_ = Popup(kClient);
            upper1_ = Popup(kUpper1);
            upper2_ = Popup(kUpper2);
        });
    }

    int Track(platform::testing::TestProcess& p, HWND window) {
        return EscapeAs(p, kEscTrackWindow, &window, sizeof window, nullptr, 0);
    }
    int PrivateFrom(platform::testing::TestProcess& p, uint32_t function, std::vector<uint32_t> payload, void* out,
                    int outSize) {
        std::vector<uint32_t> in = {16, function, 0, 0xEE};
        in.insert(in.end(), payload.begin(), payload.end());
        return EscapeAs(p, kEscPrivate, in.data(), static_cast<int>(in.size() * 4), out, outSize);
    }
    uint32_t Attach(platform::testing::TestProcess& p, uint32_t context, HWND window) {
        QsWindowRecord r{};
        r.size = sizeof r;
        r.flags = kQsAttachAlways;
        r.context = context;
        r.window = window;
        std::vector<uint32_t> words(sizeof r / 4);
        std::memcpy(words.data(), &r, sizeof r);
        return static_cast<uint32_t>(PrivateFrom(p, kQsAttachWindow, words, &r, sizeof r));
    }
    uint32_t NewContext(platform::testing::TestProcess& p) {
        uint32_t context = 0;
        EXPECT_EQ(PrivateFrom(p, kQsCreateContext, {0}, &context, 4) ^ kX, 0);
        return context;
    }
    RqmWindowRecord* Record(HWND window) { return rqm::RqmFindWindow(Pdev()->adapter, window, false); }

    static std::vector<RqmClipRect> Rects(const rqm::RqmClipNode* list) {
        std::vector<RqmClipRect> out;
        for (; list; list = list->next) out.insert(out.end(), list->rects, list->rects + list->count);
        return out;
    }
    // A buffer of `context` holding one solid fill of the whole client area.
    QsRequest FillBuffer(uint32_t context, uint32_t colour) {
        QsRequest r = FillerBuffer(context);
        const auto* primary = static_cast<const OffscreenBlock*>(Pdev()->primary->storage);
        const uint32_t fill[] = {0xC0049A00, 0x52F036D2, primary->pitchOffset, colour, (100u << 16) | 100u,
                                 (400u << 16) | 400u};
        std::memcpy(Ulong32ToPtr<uint32_t>(r.address), fill, sizeof fill);
        r.bytes = sizeof fill;
        return r;
    }
    uint32_t Submit(uint32_t context, const QsRequest& buffer, uint32_t flags) {
        QsRequest r{};
        r.size = sizeof r;
        r.flags = flags;
        r.context = context;
        r.buffer = buffer.newBuffer;
        r.bytes = buffer.bytes;
        uint32_t answer = static_cast<uint32_t>(Private(kQsSubmitBuffer, RecordWords(r), &r, sizeof r)) ^ kX;
        board::CurrentCommandProcessor()->waitIdle();
        return answer;
    }
    // Ring packets (not the replayed buffer's) since the log was cleared.
    static std::vector<board::CpPacket> RingPackets() {
        std::vector<board::CpPacket> out;
        for (const auto& p : board::CurrentCommandProcessor()->packets())
            if (!p.indirect) out.push_back(p);
        return out;
    }

    platform::testing::TestProcess windows_{"C:\\apps\\desktop.exe"};
    platform::testing::TestProcess other_{"C:\\apps\\other.exe"};
    HWND lower_ = 0, upper1_ = 0, upper2_ = 0;
};

bool Same(const RqmClipRect& a, const RqmClipRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The engine side: the change procedure hears every region change as a
// delta then the whole region, under the display's lock; deletion, sprites
// and refusals as a test asks.
std::vector<std::pair<uint32_t, uint32_t>> g_heard;  // reason, rectangles then
std::atomic<bool> g_lockFree{false};
void RecordingChange(WNDOBJ* pwo, uint32_t reason) {
    g_heard.push_back({reason, WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0)});
    std::thread probe([] {
        auto& lock = platform::engine::detail::DeviceLock(0);
        const bool got = lock.try_lock();
        if (got) lock.unlock();
        g_lockFree = got;
    });
    probe.join();
}

TEST_F(WindowTracking, WindowObjectsHearRegionChangesDeletionAndSprites) {
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    ASSERT_NE(screen, nullptr);
    g_heard.clear();
    WNDOBJ* wo = EngCreateWnd(screen, lower_, RecordingChange, 0x8F, 0);
    ASSERT_NE(wo, nullptr);
    EXPECT_EQ(wo->rclClient.left, 100);
    EXPECT_EQ(wo->rclClient.bottom, 500);
    EXPECT_EQ(wo->coClient.iDComplexity, DC_COMPLEX);
    eng::RefreshWindowObjects();
    using Heard = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(g_heard, (Heard{{WOC_RGN_CLIENT_DELTA, 7}, {WOC_RGN_CLIENT, 7}})) << "the first region";
    EXPECT_FALSE(g_lockFree) << "the procedure runs under the display's lock";

    g_heard.clear();
    eng::RefreshWindowObjects();
    EXPECT_TRUE(g_heard.empty()) << "nothing changed";
    windows_.run([&] { ShowWindow(upper2_, SW_HIDE); });
    EXPECT_EQ(g_heard, (Heard{{WOC_RGN_CLIENT_DELTA, 4}, {WOC_RGN_CLIENT, 4}}));

    g_heard.clear();
    eng::SetSpriteOverlap(lower_, true);
    eng::SetSpriteOverlap(lower_, false);
    windows_.run([&] { DestroyWindow(lower_); });
    EXPECT_EQ(g_heard, (Heard{{WOC_SPRITE_OVERLAP, 4}, {WOC_SPRITE_NO_OVERLAP, 4}, {WOC_DELETE, 4}}));
    EXPECT_EQ(eng::LiveWindowObjects(), 0u);

    using CreateWnd = eng::EngineSettings::CreateWnd;
    for (auto refusal : {CreateWnd::AnswerNull, CreateWnd::AnswerMinusOne}) {
        eng::Settings().createWnd = refusal;
        EXPECT_EQ(Track(client_, upper1_), 0) << "0x1102 answers 0 when the engine refuses";
        EXPECT_EQ(Record(upper1_), nullptr);
    }
    eng::Settings().createWnd = CreateWnd::Normal;
    EngUnlockSurface(screen);
}

// A window under two others: seven visible rectangles; the subtractive
// list of one group is shorter and preferred. Once the others leave, the
// region is one rectangle.
TEST_F(WindowTracking, ClipListsOfAPartlyCoveredWindow) {
    EXPECT_NE(Track(client_, lower_), 0);
    RqmWindowRecord* w = Record(lower_);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Rects(w->visible).size(), 7u);
    const std::vector<RqmClipRect> subtractive = Rects(w->subtractive);
    const RqmClipRect expected[] = {{100, 100, 500, 500}, {200, 200, 300, 300}, {350, 350, 450, 450}, {0, 0, 0, 0}};
    ASSERT_EQ(subtractive.size(), std::size(expected));
    for (size_t i = 0; i < subtractive.size(); ++i) EXPECT_TRUE(Same(subtractive[i], expected[i])) << i;
    EXPECT_EQ(w->subtractive->preferred, 1u);
    EXPECT_EQ(w->visible->preferred, 0u);

    windows_.run([&] {
        DestroyWindow(upper1_);
        MoveWindow(upper2_, 700, 100, 100, 100, TRUE);
    });
    EXPECT_EQ(Record(lower_), w);
    ASSERT_EQ(Rects(w->visible).size(), 1u);
    EXPECT_TRUE(Same(Rects(w->visible)[0], {100, 100, 500, 500}));
    EXPECT_EQ(eng::WindowChangeLog(lower_).back(), WOC_RGN_CLIENT);
    EXPECT_EQ(w->visible->preferred, 1u);
}

// A client's buffer fills its whole client area: it runs once per visible
// rectangle behind that rectangle's scissor, so only the uncovered parts
// are filled; with the subtractive request, one pass through the clip
// registers.
TEST_F(WindowTracking, ClippedSubmissionFillsOnlyTheVisibleRegion) {
    const uint32_t context = NewContext(client_);
    EXPECT_NE(Track(client_, lower_), 0);
    ASSERT_EQ(Attach(client_, context, lower_), kX);

    board::CurrentCommandProcessor()->clearLog();
    ASSERT_EQ(Submit(context, FillBuffer(context, 0x00FF8000), kQsReqUsesWindow), 0u);
    std::vector<board::CpPacket> scissors, buffers;
    for (const auto& p : RingPackets()) {
        if (p.header == rqm::kScissorHeader) scissors.push_back(p);
        if (p.header == rqm::kIndirectHeader) buffers.push_back(p);
    }
    ASSERT_EQ(buffers.size(), 7u) << "one pass per visible rectangle";
    ASSERT_GE(scissors.size(), 7u);
    EXPECT_EQ(scissors[0].words, (std::vector<uint32_t>{0x00640064, 0x00C801F4})) << "{100, 100, 500, 200}";
    struct Probe {
        int x, y;
        bool filled;
    };
    for (const Probe& p : {Probe{100, 100, true}, Probe{499, 499, true}, Probe{250, 250, false},
                           Probe{199, 250, true}, Probe{400, 400, false}, Probe{460, 400, true},
                           Probe{99, 100, false}, Probe{500, 300, false}})
        EXPECT_EQ(PrimaryPixel(p.x, p.y), p.filled ? 0x00FF8000u : 0u) << p.x << "," << p.y;

    // One subtractive pass: clip-control value 2, then the four list
    // rectangles in the family's register encoding.
    board::CurrentCommandProcessor()->clearLog();
    ASSERT_EQ(Submit(context, FillBuffer(context, 0x00FF8000), kQsReqUsesWindow | rqm::kQsReqSubtractiveClip), 0u);
    auto encode = [](const RqmClipRect& r) {
        const uint32_t tl = ((uint32_t(std::max(r.left, 0)) & 0x1FFF) | (uint32_t(std::max(r.top, 0)) << 13)) + 0xB405A0;
        const uint32_t br =
            ((uint32_t(std::max(r.bottom, 1) - 1) << 13) | (uint32_t(std::max(r.right, 1) - 1) & 0x1FFF)) + 0xB405A0;
        return std::vector<uint32_t>{tl, br};
    };
    const RqmClipRect list[] = {{100, 100, 500, 500}, {200, 200, 300, 300}, {350, 350, 450, 450}, {0, 0, 0, 0}};
    std::vector<board::CpPacket> ring = RingPackets();
    size_t passes = 0, controlAt = ring.size();
    for (size_t i = 0; i < ring.size(); ++i) {
        if (ring[i].header == rqm::kIndirectHeader) ++passes;
        if (ring[i].header == 0x10F4 && ring[i].words == std::vector<uint32_t>{2} && controlAt == ring.size())
            controlAt = i;
    }
    EXPECT_EQ(passes, 1u);
    ASSERT_LT(controlAt + 4, ring.size()) << "clip-control value 2 written";
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ring[controlAt + 1 + k].header, (0x10ECu + 2 * k) | 0x10000) << k;
        EXPECT_EQ(ring[controlAt + 1 + k].words, encode(list[k])) << k;
    }

    // Another process's context on the window is refused.
    const uint32_t foreign = NewContext(other_);
    EXPECT_EQ(Attach(other_, foreign, lower_), 0x7FFFFFFEu);
}

// Another process may not take a window over while the process that
// tracks it lives; once that process has ended, tracking passes to it.
TEST_F(WindowTracking, AnotherProcessTakesAWindowOnlyAfterItsOwnerEnds) {
    const uint32_t context = NewContext(client_);
    EXPECT_NE(Track(client_, lower_), 0);
    ASSERT_EQ(Attach(client_, context, lower_), kX);
    RqmWindowRecord* first = Record(lower_);
    ASSERT_NE(first, nullptr);
    const uint32_t owner = first->owner;

    EXPECT_EQ(Track(other_, lower_), 0) << "the owner still lives";
    EXPECT_EQ(Record(lower_), first);
    EXPECT_EQ(first->owner, owner);
    EXPECT_EQ(Submit(context, FillBuffer(context, 0x00000080), kQsReqUsesWindow), 0u) << "still bound";

    client_.end();
    EXPECT_NE(Track(other_, lower_), 0);
    RqmWindowRecord* second = Record(lower_);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->owner, other_.pid());
    EXPECT_EQ(Rects(second->visible).size(), 7u);
    EXPECT_EQ(eng::LiveWindowObjects(), 1u) << "the first record's object went";
}

// A swap client drawing into a tracked window keeps that window's visible
// rectangles: every change of the region reaches its record.
TEST_F(WindowTracking, SwapClientOfAWindowFollowsItsRegion) {
    FastSwapRequest request{};
    request.header.command = kGlCmdFastSwap;
    request.operation = kFastSwapRegister;
    request.secondArgument = static_cast<uint32_t>(lower_);
    FastSwapRequest reply{};
    client_.run([&] { ulSwapClientEscape(Pdev(), &request, &reply); });
    ASSERT_EQ(reply.state, 1u);
    SwapClientRecord* record = Pdev()->pSwapClients;
    ASSERT_NE(record, nullptr);
    ASSERT_NE(Track(client_, lower_), 0);

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<RECT> visible;
    } const steps[] = {
        {"one upper window leaves",
         [&] { MoveWindow(upper2_, 700, 100, 100, 100, TRUE); },
         {{100, 100, 500, 200}, {100, 200, 200, 300}, {300, 200, 500, 300}, {100, 300, 500, 500}}},
        {"the other goes", [&] { DestroyWindow(upper1_); }, {{100, 100, 500, 500}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        windows_.run(step.change);
        ASSERT_EQ(record->rectCount, step.visible.size());
        for (size_t i = 0; i < step.visible.size(); ++i) {
            const RECT& r = record->rects[i];
            EXPECT_TRUE(r.left == step.visible[i].left && r.top == step.visible[i].top &&
                        r.right == step.visible[i].right && r.bottom == step.visible[i].bottom)
                << i << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

// A display surface shows where its colour key is painted: while it is
// bound, a region change of a tracked window of its display paints the key
// into each visible rectangle of the window, so a part a moved window
// uncovered gets the key and a part still covered does not.
TEST_F(WindowTracking, AWindowChangeRepaintsTheDisplaySurfaceKey) {
    Script(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, [](auto...) { return Status(0); });
    Script(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, [](auto...) { return Status(0); });
    constexpr uint32_t kKey = 0x00FF00FF;
    rqm::RqmHeapRecord heap{};
    ASSERT_EQ(PrivateFrom(client_, kQsMemCreateHeap, {32, 0x20110, 0, 0, 0, 0, 0, 0}, &heap, sizeof heap), int(kX));
    rqm::RqmAllocRequest r{};
    r.size = sizeof r;
    r.flags = 0xA01;  // a display surface in local memory
    r.heap = heap.handle;
    r.type = 1;
    r.bpp = 32;
    r.colourKey = kKey;
    std::vector<uint32_t> words(sizeof r / 4);
    std::memcpy(words.data(), &r, sizeof r);
    rqm::RqmBlockDescription d{};
    ASSERT_EQ(PrivateFrom(client_, kQsMemAllocBlock, words, &d, sizeof d), int(kX));
    const rqm::RqmMemBlock* surface = MemClient(Pdev())->surfaceBinding.block;
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->width, 1280u) << "sized as the primary";
    auto pixel = [&](int x, int y) {
        board::CurrentCommandProcessor()->waitIdle();
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(surface->cpu) + ptrdiff_t(y) * surface->pitch + 4 * x, 4);
        return v;
    };
    ASSERT_EQ(pixel(640, 900), kKey) << "the binding painted the whole surface";

    EXPECT_NE(Track(client_, lower_), 0);
    board::CurrentCommandProcessor()->waitIdle();
    std::memset(surface->cpu, 0, size_t(surface->pitch) * surface->alignedHeight);
    windows_.run([&] { MoveWindow(upper2_, 700, 100, 100, 100, TRUE); });
    struct Probe {
        int x, y;
        bool key;
        const char* what;
    } const probes[] = {
        {400, 400, true, "uncovered by the move"},
        {100, 100, true, "visible before and after"},
        {499, 499, true, "the window's last pixel"},
        {250, 250, false, "still under the other window"},
        {99, 300, false, "beside the window"},
        {750, 150, false, "under the moved window, outside the tracked one"},
    };
    for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.key ? kKey : 0u) << p.what;
}

}  // namespace
}  // namespace hlxq::testing
