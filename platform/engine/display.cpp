// The engine's side of the display driver: loading it, bringing each display
// up and down through its hooks, and routing ExtEscape to DrvEscape.
#include <array>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"
#include "platform/kernel/module.h"
#include "platform/kernel/routines.h"
#include "platform/machine/machine.h"
#include "platform/user/escape.h"
#include "platform/user/system_events.h"
#include "platform/videoport/vport.h"

using namespace platform;
using namespace platform::engine;
using platform::engine::detail::Log;

namespace {

using platform::engine::detail::kMaxDisplays;

// Keeps one loaded display driver and up to kMaxDisplays displays running on it, all held in the
// single DriverState that S() returns. LoadDriver copies the driver's hook table, Hook looks
// entries up in it, and the other functions reach the driver through those entries. EnableDisplay
// builds a PDEV and its surface with makePdev, DisableDisplay undoes this with releasePdev, and
// ChangeMode builds a second PDEV before giving up the first. A driver must be loaded before a
// display can come up, and UnloadDriver takes the displays down before it frees the module.
// Escapes, mode lists and changes to a display run under that display's recursive lock.
struct DriverState {
    HMODULE module = 0;
    DRVENABLEDATA data{};
    // A copy of the driver's hook table. Its function pointers lead into the module, so the table
    // must be cleared when the module is freed.
    std::vector<DRVFN> table;
    std::array<std::unique_ptr<DisplayState>, kMaxDisplays> displays;
    // locks[i] guards displays[i] and is held across driver calls. It is recursive, so a thread
    // already inside a hook can take it again, for instance through DeviceLock.
    std::array<std::recursive_mutex, kMaxDisplays> locks;
};
// Allocated on first use and never deleted, so the state and its locks stay usable while other
// static objects are being destroyed at exit.
DriverState& S() {
    static DriverState* s = new DriverState();
    return *s;
}

// The cast is unchecked: T has to be the function type that belongs to the index. The result is
// null when the driver lacks the hook, so callers test it before calling.
template <typename T>
T hook(uint32_t index) {
    return reinterpret_cast<T>(Hook(index));
}

// One escape service per display, installed while the display is up.
class DisplayEscape : public EscapeService {
public:
    int escape(uint32_t displayIndex, HDC, int code, int inputSize, const void* input, int outputSize,
               void* output) override {
        // Negative sizes are refused here because the sizes are later converted to unsigned for
        // the copies and the driver call, where -1 would become a huge length.
        if (displayIndex >= kMaxDisplays || inputSize < 0 || outputSize < 0) return 0;
        std::lock_guard<std::recursive_mutex> g(S().locks[displayIndex]);
        // Looked up under the lock, so a call that waited while DisableDisplay ran finds null here
        // and returns 0, and one that waited out a mode change uses the new PDEV.
        const DisplayState* d = S().displays[displayIndex].get();
        auto drvEscape = hook<PFN_DrvEscape>(INDEX_DrvEscape);
        if (!d || !drvEscape) return 0;
        // The driver gets engine copies of exactly the caller's sizes, never
        // the caller's own buffers.
        void* in = inputSize ? lowmem::Alloc(inputSize, "eng:escape", kSystemPid) : nullptr;
        void* out = outputSize ? lowmem::Alloc(outputSize, "eng:escape", kSystemPid) : nullptr;
        if ((inputSize && !in) || (outputSize && !out)) {
            lowmem::Free(in);
            lowmem::Free(out);
            return 0;
        }
        if (inputSize && input) std::memcpy(in, input, inputSize);
        // The driver gets a private copy of the surface object, so the engine's lock on it ends
        // before the call. If the surface can't be locked, the copy is zero except for the two
        // device fields set below.
        SURFOBJ so{};
        if (SURFOBJ* locked = EngLockSurface(d->surface)) {
            so = *locked;
            EngUnlockSurface(locked);
        }
        so.dhpdev = d->pdev;
        so.hdev = d->hdev;
        Log("DrvEscape(display %u, code 0x%X, in %d, out %d) from process %u", displayIndex, code, inputSize,
            outputSize, CurrentPid());
        // ExtEscape's callers are user processes, whatever thread serves them.
        kern::PreviousModeScope userCaller(kern::UserMode);
        // A null caller pointer is passed on as null even when its size is not zero; the size
        // still reaches the driver unchanged.
        int result = static_cast<int>(drvEscape(&so, static_cast<uint32_t>(code), static_cast<uint32_t>(inputSize),
                                                input ? in : nullptr, static_cast<uint32_t>(outputSize),
                                                output ? out : nullptr));
        // The whole output buffer is copied back whatever the driver returned, so the result code
        // doesn't decide what the caller sees.
        if (outputSize && output) std::memcpy(output, out, outputSize);
        lowmem::Free(in);
        lowmem::Free(out);
        Log("DrvEscape(display %u, code 0x%X) = %d", displayIndex, code, result);
        // A window the escape began to track hears its region now, once the
        // driver has returned.
        detail::RefreshWindowObjectsOf(static_cast<int>(displayIndex));
        return result;
    }
};
// One object serves every display. It holds no state of its own and finds the display by index on
// each call, so a mode change needs no reinstallation.
DisplayEscape& Escapes() {
    static DisplayEscape* e = new DisplayEscape();
    return *e;
}

// Widens byte by byte and cuts to capacity - 1 characters, so the terminator fits. Capacity must
// be at least 1, as 0 would wrap. The name for index 0 has 12 characters, which puts the
// terminator at to[12].
void copyName(char16_t* to, size_t capacity, const std::string& from) {
    size_t n = std::min(from.size(), capacity - 1);
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<char16_t>(from[i]);
    to[n] = 0;
}

}  // namespace

