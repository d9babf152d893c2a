// What the control classes share: the per-window state of a class, the
// message table every class procedure runs, the notifications to the parent
// and the plain drawing they paint with. Not for use outside platform/user.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/types.h"
#include "platform/user/controls.h"
#include "platform/user/user_internal.h"
#include "platform/user/window.h"

namespace platform::user {

// The state of each window of one control class, made at the first message
// and dropped when the window goes (however it goes).
template <typename S>
class ControlStates {
public:
    ControlStates() {
        AddWindowDestroyHook([this](HWND window, WindowDestroyCause) {
            std::lock_guard<std::mutex> g(lock_);
            states_.erase(window);
        });
    }
    // Handlers run without the lock: they send messages that come back here.
    std::shared_ptr<S> Of(HWND window) {
        std::lock_guard<std::mutex> g(lock_);
        auto& s = states_[window];
        if (!s) s = std::make_shared<S>();
        return s;
    }

private:
    std::mutex lock_;
    std::unordered_map<HWND, std::shared_ptr<S>> states_;
};

// One row of a class's message table.
template <typename S>
struct ControlMessage {
    UINT message;
    LRESULT (*handler)(HWND window, S& state, WPARAM wParam, LPARAM lParam);
};

// The text, focus and enable handling every control shares.
LRESULT ControlDefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the table's row for `message`, else the shared handling.
template <typename S, size_t N>
LRESULT RunMessageTable(const ControlMessage<S> (&table)[N], ControlStates<S>& states, HWND window, UINT message,
                        WPARAM wParam, LPARAM lParam) {
    for (const ControlMessage<S>& row : table)
        if (row.message == message) {
            std::shared_ptr<S> s = states.Of(window);
            return row.handler(window, *s, wParam, lParam);
        }
    return ControlDefProc(window, message, wParam, lParam);
}

// Notifications to the control's parent.
LRESULT NotifyCommand(HWND control, WORD code);
LRESULT NotifyParent(HWND control, UINT code);
// The control's style, id and whether it takes input.
DWORD StyleOf(HWND window);
int IdOf(HWND window);
bool Disabled(HWND window);
// The point of a mouse message's lParam.
POINT PointOf(LPARAM lParam);
// The siblings of a control in its dialog group (WS_GROUP starts one), the
// control included, in creation order.
std::vector<HWND> GroupOf(HWND control);
// The direct WS_CHILD children of a window, in creation order.
std::vector<HWND> ChildrenOf(HWND window);

// Colours the controls paint with.
COLORREF FaceColour();
COLORREF ShadowColour();
COLORREF HighlightColour();
COLORREF TextColour();
COLORREF WindowColour();
COLORREF SelectionColour();
COLORREF SelectionTextColour();
COLORREF DisabledTextColour();

// Plain drawing on a DC.
void FillBox(HDC dc, const RECT& r, COLORREF colour);
void FrameBox(HDC dc, const RECT& r, COLORREF colour);
// A raised (or sunken) two-colour edge one pixel wide.
void Edge3D(HDC dc, const RECT& r, bool raised);
// A dotted-looking focus frame (one pixel inside `r`).
void FocusFrame(HDC dc, const RECT& r);
// Text with its cell's top-left at (x, y), clipped to `clip`.
void Text(HDC dc, int x, int y, const std::string& text, COLORREF colour, const RECT& clip);
// Text placed in `r`: horizontally left, centred or right (0, 1, 2), centred
// vertically.
void TextIn(HDC dc, const RECT& r, const std::string& text, COLORREF colour, int align);
SIZE TextSize(HDC dc, const std::string& text);
// The system font's cell height.
int FontHeight();

// Calls `paint` between BeginPaint and EndPaint with the client rectangle.
template <typename F>
void Paint(HWND window, F paint);

// The classes' procedures (registered by RegisterControlClasses).
LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The drop-down list window of a combo box.
#define HLX_COMBO_LIST_CLASS "ComboLBox"

// Items of a list box or combo box: text, caller's word, selection.
struct ItemList {
    struct Item {
        std::string text;
        LPARAM data = 0;
    };
    std::vector<Item> items;
    int selected = -1;
    int top = 0;
    // Adds at `index` (-1: the end, or the sorted place when `sorted`);
    // returns the index, or -1 when `index` is past the end.
    int Insert(int index, const char* text, bool sorted);
    // Removes; returns the count left, or -1 for a bad index.
    int Remove(int index);
    // The first item from after `start` (wrapping) whose text begins with
    // (or, exactly, equals) `text` without regard to case; -1 when none.
    int Find(int start, const char* text, bool exact) const;
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items.size()); }
};

}  // namespace platform::user

#include "platform/user/paint.h"

namespace platform::user {
template <typename F>
void Paint(HWND window, F paint) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    if (dc) {
        RECT client{};
        GetClientRect(window, &client);
        paint(dc, client);
    }
    EndPaint(window, &ps);
}
}  // namespace platform::user
