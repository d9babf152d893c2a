// Adapter queries through the private escape, and the OpenGL command escapes.
#include "opengl/shell/adapter.h"

#include <algorithm>
#include <cstring>

#include "include/display_services.h"
#include "opengl/shell/kernel_service.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/options.h"
#include "platform/core/win32.h"

// Asks the display driver about the board and its displays, and issues the OpenGL command escapes.
// Display-service requests go through icdSendPrivateEscape, where 0 means success, while OpenGL
// commands go through ExtEscape, where 0 means failure, so the two kinds of result are tested in
// opposite ways. Many queries turn the caller's DC into a device DC and delete it again before
// returning. The adapter query joins several driver replies with the device tables and the
// registry overrides into one description. The word below keeps the last fast-swap state the
// driver returned.
int32_t icdFastSwapStateWord = 0;

// Position carries the meaning: a nonzero value under entry i forces generation i + 2, and the
// lower entry wins when several are set.
const char* const kGenerationOverrideNames[3] = {"Gq7Rk2TwMn", "Hx4Lp9VcZa", "Jb8Ns3YeQd"};

namespace {

// Supported devices (plain PCI device ids serve as the encoded identity).
struct DeviceRow {
    uint32_t identity;
    int32_t generation;
};
// No row has generation 4, so that generation can be reached only through a registry override.
constexpr DeviceRow kSupportedDevices[] = {
    {0x4C40, 1}, {0x4C41, 1}, {0x4C44, 1}, {0x4C45, 1}, {0x4C50, 1}, {0x4C51, 1},
    {0x4B51, 2}, {0x4B52, 2}, {0x4B61, 2}, {0x4B62, 2},
    {0x6A21, 3}, {0x6A31, 3}, {0x6B21, 3}, {0x6B31, 3}, {0x7D11, 3},
};

// Boards with one display controller, and boards whose waits sleep between polls.
constexpr uint32_t kSingleControllerBoards[] = {0x4C40, 0x4C44, 0x4B51};
constexpr uint32_t kSleepingBoards[] = {0x4C40, 0x4C41, 0x4C44, 0x4C45};

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t identity) {
    return std::find(std::begin(list), std::end(list), identity) != std::end(list);
}

// Plain display-service request: {16, function, index, 0} + payload; reply
// cleared with its size in word 0.
bool displayQuery(HDC dc, uint32_t function, uint32_t index, void* reply, uint32_t replyBytes) {
    std::memset(reply, 0, replyBytes);
    // The size goes in after the clearing and by memcpy, because the type of reply is unknown
    // here; replyBytes must therefore be at least 4.
    std::memcpy(reply, &replyBytes, 4);
    return icdSendPrivateEscape(dc, function, nullptr, 0, reply, replyBytes, 16, index) == 0;
}

// The caller fills in the operation and its operands; this adds the command code and sends one
// buffer as both input and output, so the driver's answer, such as a handle, is read back from the
// same request.
bool lockCommand(LockRegistrationRequest* request) {
    HDC dc = icdOpenFirstDisplayDC();
    if (!dc) return false;
    request->header.command = kGlCmdLockRegistration;
    int r = ExtEscape(dc, kEscOpenGLCommand, sizeof(*request), reinterpret_cast<LPCSTR>(request),
                      sizeof(*request), reinterpret_cast<LPSTR>(request));
    DeleteDC(dc);
    return r != 0;
}

// Whether the desktop is shown whole by one display controller.
int32_t singleDisplayOf(HDC deviceDC) {
    ControllerDisplayInfoReply c[2];
    // Both controllers must answer; if either query fails the result is 0, the same as for a
    // desktop that is not shown whole.
    for (uint32_t i = 0; i < 2; ++i)
        if (!displayQuery(deviceDC, kDlControllerDisplayInfo, i, &c[i], sizeof(c[i]))) return 0;
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    int32_t single = 1;
    // A controller 0 that covers exactly half the desktop means the desktop is split. With a
    // 3200x1200 desktop and a 1600x1200 controller, 1600 equals 3200 / 2 and the result is 0; with
    // a 1600x1200 desktop neither half (800, 600) matches.
    if (c[0].width == mode.dmPelsWidth / 2 || c[0].height == mode.dmPelsHeight / 2) single = 0;
    if (c[0].state != 0 && c[1].state != 0) single = 0;
    return single;
}

}  // namespace

int32_t icdGenerationOfIdentity(uint32_t identity) {
    for (const DeviceRow& row : kSupportedDevices)
        if (row.identity == identity) return row.generation;
    return 0;
}

