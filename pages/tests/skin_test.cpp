// The configuration page's skin: elements tinted and shaped from the page
// library's own bitmaps, sliced drawing, eroded regions, and skinned
// controls' toggling and auto-repeat on the machine's simulated clock.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pages/common/drawing.h"
#include "pages/hlxqcfg/skin.h"
#include "platform/kernel/clock.h"
#include "platform/testing/test_machine.h"
#include "platform/user/input.h"

namespace {

using namespace pages::skin;

void SetFace(COLORREF face) {
    const INT index = COLOR_BTNFACE;
    SetSysColors(1, &index, &face);
}

// The page library's module serves the elements.
struct SkinFixture : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;

    void WithRenderer(const std::function<void(SkinRenderer*)>& fn) {
        process.run([&] {
            HMODULE module = LoadLibraryA("hlxqcfg");
            ASSERT_NE(module, 0u);
            SkinRenderer r;
            SkinRendererInit(&r);
            r.module = module;
            fn(&r);
            SkinRendererFree(&r);
            FreeLibrary(module);
        });
    }
};

std::vector<RECT> Rects(HRGN region) {
    std::vector<RECT> rects;
    platform::user::RegionRects(region, &rects);
    return rects;
}

// The span of a region's row y: [first left, last right), or {0, 0} when empty.
std::pair<LONG, LONG> RowSpan(HRGN region, int y) {
    std::pair<LONG, LONG> span{0, 0};
    bool any = false;
    for (const RECT& r : Rects(region)) {
        if (y < r.top || y >= r.bottom) continue;
        span.first = any ? std::min(span.first, r.left) : r.left;
        span.second = any ? std::max(span.second, r.right) : r.right;
        any = true;
    }
    return span;
}

TEST_F(SkinFixture, BackgroundRampFollowsTheFaceAtLoadAndShadingRampEachTint) {
    WithRenderer([](SkinRenderer* r) {
        const COLORREF face = 0x00FA800A;  // red 10, green 128, blue 250
        SetFace(face);
        const SkinElement* e = LoadElement(r, 21);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->width, 39);
        EXPECT_EQ(e->height, 39);
        struct Entry {
            int index;
            BYTE red, green, blue;
        };
        // 217 is the face; each step away is 8 more or less, clamped.
        const Entry background[] = {
            {217, 10, 128, 250}, {216, 2, 120, 242}, {200, 0, 0, 114}, {218, 18, 136, 255}, {224, 66, 184, 255},
        };
        for (const Entry& x : background) {
            SCOPED_TRACE(x.index);
            const RGBQUAD q = e->info->bmiColors[x.index];
            EXPECT_EQ(q.rgbRed, x.red);
            EXPECT_EQ(q.rgbGreen, x.green);
            EXPECT_EQ(q.rgbBlue, x.blue);
            EXPECT_EQ(q.rgbReserved, 0);
        }
        // Entry 100 is the colour; each step 5 more or less, clamped.
        TintElement(r, 21, 0x00CD9632);
        const Entry shading[] = {
            {100, 0x32, 0x96, 0xCD}, {50, 0, 0, 0}, {90, 0, 0x64, 0x9B}, {150, 255, 255, 255}, {110, 0x64, 0xC8, 0xFF},
        };
        for (const Entry& x : shading) {
            SCOPED_TRACE(x.index);
            const RGBQUAD q = e->info->bmiColors[x.index];
            EXPECT_EQ(q.rgbRed, x.red);
            EXPECT_EQ(q.rgbGreen, x.green);
            EXPECT_EQ(q.rgbBlue, x.blue);
        }
        // A later face change does not reach an element loaded before it.
        SetFace(0x00606060);
        EXPECT_EQ(LoadElement(r, 21)->info->bmiColors[217].rgbRed, 10);
        // Push-button elements keep their stored background.
        EXPECT_FALSE(ElementTinted(41));
        EXPECT_EQ(LoadElement(r, 41)->info->bmiColors[217].rgbRed, 192);
        // Numbers without a bitmap, and outside the range, are nothing.
        EXPECT_EQ(LoadElement(r, 37), nullptr);
        EXPECT_EQ(LoadElement(r, 84), nullptr);
        EXPECT_EQ(LoadElement(r, -1), nullptr);
    });
}

