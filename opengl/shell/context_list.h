// Rendering-context records, the process-wide context list and the handle
// numbering behind the DHGLRC values handed to the system OpenGL library.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "include/gl_icd.h"
#include "platform/core/types.h"

struct GLContext;
struct DrawableRecord;
struct PixelFormatRecord;

using SetProcTableProc = void (*)(const DispatchTable* table);

struct RenderingContextRecord {
    RenderingContextRecord* prev;
    RenderingContextRecord* next;
    RenderingContextRecord* nextBound;
    GLContext* glContext;
    PixelFormatRecord* pixelFormatRecord;
    uint8_t isCurrent;
    int32_t ownerThread;  // -1 when not current
    uint8_t formatMayChange;
    uint32_t pendingDrawableEvents;
    uint32_t handle;
    HWND window;
    HDC dc;
    PixelFormatDescriptor pfd;
    int32_t pixelFormat;
    SetProcTableProc setProcTable;
    DrawableRecord* drawable;
};

// Events of a context's drawable.
constexpr uint32_t kDrawableGeometryChanged = 0x1;
constexpr uint32_t kDrawableLost = 0x2;
constexpr uint32_t kDrawableSwapped = 0x4;
constexpr uint32_t kBindingChangeUnderWay = 0x10;

// Head of the context list: handle 0; its glContext is the no-context record.
extern RenderingContextRecord contextListHead;

// Caller holds the DriverLock. Links the record at the front and gives it a
// handle; false (record not linked) when no handle slot could be allocated.
bool icdAddContext(RenderingContextRecord* record);
// Caller holds the DriverLock. Unlinks the record and frees its handle.
void icdRemoveContext(RenderingContextRecord* record);
// The record behind a handle; handle 0 gives contextListHead; null when none.
RenderingContextRecord* icdFindContext(uint32_t handle);
// Next record after `after` (from the head when null) whose window is `window`.
RenderingContextRecord* icdNextContextOfWindow(HWND window, RenderingContextRecord* after);
// Number of handles in use.
uint32_t icdLiveContextCount();

// Pushes / removes the record on the list of contexts bound to a drawable.
void icdBindContext(RenderingContextRecord* record, RenderingContextRecord** boundContexts);
void icdUnbindContext(RenderingContextRecord* record, RenderingContextRecord** boundContexts);

// One handle slot: its low 16 bits name it, the reuse count makes a handle
// from before a deletion differ from every later one of the same slot.
struct HandleSlot {
    uint32_t reuseCount;
    uint32_t index;
    uint8_t inUse;
    HandleSlot* next;
};

// The process's handle slots, newest first; the slot freed last (null when
// none was); the number of handles in use, which a new slot takes as its index.
extern HandleSlot* handleSlots;
extern HandleSlot* freeHandleHint;
extern uint32_t liveContextCount;