namespace platform::engine {

namespace detail {
// The index wraps instead of failing: kMaxDisplays yields the lock of display 0.
std::recursive_mutex& DeviceLock(uint32_t index) { return S().locks[index % kMaxDisplays]; }
}  // namespace detail

// A driver already loaded is unloaded first, so a failed load leaves no driver at all, not the
// earlier one. S() is filled in only after DrvEnableDriver succeeds.
bool LoadDriver(const char* module) {
    if (S().module) UnloadDriver();
    HMODULE m = LoadLibraryA(module);
    auto enable = m ? reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(m, "DrvEnableDriver")) : nullptr;
    if (!enable) {
        Log("load %s: no driver", module);
        if (m) FreeLibrary(m);
        return false;
    }
    DRVENABLEDATA data{};
    BOOL ok = enable(Settings().ddiVersion, Settings().enableDataBytes, &data);
    Log("DrvEnableDriver(0x%X, %u) = %d, version 0x%X, %u hooks", Settings().ddiVersion,
        Settings().enableDataBytes, ok, data.iDriverVersion, data.c);
    if (!ok) {
        FreeLibrary(m);
        return false;
    }
    S().module = m;
    S().data = data;
    S().table.clear();
    // A null table or a count above 256 leaves the table empty. The load still succeeds, but Hook
    // then finds nothing and no display can be enabled.
    if (data.pdrvfn && data.c <= 256) S().table.assign(data.pdrvfn, data.pdrvfn + data.c);
    return true;
}

// Displays go down last to first while the module and table are still present, because releasePdev
// calls hooks in them. Only then is the module freed and the engine's remaining records reset.
void UnloadDriver() {
    for (uint32_t i = kMaxDisplays; i-- > 0;)
        if (S().displays[i]) DisableDisplay(i);
    detail::ResetWindowObjects();
    if (S().module) FreeLibrary(S().module);
    S().module = 0;
    S().data = {};
    S().table.clear();
    detail::ResetSurfaces();
    detail::ResetDriverObjects();
}

bool DriverLoaded() { return S().module != 0; }

const DRVENABLEDATA& EnableData() { return S().data; }

// The first matching entry wins if the driver lists an index twice. With no driver loaded the
// table is empty, so the answer is null.
PFN Hook(uint32_t index) {
    for (const DRVFN& f : S().table)
        if (f.iFunc == index) return f.pfn;
    return nullptr;
}

DEVMODEW DevModeFor(uint32_t index) {
    DEVMODEW dm{};
    const auto& displays = Machine().displays;
    // An index beyond the configured displays gets a default DisplayConfig, which lets a machine
    // with none configured still try one display.
    DisplayConfig c = index < displays.size() ? displays[index] : DisplayConfig{};
    copyName(dm.dmDeviceName, 32, "\\\\.\\DISPLAY" + std::to_string(index + 1));
    dm.dmSpecVersion = 0x0401;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmFields = 0x00040000 | 0x00080000 | 0x00100000 | 0x00400000 | 0x00020000;
    dm.dmLogPixels = static_cast<uint16_t>(Settings().logPixels);
    dm.dmBitsPerPel = c.bitsPerPixel;
    // Only the extent counts, not the position: a rectangle from 1024 to 2304 gives a width of
    // 1280.
    dm.dmPelsWidth = static_cast<uint32_t>(c.rect.right - c.rect.left);
    dm.dmPelsHeight = static_cast<uint32_t>(c.rect.bottom - c.rect.top);
    dm.dmDisplayFrequency = c.frequency;
    return dm;
}