TEST_F(SkinFixture, ElementRegionRowsFollowTheBitmaps) {
    WithRenderer([](SkinRenderer* r) {
        struct Row {
            int element, width, y;
            LONG left, right;
        };
        const Row rows[] = {
            {21, 39, 0, 17, 22},  {21, 39, 19, 0, 39}, {21, 39, 38, 17, 22},
            // The push button is rounder at its top than at its bottom: the
            // bitmap's bottom-up rows land the right way up.
            {41, 17, 0, 3, 14},   {41, 17, 22, 1, 16},
            // Wider than the element: every run ends 60 - 17 further.
            {41, 60, 0, 3, 57},   {41, 60, 10, 0, 60},
            {54, 19, 0, 5, 14},   {23, 22, 0, 2, 20},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "element " << row.element << " width " << row.width << " row " << row.y);
            HRGN region = CreateRectRgn(0, 0, 0, 0);
            ASSERT_TRUE(ElementRegion(r, row.element, row.width, 23, region));
            EXPECT_EQ(RowSpan(region, row.y), std::make_pair(row.left, row.right));
            DeleteObject(region);
        }
        HRGN none = CreateRectRgn(0, 0, 0, 0);
        EXPECT_FALSE(ElementRegion(r, 55, 80, 30, none));
        EXPECT_TRUE(Rects(none).empty());
        DeleteObject(none);
    });
}

TEST(SkinRegions, ErodeCutsRunsOfRowsThenColumns) {
    platform::testing::TestMachine machine;
    // An L: a 10 x 4 bar over a 4 x 6 stem.
    HRGN shape = CreateRectRgn(0, 0, 10, 4);
    HRGN stem = CreateRectRgn(0, 4, 4, 10);
    CombineRgn(shape, shape, stem, RGN_OR);
    DeleteObject(stem);
    struct Case {
        int l, r, t, b;
        std::vector<std::pair<int, int>> in, out;  // pixels
    };
    const Case cases[] = {
        {0, 0, 0, 0, {{0, 0}, {9, 3}, {3, 9}}, {{4, 4}}},
        // Rows lose 1 left and 2 right: the bar keeps 1-7, the stem 1-1.
        {1, 2, 0, 0, {{1, 0}, {7, 3}, {1, 9}}, {{0, 0}, {8, 0}, {2, 5}}},
        // Columns lose 3 at the top and 1 at the bottom.
        // The bar-only columns (4-9) are four high: nothing of them stays.
        {0, 0, 3, 1, {{0, 3}, {0, 8}, {3, 8}}, {{0, 2}, {0, 9}, {9, 3}, {5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << c.r << c.t << c.b);
        HRGN eroded = ErodeRegion(shape, c.l, c.r, c.t, c.b);
        for (auto [x, y] : c.in) EXPECT_TRUE(PtInRegion(eroded, x, y)) << x << "," << y;
        for (auto [x, y] : c.out) EXPECT_FALSE(PtInRegion(eroded, x, y)) << x << "," << y;
        DeleteObject(eroded);
    }
    DeleteObject(shape);
}

// Drawn into a 32-bit bitmap at the two button faces: the frame's corners
// and the toggle's background show the face of their load, the shading the
// colour asked for; a push button below its least width draws nothing.
TEST_F(SkinFixture, PicturesAtButtonFaces192And96) {
    for (COLORREF face : {COLORREF(0xC0C0C0), COLORREF(0x606060)}) {
        SCOPED_TRACE(face);
        process.run([&] { SetFace(face); });
        WithRenderer([&](SkinRenderer* r) {
            HDC dc = CreateCompatibleDC(0);
            HBITMAP bitmap = CreateBitmap(120, 60, 1, 32, nullptr);
            HGDIOBJ old = SelectObject(dc, bitmap);
            RECT all{0, 0, 120, 60};
            HBRUSH fill = CreateSolidBrush(0x123456);
            FillRect(dc, &all, fill);
            DeleteObject(fill);
            TintElement(r, 54, face);
            ASSERT_TRUE(DrawSliced(r, dc, 0, 0, 54, 60, 40, nullptr));
            TintElement(r, 23, 0x00CD9632);
            DrawElement(r, dc, 70, 0, -1, -1, 23);
            // Narrower than 17: nothing.
            TintElement(r, 41, face);
            EXPECT_FALSE(DrawSliced(r, dc, 100, 0, 41, 16, 23, nullptr));
            SelectObject(dc, old);
            platform::BitmapStorage s;
            ASSERT_TRUE(platform::GetBitmapStorage(bitmap, &s));
            auto pixel = [&](int x, int y) {
                return static_cast<const uint32_t*>(s.bits)[y * s.stride / 4 + x] & 0xFFFFFF;
            };
            const uint32_t grey = face & 0xFF;
            const uint32_t faceRgb = grey | (grey << 8) | (grey << 16);
            // Frame: corners are background (the face), the inside entry 100
            // (the face too), the outer edge entry 70 (face - 150, clamped).
            EXPECT_EQ(pixel(0, 0), faceRgb);
            EXPECT_EQ(pixel(59, 39), faceRgb);
            EXPECT_EQ(pixel(30, 20), faceRgb);
            const uint32_t edge = grey > 150 ? grey - 150 : 0;
            EXPECT_EQ(pixel(30, 0), edge | (edge << 8) | (edge << 16));
            EXPECT_EQ(pixel(30, 39), edge | (edge << 8) | (edge << 16));
            // Toggle: corner background, middle in the asked colour's ramp.
            EXPECT_EQ(pixel(70, 0), faceRgb);
            EXPECT_EQ(pixel(70 + 11, 16), 0x3296CDu);  // entry 100: 0x00RRGGBB
            EXPECT_EQ(pixel(105, 10), 0x563412u);  // the fill, untouched
            DeleteObject(bitmap);
            DeleteDC(dc);
        });
    }
}

// ---- skinned controls ----

struct Commands {
    WNDPROC previous = nullptr;
    std::vector<int> ids;
};
Commands* gCommands = nullptr;

LRESULT RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) gCommands->ids.push_back(LOWORD(wParam));
    // A window of no class procedure answers by default (paint validates).
    if (!gCommands->previous) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(gCommands->previous, window, message, wParam, lParam);
}

