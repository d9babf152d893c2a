// Swap clients: OpenGL windows that flip between two pages. While exactly
// one client is registered and has named its second page, the driver keeps
// an engine surface over that page so the desktop can be mirrored onto it.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"
#include "include/kvl_escape.h"

namespace hlxq {

constexpr uint32_t kSwapClientRects = 50;

struct SwapClientRecord {
    SwapClientRecord* next;
    uint32_t clientId;  // the client's window handle
    HDRVOBJ driverObj;
    RECT rects[kSwapClientRects];
    uint32_t rectCount;
    PDEV* pdev;
};

// Command 0x10014: the reply's state receives the swap-client count. 1, or 0
// for an unknown operation.
uint32_t ulSwapClientEscape(PDEV* pdev, const FastSwapRequest* request, FastSwapRequest* reply);
// The state clients read as their fast-swap state.
uint32_t ulSwapClientCount(const PDEV* pdev);
// TRUE when the shadow surface exists afterwards.
bool bCreateSwapSurface(PDEV* pdev);
void vDeleteSwapShadow(PDEV* pdev);
// Removes a client's record (its process ended, or it unregistered).
bool bSwapClientGone(SwapClientRecord* record, PDEV* pdev);
// Deletes every swap client of `other` (with its clean-up) and clears this
// PDEV's count; used when a PDEV is replaced.
void vDeleteSwapClients(PDEV* pdev, PDEV* other);
// A tracked window changed: the swap client of that window takes its new
// clip rectangles (at most 50). The number copied.
uint32_t vUpdateSwapClientClip(WNDOBJ* wndobj, uint32_t window);

}  // namespace hlxq
