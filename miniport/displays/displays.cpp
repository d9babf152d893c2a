// The TV object: its operation table over interim bodies until the object
// is built: connection follows the board's output sense, modes are limited
// by size only. The analog object is in crt.cpp, the digital one in
// dfp.cpp, the panel in lcd.cpp.
#include <cstring>
#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/shared.h"

namespace hlxqm {

namespace {

constexpr uint32_t kTvObjectVersion = 1;
// The board's output sense: bits 0-6 the fitted outputs by display type,
// bits 8-14 the outputs with a load attached.
constexpr uint32_t kOutputSenseRegister = 0x3FF0 / 4;
constexpr uint32_t kAttachedShift = 8;

struct DisplayKind {
    uint32_t type;
    const char* name;
    uint32_t ddcPort;
    uint32_t maxWidth, maxHeight;
};
constexpr DisplayKind kKinds[] = {
    {dtype::kTv, "TV", 0, 1024, 768},
};
const DisplayKind& kindOf(uint32_t type) {
    for (const DisplayKind& k : kKinds)
        if (k.type == type) return k;
    return kKinds[0];
}

// ---- registers ----

uint32_t readRegister(const DisplayContext* c, uint32_t index) {
    if (c->registers == nullptr) return 0;
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(c->registers + index));
}
uint32_t outputSense(const DisplayContext* c) { return readRegister(c, kOutputSenseRegister); }

uint32_t detectDisplay(DisplayContext* c) {
    return (outputSense(c) >> kAttachedShift & c->displayType) ? 1 : 0;
}
uint32_t isModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    const DisplayKind& k = kindOf(c->displayType);
    return mode && mode->width <= k.maxWidth && mode->height <= k.maxHeight;
}
uint32_t neutralCall(DisplayContext*) { return 0; }
uint32_t disableOutput(DisplayContext* c, uint32_t) {
    c->powerState = 4;
    return 1;
}
uint32_t enableOutput(DisplayContext* c, uint32_t) {
    c->powerState = 1;
    return 1;
}
uint32_t setDisplayMode(DisplayContext* c, const VslModeRecord* mode, uint32_t controller, VslTimingCallback, void*) {
    if (mode == nullptr) return 0;
    c->mode = *mode;
    c->controller = controller;
    return 1;
}
// ---- common set-up ----

bool typeFitted(DisplayContext* c, uint32_t type) {
    uint32_t any = 0;
    // "EnableAllDevices" (any 4-byte value) enables what the board does not list.
    if (ReadDword(c->handle, "EnableAllDevices", &any)) return true;
    return (outputSense(c) & type) != 0;
}

void baseContext(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, uint32_t type) {
    c->handle = handle;
    c->registers = a->registers;
    c->rom = a->rom;
    c->romLength = a->romLength;
    c->chipFamily = a->chipFamily;
    c->revision = a->revision;
    c->displayType = type;
    c->controller = 0;
    c->ddcPort = kindOf(type).ddcPort;
    c->testEnvironment = ReadDwordOption(handle, "VSLTestEnvr");
    c->biosControl = ReadBiosControlOption(handle);
    c->powerState = 1;
}

void baseTable(DisplayContext* c, VslDisplayObject* o, uint32_t version) {
    o->Version = version;
    o->DisplayType = c->displayType;
    o->DisplayObjectName = kindOf(c->displayType).name;
    o->QueryReady = &neutralCall;
    o->DetectDisplay = &detectDisplay;
    o->IsModeSupported = &isModeSupported;
    o->DisableOutput = &disableOutput;
    o->EnableOutput = &enableOutput;
    o->SetDisplayMode = &setDisplayMode;
}

}  // namespace

uint32_t TvEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    if (o == nullptr || c == nullptr || a == nullptr || o->Size != kDisplayObjectStamp) return 0;
    baseContext(handle, c, a, dtype::kTv);
    if (!typeFitted(c, dtype::kTv)) return 0;
    baseTable(c, o, kTvObjectVersion);
    o->EnableDisplayObject = &TvEnable;
    return 1;
}

}  // namespace hlxqm