void Pump() {
    MSG msg{};
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// A parent window with one button, skinned as `kind` with `behaviour`.
struct SkinnedButton : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    HMODULE module = 0;
    HWND parent = 0, button = 0;
    SkinRenderer renderer{};
    SkinControlManager manager{};
    Commands commands;

    void Open(int kind, int behaviour) {
        module = LoadLibraryA("hlxqcfg");
        ASSERT_NE(module, 0u);
        parent = CreateWindowExA(0, "Plain", "skin", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, 0, 0, 0, nullptr);
        button = CreateWindowExA(0, WC_BUTTONA, "", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 20, 60, 30, parent,
                                 77, 0, nullptr);
        ASSERT_NE(button, 0u);
        gCommands = &commands;
        commands.previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(parent, GWLP_WNDPROC));
        SetWindowLongPtrA(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordCommands));
        SkinRendererInit(&renderer);
        renderer.module = module;
        ASSERT_EQ(SkinManagerInit(&manager, parent, &renderer), 1);
        const COLORREF colour = 0xCD9632;
        ASSERT_EQ(SkinAttach(&manager, 77, behaviour, kind, &colour, &colour, nullptr), 1);
        Pump();
    }
    void Close() {
        SkinDetachAll(&manager);
        DestroyWindow(parent);
        SkinRendererFree(&renderer);
        FreeLibrary(module);
        gCommands = nullptr;
    }
    POINT At(int x, int y) {
        POINT p{x, y};
        ClientToScreen(button, &p);
        return p;
    }
    void MoveTo(int x, int y) {
        const POINT p = At(x, y);
        platform::user::UserMovesPointer(p.x, p.y);
        Pump();
    }
    bool Down() { return SendMessageA(button, BM_GETSTATE, 0, 0) == 4; }
    size_t Clicks() {
        Pump();
        return commands.ids.size();
    }
};