// The registry overrides come before the table and ignore the identity: 0x4C40 normally gives 1,
// but gives 3 when the second override is nonzero and the first is 0. Without a display DC the
// overrides are skipped.
int32_t icdDetectChipFamily(uint32_t identity) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (dc) {
        char path[300];
        // The 9 bytes held back are the 8 characters of \Private and the terminator that strcat
        // appends.
        icdOpenGLKeyPath(dc, path, sizeof(path) - 9);
        std::strcat(path, "\\Private");
        int32_t forced[3];
        for (int i = 0; i < 3; ++i) forced[i] = icdReadOption(path, kGenerationOverrideNames[i]);
        DeleteDC(dc);
        if (forced[0]) return 2;
        if (forced[1]) return 3;
        if (forced[2]) return 4;
    }
    return icdGenerationOfIdentity(identity);
}

uint32_t icdChipFamilyCode(uint32_t identity) {
    // Entry 0 is a filler that lets the generation serve directly as the index. Identity 0x4B51
    // without an override is generation 2 and gives 8.
    static constexpr uint32_t kCodes[] = {0, 5, 8, 44, 50};
    int32_t g = icdDetectChipFamily(identity);
    return (g >= 1 && g <= 4) ? kCodes[g] : 0;
}

// The display, board and capability replies and the kernel-service handshake must all succeed.
// Some fields are written before that is decided, so the description may be used only when the
// result is true.
bool icdQueryAdapterInfo(HDC dc, AdapterDescription* d) {
    HDC deviceDC = 0;
    if (!d || !icdCreateDCForDC(dc, &deviceDC)) return false;

    // The display driver takes only the 96-byte form; the longer one is offered first.
    uint32_t display[kDisplayDescriptionLongBytes / 4] = {};
    display[0] = kDisplayDescriptionLongBytes;
    // Word 24 starts at byte 96, just past the short form, and carries the long size as well.
    display[24] = kDisplayDescriptionLongBytes;
    int r = icdSendPrivateEscape(deviceDC, kDsDisplayDescription, nullptr, 0, display, sizeof(display));
    // Only a bad-size reply leads to the short form; another error is final. The whole buffer is
    // cleared first because displayQuery clears just its first 96 bytes, which would leave the
    // size in word 24.
    if (r == static_cast<int>(kDsReplyBadSize)) {
        std::memset(display, 0, sizeof(display));
        r = displayQuery(deviceDC, kDsDisplayDescription, 0, display, 96) ? 0 : 1;
    }
    bool ok = r == 0;

    BoardDescriptionReply board{};
    CapabilityDescriptionReply capability{};
    ok = ok && displayQuery(deviceDC, kDsBoardDescription, 0, &board, sizeof(board));
    ok = ok && displayQuery(deviceDC, kDsCapabilityDescription, 0, &capability, sizeof(capability));
    if (ok) {
        d->singleDisplay = singleDisplayOf(deviceDC);
        DeviceInformationReply info{};
        // This reply is optional: without it both board values are 0 and the query still succeeds.
        bool haveInfo = displayQuery(deviceDC, kDlDeviceInformation, 0, &info, sizeof(info));
        d->boardValueA = haveInfo ? info.boardValueA : 0;
        d->boardValueB = haveInfo ? info.boardValueB : 0;
    }

    d->serviceCapable = 0;
    KernelServiceProcs table{};
    table.size = kKernelServiceProcsSize;
    // A failed handshake fails the whole query, whereas a missing second-queue capability merely
    // leaves serviceCapable at 0.
    bool handshake = icdInitKernelServiceProcs(deviceDC, &table, kQsInterfaceVersion) == 0;
    if (handshake) {
        QsCaps caps{};
        caps.size = sizeof(caps);
        if (table.getCaps(deviceDC, &caps) == 0 && (caps.flags & kCapSecondQueue)) d->serviceCapable = 1;
        // The table is released after any successful handshake, even when getCaps failed, and
        // while the device DC still exists.
        table.release(deviceDC);
    }
    if (!ok || !handshake) {
        DeleteDC(deviceDC);
        return false;
    }

    auto* dd = reinterpret_cast<const DisplayDescriptionReply*>(display);
    d->frameBufferBase = dd->frameBufferBase;
    d->primaryInfo = dd->primaryInfo;
    d->screenWidth = dd->screenWidth;
    d->screenHeight = dd->screenHeight;
    d->bytesPerPixel = dd->bytesPerPixel;
    // The memory type counts only when bit 0 of the board flags is set.
    d->ddrMemory = (board.flags & 1) && board.memoryType == 256;
    bool capsValid = capability.flags & 1;
    // Each flag is one bit of miniportCaps: a value of 5 (binary 101) gives A = 0, B = 1 and C =
    // 1. Without the valid bit all three are 0.
    d->extraCapA = capsValid ? (capability.miniportCaps >> 1) & 1 : 0;
    d->extraCapB = capsValid ? capability.miniportCaps & 1 : 0;
    d->extraCapC = capsValid ? (capability.miniportCaps >> 2) & 1 : 0;
    d->deviceIdentity = board.pciIds & 0xFFFF;
    d->boardValue = board.boardValue;
    d->videoMemorySize = board.videoMemorySize;
    d->generation = icdDetectChipFamily(d->deviceIdentity);
    // This flag and the next depend on the identity alone, so a forced generation does not change
    // them. A board in neither list has a second controller and does not sleep.
    d->hasSecondController = !listed(kSingleControllerBoards, d->deviceIdentity);
    d->sleepFlag = listed(kSleepingBoards, d->deviceIdentity);
    DeleteDC(deviceDC);
    return true;
}

