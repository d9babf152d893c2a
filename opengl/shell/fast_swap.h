// Fast swap: the display driver counts the window drawables of all processes
// that may swap fast; with exactly one (state 1) on a one-monitor desktop its
// back buffer is a screen-sized surface the display can show directly. Every
// change of the count is broadcast to the other processes.
#pragma once

#include <cstdint>

#include "opengl/shell/drawable.h"

// The registered message that carries a new state (wParam) to other processes.
constexpr const char* kFastSwapNotifyName = "HLX_FastSwapNotify";
// How long the broadcast waits on each window.
constexpr uint32_t kFastSwapNotifyTimeoutMs = 100;

// Registering and unregistering a window; each answers the new state (0 when
// the display driver did not answer) and tells other processes of a shared one.
uint32_t icdFastSwapRegister(HWND window);
uint32_t icdFastSwapUnregister(HWND window);
// Drops the fast-swap surface; the state after.
uint32_t icdFastSwapReset();
// The display driver's state now, read without taking it as this process's state.
uint32_t icdFastSwapQueryState();
// The notification of another process (a window hook runs it): the state is
// read from the display driver, never taken from the message. `senderOwnerId`
// is borrowed only when it holds this process's DriverLock now.
void icdFastSwapNotified(uint32_t announcedState, uint32_t senderOwnerId);

// Keeps a back buffer's contents in a temporary surface of the window's size
// while the back moves between its own surface and the fast-swap surface;
// `keep` carries the temporary buffer from the save to the restore.
bool icdSaveBackBuffer(DrawablePrivate* drawable, DrawableBuffer* keep);
void icdRestoreBackBuffer(DrawablePrivate* drawable, DrawableBuffer* keep);

// The per-drawable reaction to a new fast-swap state (geometry layer).
void icdFastSwapStateChanged();