// Asks twice: a call without a buffer returns the bytes needed, the second fills the buffer. The
// display needn't be up, since the hook takes the miniport handle and not a PDEV.
std::vector<DEVMODEW> DriverModes(uint32_t index) {
    std::vector<DEVMODEW> modes;
    if (index >= kMaxDisplays || !S().module) return modes;
    auto getModes = hook<PFN_DrvGetModes>(INDEX_DrvGetModes);
    if (!getModes) return modes;
    std::lock_guard<std::recursive_mutex> g(S().locks[index]);
    HANDLE device = MiniportHandle(index);
    uint32_t bytes = getModes(device, 0, nullptr);
    modes.resize(bytes / sizeof(DEVMODEW));
    uint32_t written = modes.empty() ? 0 : getModes(device, uint32_t(modes.size() * sizeof(DEVMODEW)), modes.data());
    // Keeps only what was written: if the first call promised 10 modes and the second wrote 7, 7
    // remain.
    modes.resize(std::min<size_t>(modes.size(), written / sizeof(DEVMODEW)));
    Log("DrvGetModes(display %u) = %u modes", index, uint32_t(modes.size()));
    return modes;
}

namespace {

// The new PDEV of one mode: DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface.
// Null, with nothing left behind, at the first failure.
std::unique_ptr<DisplayState> makePdev(uint32_t index, const DEVMODEW& mode) {
    auto enablePdev = hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    auto completePdev = hook<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
    auto disablePdev = hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV);
    auto enableSurface = hook<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    // All four hooks are required before any is called. DrvDisablePDEV is among them so that a
    // PDEV whose surface fails can be undone.
    if (!enablePdev || !completePdev || !disablePdev || !enableSurface) return nullptr;

    auto d = std::make_unique<DisplayState>();
    d->index = index;
    d->hDriver = MiniportHandle(index);
    d->hdev = detail::NextHandle();
    d->devmode = mode;
    char16_t name[32];
    copyName(name, 32, "\\\\.\\DISPLAY" + std::to_string(index + 1));
    // The driver receives pointers into the heap-allocated DisplayState, whose address stays the
    // same when the unique_ptr later moves into the table.
    d->pdev = enablePdev(&d->devmode, nullptr, 0, nullptr, Settings().capsBytes, &d->gdiInfo,
                         Settings().devInfoBytes, &d->devInfo, d->hdev, name, d->hDriver);
    Log("DrvEnablePDEV(display %u) = 0x%X", index, PtrToUlong32(d->pdev));
    if (!d->pdev) return nullptr;
    detail::RememberPdev(d->hdev, d->pdev);
    completePdev(d->pdev, d->hdev);
    Log("DrvCompletePDEV(display %u)", index);
    d->surface = enableSurface(d->pdev);
    Log("DrvEnableSurface(display %u) = 0x%X", index, d->surface);
    // Without a surface there is only the PDEV to undo, so DrvDisableSurface is not called.
    if (!d->surface) {
        disablePdev(d->pdev);
        Log("DrvDisablePDEV(display %u)", index);
        return nullptr;
    }
    return d;
}

// Undoes makePdev in reverse: fonts while the PDEV still exists, then the surface, then the PDEV
// itself.
void releasePdev(const DisplayState& d) {
    detail::DropFonts(d.pdev);
    if (auto disableSurface = hook<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) {
        disableSurface(d.pdev);
        Log("DrvDisableSurface(display %u)", d.index);
    }
    if (auto disablePdev = hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) {
        disablePdev(d.pdev);
        Log("DrvDisablePDEV(display %u)", d.index);
    }
}

}  // namespace

bool EnableDisplay(uint32_t index) {
    if (index >= kMaxDisplays || !S().module) return false;
    std::lock_guard<std::recursive_mutex> g(S().locks[index]);
    if (S().displays[index]) return true;
    std::unique_ptr<DisplayState> d = makePdev(index, DevModeFor(index));
    if (!d) return false;
    // Stored before the escape service is installed, so the first escape already finds its
    // display.
    S().displays[index] = std::move(d);
    SetEscapeService(index, &Escapes());
    return true;
}