bool icdQueryControllerDisplays(HDC dc, uint32_t* mask) {
    HDC deviceDC = 0;
    if (!icdCreateDCForDC(dc, &deviceDC)) return false;
    ControllerDisplaysReply reply{};
    bool ok = displayQuery(deviceDC, kDlControllerDisplays, 0, &reply, sizeof(reply));
    // The mask is written only on success, and a null mask turns the call into a plain probe.
    if (ok && mask) *mask = reply.displayMask;
    DeleteDC(deviceDC);
    return ok;
}

int32_t icdQueryDisplayConfigSerial() {
    int32_t value = 0;
    ControllerDisplaysReply reply{};
    if (HDC dc = CreateDCA(nullptr, "\\\\.\\display1", nullptr, nullptr)) {
        if (displayQuery(dc, kDlControllerDisplays, 0, &reply, sizeof(reply))) value = reply.displayMask;
        DeleteDC(dc);
        // A first display that reports mask 3 by itself yields 1 and the second is not asked.
        // Separate masks are combined instead: 1 from the first and 2 from the second yield 3.
        if (value == 3) return 1;
    }
    HDC dc = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
    if (!dc) return value;
    if (displayQuery(dc, kDlControllerDisplays, 0, &reply, sizeof(reply))) value |= reply.displayMask;
    DeleteDC(dc);
    return value;
}

bool icdQueryTiledScanout(HDC dc, bool* macro, bool* micro) {
    *macro = *micro = false;
    HDC deviceDC = 0;
    if (!icdCreateDCForDC(dc, &deviceDC)) return false;
    DisplayDescriptionReply reply{};
    bool ok = displayQuery(deviceDC, kDsDisplayDescription, 0, &reply, sizeof(reply));
    DeleteDC(deviceDC);
    if (!ok) return false;
    *macro = reply.scanoutFlags & kScanoutMacroTiled;
    *micro = reply.scanoutFlags & kScanoutMicroTiled;
    // False covers both a failed query and a scan-out with neither tiling; the outputs were
    // cleared at the start, so they are readable in either case.
    return *macro || *micro;
}

bool icdSetScanoutTiling(HDC dc, uint32_t value) {
    HDC deviceDC = 0;
    if (!icdCreateDCForDC(dc, &deviceDC)) return false;
    ScanoutTilingRecord record{sizeof(ScanoutTilingRecord), value};
    int r = icdSendPrivateEscape(deviceDC, kDsScanoutTiling, &record, sizeof(record), nullptr, 0);
    DeleteDC(deviceDC);
    // Leaving flip scan-out can fail too; the caller must know either way.
    return r == 0;
}

bool icdEscReadDisplayValue(HDC dc, bool firstTable, uint32_t index, uint32_t* value) {
    HDC deviceDC = 0;
    if (!icdCreateDCForDC(dc, &deviceDC)) return false;
    // The three words are the record's size of 12 bytes, the index and a slot for the value. The
    // same record receives the reply.
    DisplayValueRecord record{12, index, 0};
    int r = icdSendPrivateEscape(deviceDC, firstTable ? kDsReadValueA : kDsReadValueB, &record, sizeof(record),
                                 &record, sizeof(record));
    DeleteDC(deviceDC);
    if (r != 0) return false;
    if (value) *value = record.value;
    return true;
}

bool icdEscGetOverlaySurfaces(HDC dc, void* record0, void* record1, void* record2) {
    dsvc::OverlaySurfacesReply reply{};
    int r = icdSendPrivateEscape(dc, kDsOverlaySurfaces, nullptr, 0, &reply, sizeof(reply));
    void* records[3] = {record0, record1, record2};
    // Blocks are copied before the result is tested, so the records are overwritten even on
    // failure. A null record is skipped.
    for (int i = 0; i < 3; ++i)
        if (records[i]) std::memcpy(records[i], &reply.blocks[i], sizeof(reply.blocks[i]));
    return r == 0;
}

bool icdEscReleaseOverlaySurfaces(HDC dc) {
    return icdSendPrivateEscape(dc, kDsReleaseOverlay, nullptr, 0, nullptr, 0) == 0;
}

