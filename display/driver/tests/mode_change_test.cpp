// A mode change as the engine makes it: the new mode's PDEV and surface come
// up beside the old ones, DrvResetPDEV hands over, then the old surface and
// PDEV go. What a client process made before the change must still hold
// after it, as seen through its escapes.
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap_escape.h"

namespace hlxq::testing {
namespace {

constexpr uint32_t kX = 0x7FFFFFFF;
constexpr uint32_t kUserHeap = 0x270;  // usage 0x70 (user heap), mapped into the process
constexpr uint32_t kKeep = 0x1, kUsesWindow = 0x200000, kAcceptsChange = 0x400000;
constexpr uint32_t kWindowChanged = 3;

class ModeChange : public DisplayDriverTest {
protected:
    // The display's mode at another depth.
    bool changeMode(uint32_t bitsPerPixel) {
        DEVMODEW mode = eng::DevModeFor(0);
        mode.dmBitsPerPel = bitsPerPixel;
        return eng::ChangeMode(0, mode);
    }
    // Function 0x600400 for the client; the reply {32, flags, handle, references}.
    rqm::RqmHeapRecord createHeap(uint32_t flags) {
        rqm::RqmHeapRecord reply{};
        EXPECT_EQ(Private(kQsMemCreateHeap, {32, flags, 0, 0, 0, 0, 0, 0}, &reply, sizeof reply) ^ kX, 0);
        return reply;
    }
    // The raw answer of a submission of the context's kept buffer.
    uint32_t submit(uint32_t flags) {
        QsRequest r{};
        r.size = sizeof r;
        r.flags = kKeep | flags;
        r.context = context;
        r.buffer = buffer;
        r.bytes = 8;
        return Private(kQsSubmitBuffer, RecordWords(r), &r, sizeof r) ^ kX;
    }
    // A context with one buffer.
    void makeContext() {
        ASSERT_EQ(Private(kQsCreateContext, {0}, &context, 4) ^ kX, 0);
        QsRequest r = FillerBuffer(context);
        ASSERT_NE(r.address, 0u);
        buffer = r.newBuffer;
    }

    uint32_t context = 0;
    uint32_t buffer = 0;
};

// The new PDEV's memory client takes the display over before the old one is
// released, so the old client's release does not take the user usage from
// the process's heaps: the same request still shares the heap afterwards.
TEST_F(ModeChange, AUserHeapIsStillSharedAfterwards) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    rqm::RqmHeapRecord before = createHeap(kUserHeap);
    ASSERT_NE(before.handle, 0u);
    ASSERT_EQ(before.references, 1u);
    void* oldPdev = Pdev();

    ASSERT_TRUE(changeMode(16)) << LogText();
    ASSERT_NE(Pdev(), oldPdev);
    EXPECT_TRUE(eng::CallLogHas("DrvResetPDEV(display 0) = 1")) << LogText();

    rqm::RqmHeapRecord after = createHeap(kUserHeap);
    EXPECT_EQ(after.handle, before.handle);
    EXPECT_EQ(after.references, 2u);
    EXPECT_EQ(after.flags & 0xF0, 0x70u);
}

// A client context of the display before the change is told its window
// changed: a submission that uses the window is refused until one accepts
// the change; a submission that does not use the window goes through.
TEST_F(ModeChange, ContextsLearnTheirWindowChanged) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_NO_FATAL_FAILURE(makeContext());
    ASSERT_EQ(submit(kUsesWindow), 0u) << "nothing changed yet";

    ASSERT_TRUE(changeMode(16)) << LogText();
    struct Step {
        const char* what;
        uint32_t flags;
        uint32_t answer;
    } const steps[] = {
        {"uses the window", kUsesWindow, kWindowChanged},
        {"refused again: the change is still there", kUsesWindow, kWindowChanged},
        {"accepts the change", kUsesWindow | kAcceptsChange, 0},
        {"uses the window once the change was taken", kUsesWindow, 0},
    };
    for (const Step& s : steps) EXPECT_EQ(submit(s.flags), s.answer) << s.what;

    // Without the window in use the change does not stop a submission (and
    // is taken with it).
    ASSERT_TRUE(changeMode(32)) << LogText();
    EXPECT_EQ(submit(0), 0u);
    EXPECT_EQ(submit(kUsesWindow), 0u);
}

// The primary surface going and coming back on the same PDEV is a change
// of the surface every window lies on: contexts drawing through a window
// must take it first.
TEST_F(ModeChange, SurfaceReenabledMarksWindowsChanged) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_NO_FATAL_FAILURE(makeContext());
    ASSERT_EQ(submit(kUsesWindow | kAcceptsChange), 0u);

    reinterpret_cast<PFN_DrvDisableSurface>(eng::Hook(INDEX_DrvDisableSurface))(Pdev());
    ASSERT_NE(reinterpret_cast<PFN_DrvEnableSurface>(eng::Hook(INDEX_DrvEnableSurface))(Pdev()), 0u) << LogText();
    EXPECT_EQ(submit(kUsesWindow), kWindowChanged);
    EXPECT_EQ(submit(kUsesWindow | kAcceptsChange), 0u);
    EXPECT_EQ(submit(kUsesWindow), 0u);
}

}  // namespace
}  // namespace hlxq::testing