TEST_F(SkinnedButton, AttachRefusesBadArgumentsAndSizesTheControl) {
    process.run([&] {
        Open(11, 2);
        RECT r{};
        GetWindowRect(button, &r);
        EXPECT_EQ(r.right - r.left, 22);
        EXPECT_EQ(r.bottom - r.top, 22);
        EXPECT_EQ(SkinAttach(&manager, 77, 4, 11, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(SkinAttach(&manager, 77, 0, 23, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(SkinAttach(&manager, 78, 0, 11, nullptr, nullptr, nullptr), 0);
        // Attaching again reuses the control's record; kind 6 keeps its width.
        EXPECT_EQ(SkinAttach(&manager, 77, 0, 6, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(manager.controls.size(), 1u);
        GetWindowRect(button, &r);
        EXPECT_EQ(r.right - r.left, 22);
        EXPECT_EQ(r.bottom - r.top, 23);
        Close();
    });
}

TEST_F(SkinnedButton, ToggleStatesAndClicks) {
    process.run([&] {
        Open(11, 2);
        // Set silently, then toggled with a click to the dialog.
        SendMessageA(button, BM_SETSTATE, 1, 1);
        EXPECT_TRUE(Down());
        EXPECT_EQ(Clicks(), 0u);
        SendMessageA(button, BM_SETSTATE, 1, 0);
        EXPECT_FALSE(Down());
        EXPECT_EQ(Clicks(), 1u);
        SendMessageA(button, BM_SETSTATE, 0, 0);  // ignored
        EXPECT_FALSE(Down());
        EXPECT_EQ(Clicks(), 1u);
        // A click by the user toggles and notifies.
        MoveTo(10, 10);
        platform::user::UserPressesButton();
        Pump();
        platform::user::UserReleasesButton();
        EXPECT_EQ(Clicks(), 2u);
        EXPECT_TRUE(Down());
        // Pressed, then released outside: the state stays, nothing is sent.
        platform::user::UserPressesButton();
        Pump();
        MoveTo(150, 10);
        platform::user::UserReleasesButton();
        EXPECT_EQ(Clicks(), 2u);
        EXPECT_TRUE(Down());
        EXPECT_EQ(GetCapture(), 0u);
        Close();
    });
}

// BM_SETSTATE as the keyboard and the page send it, by behaviour: the down
// state after each request and the clicks the dialog heard.
TEST_F(SkinnedButton, SetStateByBehaviour) {
    struct Request {
        WPARAM down;
        LPARAM quiet;
        bool downAfter;
        size_t clicks;  // so far
    };
    struct Case {
        const char* name;
        int behaviour;
        std::vector<Request> requests;
    };
    const Case cases[] = {
        {"push", 0, {{1, 0, true, 0}, {0, 0, false, 1}, {0, 1, false, 2}}},
        {"auto-repeat", 1, {{1, 0, true, 0}, {0, 0, false, 1}}},
        {"toggle", 2, {{1, 1, true, 0}, {0, 1, false, 0}, {1, 0, true, 1}, {1, 0, false, 2}, {0, 0, false, 2}}},
        {"sticky", 3, {{1, 0, true, 1}, {1, 0, true, 1}, {0, 0, true, 1}, {0, 1, false, 1}, {1, 0, true, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        process.run([&] {
            Open(11, c.behaviour);
            size_t step = 0;
            for (const Request& r : c.requests) {
                SCOPED_TRACE(step++);
                SendMessageA(button, BM_SETSTATE, r.down, r.quiet);
                EXPECT_EQ(Down(), r.downAfter);
                EXPECT_EQ(Clicks(), r.clicks);
            }
            Close();
            commands.ids.clear();
        });
    }
}

// A key-held auto-repeat clicks wherever the pointer is.
TEST_F(SkinnedButton, KeyHeldRepeatIgnoresThePointer) {
    process.run([&] {
        platform::SetClockSimulated(true);
        Open(0, 1);
        MoveTo(200, 150);  // far off the control
        SendMessageA(button, BM_SETSTATE, 1, 0);
        platform::AdvanceClock(1000);
        EXPECT_EQ(Clicks(), 1u);
        platform::AdvanceClock(500);
        EXPECT_EQ(Clicks(), 2u);
        // The space bar's release ends it with one more click.
        SendMessageA(button, WM_KEYUP, VK_SPACE, 0);
        EXPECT_EQ(Clicks(), 3u);
        platform::AdvanceClock(2000);
        EXPECT_EQ(Clicks(), 3u);
        EXPECT_FALSE(Down());
        Close();
    });
}

TEST_F(SkinnedButton, AutoRepeatClicksAfterOneSecondThenEveryHalf) {
    process.run([&] {
        platform::SetClockSimulated(true);
        Open(0, 1);  // the round button: its shape is the circle
        // A corner of the square control is outside the circle.
        MoveTo(1, 1);
        platform::user::UserPressesButton();
        Pump();
        EXPECT_EQ(GetCapture(), 0u) << "outside the shape";
        platform::user::UserReleasesButton();
        Pump();

        MoveTo(19, 19);
        platform::user::UserPressesButton();
        struct Step {
            const char* what;
            int moveX;  // -1: stay
            uint64_t advance;
            size_t clicks;
        };
        const Step steps[] = {
            {"held 999 ms", -1, 999, 0},
            {"held 1 s", -1, 1, 1},
            {"499 ms more", -1, 499, 1},
            {"1.5 s", -1, 1, 2},
            {"2 s", -1, 500, 3},
            {"moved out", 100, 3000, 3},
            {"back for 999 ms", 19, 999, 3},
            {"back for 1 s", -1, 1, 4},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.moveX >= 0) MoveTo(s.moveX, 19);
            Pump();
            platform::AdvanceClock(s.advance);
            EXPECT_EQ(Clicks(), s.clicks);
        }
        // Releasing inside is one more click, and the repeat stops.
        platform::user::UserReleasesButton();
        EXPECT_EQ(Clicks(), 5u);
        platform::AdvanceClock(5000);
        EXPECT_EQ(Clicks(), 5u);
        EXPECT_FALSE(Down());
        Close();
    });
}

}  // namespace
