// Window clip tracking: the queue server follows the windows OpenGL clients
// draw into through the engine's window objects and keeps two clip lists
// per window that submissions replay command buffers through: the visible
// rectangles, and a subtractive list of band rectangles each followed by
// the gaps to leave out.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"
#include "include/ddi.h"
#include "include/kvl_escape.h"

namespace rqm {

constexpr uint32_t kClipNodeRects = 24;

struct RqmClipRect {
    int32_t left, top, right, bottom;
};

struct RqmClipNode {
    RqmClipNode* next;
    uint32_t count;
    RqmClipRect rects[kClipNodeRects];
    uint32_t preferred;  // 1 on the list the submission should prefer
};

// Window flags.
constexpr uint32_t kWindowSprites = 0x1;         // sprites overlap the window
constexpr uint32_t kWindowValid = 0x2;
constexpr uint32_t kWindowRefreshBounds = 0x4;   // the surface bounds must be read again
constexpr uint32_t kWindowOverlay = 0x10;        // changes go to the client overlay's tracking
constexpr uint32_t kWindowOwnerEnded = 0x100;    // the tracking process has ended

struct RqmWindowRecord {
    RqmWindowRecord* next;
    WNDOBJ* wndobj;
    RqmAdapter* adapter;
    RqmMemBlock* block;
    RqmRegion* region;
    RqmClipNode* visible;      // first list
    RqmClipNode* subtractive;  // second list
    uint32_t window;
    uint32_t flags;
    uint32_t owner;            // process id
    RqmClipRect bounds;        // of the surface
    uint32_t ownerObject;      // engine driver object that reports the owner's end
    uint32_t key;              // display number of the surface the window object lies on
};

// Escape 0x1102: tracks `window` for the calling process; non-zero when it
// is tracked. Another live process's record of the window is kept (0).
uint32_t RqmWndObjSetup(RqmAdapter* adapter, void* client, uint32_t window);
// The record tracking `window` for the calling process, made when needed;
// null when the window cannot be tracked for it.
RqmWindowRecord* RqmTrackWindow(RqmAdapter* adapter, void* client, uint32_t window);
// The valid record of `window`; with `purge`, stale records of the handle
// lose their window objects.
RqmWindowRecord* RqmFindWindow(RqmAdapter* adapter, uint32_t window, bool purge);
// The engine's change procedure of every tracked window.
void RqmWndObjCallback(WNDOBJ* wndobj, uint32_t change);
// Recomputes both clip lists from the window object's client region.
void RqmBuildClipLists(RqmWindowRecord* window);
// Functions 0x60030C and 0x60030D; answer the raw code.
uint32_t RqmQsAttachWindow(RqmAdapter* adapter, void* client, QsWindowRecord* request);
uint32_t RqmQsDetachWindow(RqmAdapter* adapter, void* client, uint32_t context);
// The primary surface went or came back: every context must take the
// window change in before it submits through its window again.
void RqmQsMarkWindowsChanged(RqmAdapter* adapter);
// The display `key` passed to another memory client: its tracked windows
// stop being valid, so lookups miss them and the next tracking call makes
// the window object anew on the new client's surface.
void RqmInvalidateWindows(RqmAdapter* adapter, uint32_t key);
// Total rectangles of a list.
uint32_t RqmClipListCount(const RqmClipNode* list);

}  // namespace rqm
