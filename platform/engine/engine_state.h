// Internal state of the graphics-engine stand-in, shared by its files.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/engine_control.h"

namespace platform::engine::detail {

// Displays the engine keeps state for, by index.
constexpr uint32_t kMaxDisplays = 16;

// Appends one formatted line to the call log.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogIoctl(const IoctlRecord& record);

// The display index behind a miniport handle, or -1.
int DisplayOfHandle(HANDLE device);

// Engine handles: one counter for every kind of engine object.
uint32_t NextHandle();
// The driver's PDEV of a device, for the surfaces associated with it
// (their SURFOBJ's dhpdev); null forgets it.
void RememberPdev(HDEV hdev, void* pdev);

// Per-display lock that serialises escapes with the hooks.
std::recursive_mutex& DeviceLock(uint32_t index);

// Forgets every surface, palette, semaphore, event and driver object (a new
// bring-up starts clean).
void ResetSurfaces();
void ResetDriverObjects();

// A display's pointer goes with its PDEV (DropPointer frees its surfaces);
// a reset of every surface forgets all pointers without freeing.
void DropPointer(uint32_t index);
void ForgetPointers();

// The fonts realised for a PDEV hear DrvDestroyFont before the PDEV goes
// (the driver's font records live in its memory), and are forgotten.
void DropFonts(const void* pdev);

// The engine's table entry of a clip region that is part of another record
// (a window object's coClient) goes with that record.
void ForgetClip(const CLIPOBJ* pco);
// Window objects of a device that goes away hear WOC_DELETE and are freed;
// a reset forgets them all without a word.
void DropWindowObjects(HDEV hdev);
void ResetWindowObjects();
// RefreshWindowObjects for one display's objects (-1: all), so that a caller
// holding that display's lock takes no other display's lock.
void RefreshWindowObjectsOf(int display);

// Pixels of an engine bitmap (any BMF_ format), by value in its own format.
uint32_t BitsPerPixel(uint32_t format);
void PutPixel(SURFOBJ* so, int32_t x, int32_t y, uint32_t value);
// A pattern brush's pixels (target format); false for a solid brush.
bool BrushPattern(const BRUSHOBJ* pbo, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

// Runs a software routine that needs the bits of its surfaces. A surface
// whose bits the driver keeps (a device surface or device bitmap) is stood
// in for by a temporary engine bitmap of its size and format: the driver
// copies `trgArea` (and `srcArea` of the source) into it, as any block
// transfer to an engine bitmap, and after a drawing that succeeded copies
// `trgArea` back. The areas are in the surfaces' own coordinates, clipped to
// them here. `src` may be null or the target itself. FALSE, with nothing
// drawn, when a surface has no bits and no driver that gives them.
using EngineBitsDraw = std::function<BOOL(SURFOBJ* trg, SURFOBJ* src)>;
BOOL DrawOnEngineBits(SURFOBJ* trg, const RECTL& trgArea, SURFOBJ* src, const RECTL& srcArea,
                      const EngineBitsDraw& draw);
// Whether the driver, not the engine, keeps a surface's bits.
bool DriverKeepsBits(const SURFOBJ* so);

}  // namespace platform::engine::detail