void DisableDisplay(uint32_t index) {
    if (index >= kMaxDisplays) return;
    // Removed before taking the lock, so no new escapes are routed here; one already running
    // finishes before the lock is granted.
    SetEscapeService(index, nullptr);
    std::lock_guard<std::recursive_mutex> g(S().locks[index]);
    if (S().displays[index]) detail::DropWindowObjects(S().displays[index]->hdev);
    detail::DropPointer(index);
    // Moved out of the table first, so Display returns null while the disabling hooks run.
    std::unique_ptr<DisplayState> d = std::move(S().displays[index]);
    if (d) releasePdev(*d);
}

bool ChangeMode(uint32_t index, const DEVMODEW& mode, bool assertOff) {
    if (index >= kMaxDisplays || !S().module) return false;
    {
        // Held for this inner block only, so the broadcast below runs without it.
        std::lock_guard<std::recursive_mutex> g(S().locks[index]);
        auto resetPdev = hook<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
        auto assertMode = hook<PFN_DrvAssertMode>(INDEX_DrvAssertMode);
        if (!S().displays[index] || !resetPdev || (assertOff && !assertMode)) return false;
        void* old = S().displays[index]->pdev;
        // The old PDEV lets the hardware go before the new one takes it; a
        // failure gives it back.
        if (assertOff) {
            const int32_t off = assertMode(old, FALSE);
            Log("DrvAssertMode(display %u, FALSE) = %d", index, off);
            if (!off) return false;
        }
        std::unique_ptr<DisplayState> d = makePdev(index, mode);
        // The old PDEV is still whole here, which is what makes a return to it possible if the new
        // one can't be made or the driver refuses the reset.
        int32_t ok = d ? resetPdev(old, d->pdev) : FALSE;
        if (d) Log("DrvResetPDEV(display %u) = %d", index, ok);
        if (!ok) {
            if (d) releasePdev(*d);
            if (assertOff) {
                const int32_t back = assertMode(old, TRUE);
                Log("DrvAssertMode(display %u, TRUE) = %d", index, back);
            }
            return false;
        }
        // After the swap the table holds the new display and d the old one, so the clean-up below
        // acts on the old.
        std::swap(S().displays[index], d);
        // The old PDEV's window objects go with it; clients track their windows again.
        detail::DropWindowObjects(d->hdev);
        releasePdev(*d);
    }
    // Windows hear of the new mode once the display is in it; their handlers
    // may call the display driver.
    user::BroadcastDisplayChange(mode.dmBitsPerPel, mode.dmPelsWidth, mode.dmPelsHeight);
    return true;
}

// The pointer is borrowed and taken without the lock. It holds until the display is disabled or
// changes mode.
const DisplayState* Display(uint32_t index) {
    return index < kMaxDisplays ? S().displays[index].get() : nullptr;
}

std::string BringUpSummary(bool* ok) {
    std::ostringstream o;
    bool good = true;
    if (!vport::Loaded()) {
        bool portOk = false;
        o << vport::BringUpSummary(&portOk);
        good = portOk;
    }
    o << "display driver:\n";
    if (!LoadDriver("hlxq")) {
        o << "  hlxq: not loaded (DrvEnableDriver refused or missing)\n";
        if (ok) *ok = false;
        return o.str();
    }
    o << "  DrvEnableDriver(0x" << std::hex << Settings().ddiVersion << ") -> version 0x"
      << EnableData().iDriverVersion << std::dec << ", " << EnableData().c << " hooks\n";
    size_t count = Machine().displays.empty() ? 1 : Machine().displays.size();
    for (uint32_t i = 0; i < count; ++i) {
        bool up = EnableDisplay(i);
        // One failed display makes the overall result false, but the rest are still tried.
        good &= up;
        o << "  display " << i + 1 << ": ";
        if (!up) {
            o << "failed\n";
            continue;
        }
        const DisplayState* d = Display(i);
        // Width and height come from the requested mode, depth and refresh rate from what the
        // driver reported.
        o << d->devmode.dmPelsWidth << " x " << d->devmode.dmPelsHeight << " at " << d->gdiInfo.cBitsPixel
          << " bpp, " << d->gdiInfo.ulVRefresh << " Hz; size " << d->gdiInfo.ulHorzSize << " x "
          << d->gdiInfo.ulVertSize << " mm; surface 0x" << std::hex << d->surface;
        SurfaceInfo s;
        if (QuerySurface(d->surface, &s)) o << ", hooks 0x" << s.hooks;
        o << ", graphics caps 0x" << d->devInfo.flGraphicsCaps << "/0x" << d->devInfo.flGraphicsCaps2 << std::dec
          << "\n";
    }
    size_t ioctls = IoctlLog().size();
    o << "  " << ioctls << " miniport requests through the engine\n";
    if (ok) *ok = good;
    return o.str();
}

}  // namespace platform::engine