bool icdEscSetOverlayWindow(HDC dc, const uint32_t* record8) {
    if (!record8) return false;
    uint32_t payload[8];
    // The caller's word 0 is replaced by the payload size, 8 words of 4 bytes, and only the other
    // 7 words (28 bytes) are copied.
    payload[0] = 32;
    std::memcpy(payload + 1, record8 + 1, 28);
    return icdSendPrivateEscape(dc, kDsOverlayWindow, payload, sizeof(payload), nullptr, 0) == 0;
}

bool icdEscMapLockWord(uint32_t lockAddress, uint32_t* handle) {
    LockRegistrationRequest r{};
    r.operation = kLockOpMapRecord;
    r.lockAddress = lockAddress;
    if (!lockCommand(&r)) return false;
    *handle = r.handle;
    return true;
}

bool icdEscUnmapLockWord(uint32_t handle) {
    LockRegistrationRequest r{};
    r.operation = kLockOpUnmapRecord;
    // This is the handle that icdEscMapLockWord returned.
    r.handle = handle;
    return lockCommand(&r);
}

bool icdEscGetThreadLockId(HANDLE lockEvent, uint32_t* ownerId) {
    // The driver returns the owner id in the handle field, and icdEscReleaseThreadLockId hands it
    // back through the same field.
    LockRegistrationRequest r{};
    r.operation = kLockOpThreadId;
    r.lockEvent = lockEvent;
    if (!lockCommand(&r)) return false;
    *ownerId = r.handle;
    return true;
}

bool icdEscReleaseThreadLockId(uint32_t ownerId) {
    LockRegistrationRequest r{};
    r.operation = kLockOpReleaseThreadId;
    r.handle = ownerId;
    return lockCommand(&r);
}

int32_t icdEscFastSwapState(uint32_t operation, uint32_t value, uint32_t first, uint32_t second) {
    HDC dc = icdOpenFirstDisplayDC();
    if (!dc) return 0;
    FastSwapRequest r{};
    r.header.command = kGlCmdFastSwap;
    r.operation = operation;
    r.firstArgument = first;
    r.value = value;
    r.secondArgument = second;
    int result = ExtEscape(dc, kEscOpenGLCommand, sizeof(r), reinterpret_cast<LPCSTR>(&r), sizeof(r),
                           reinterpret_cast<LPSTR>(&r));
    DeleteDC(dc);
    // On failure the stored state keeps its old value, so a return of 0 can mean either a failure
    // or a reported state of 0.
    if (result == 0) return 0;
    icdFastSwapStateWord = static_cast<int32_t>(r.state);
    return icdFastSwapStateWord;
}

bool icdEscDesktopFormatClass(HDC dc, uint32_t* formatClass) {
    DesktopFormatRequest r{};
    r.header.command = kGlCmdDesktopFormat;
    if (ExtEscape(dc, kEscOpenGLCommand, sizeof(r), reinterpret_cast<LPCSTR>(&r), sizeof(r),
                  reinterpret_cast<LPSTR>(&r)) == 0)
        return false;
    *formatClass = r.formatClass;
    return true;
}

int icdEscapePixelTransfer(HDC dc, const uint32_t* record9) {
    PixelTransferRequest r{};
    r.header.command = kGlCmdPixelTransfer;
    r.x = record9[0];
    r.y = record9[1];
    r.width = record9[2];
    r.height = record9[3];
    // The mask keeps bits 0-1 and 8-13 and drops the rest: 0xFFFF becomes 0x3F03.
    r.layout = record9[4] & 0x3F03;
    r.destination = record9[5];
    r.destinationPitch = record9[6];
    r.control = record9[7];
    r.pitchOffset = record9[8];
    // No reply buffer is passed, and the raw ExtEscape result goes back to the caller instead of a
    // bool.
    return ExtEscape(dc, kEscOpenGLCommand, sizeof(r), reinterpret_cast<LPCSTR>(&r), 0, nullptr);
}

bool icdEscSetLayerPalette(HDC dc, uint32_t window, uint32_t layerPlane, uint32_t count, uint32_t realize,
                           const uint32_t* entries) {
    // Null entries are accepted only with a count of 0. The limit bounds the copy below to 1024
    // bytes; the request is sent at full size, with unused entries left zero.
    if (count > 256 || (count && !entries)) return false;
    LayerPaletteRequest r{};
    r.header.command = kGlCmdLayerPalette;
    r.window = window;
    r.layerPlane = layerPlane;
    r.entryCount = count;
    r.realize = realize;
    if (count) std::memcpy(r.entries, entries, 4 * count);
    return ExtEscape(dc, kEscOpenGLCommand, sizeof(r), reinterpret_cast<LPCSTR>(&r), 0, nullptr) != 0;
}
