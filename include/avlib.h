// Records AVLib shares with the outside multimedia drivers and with the
// miniport's private request. Records that carry routine pointers or
// addresses are native 64-bit records in their documented field order; the
// size words the library checks are stamps the caller writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

namespace avlib {

// NTSTATUS values AVLib answers outside drivers with.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusUnsuccessful = 0xC0000001u;
constexpr uint32_t kStatusInvalidParameter = 0xC000000Du;
constexpr uint32_t kStatusNotSupported = 0xC00000BBu;
constexpr uint32_t kStatusNoContext = 0xC00000C2u;
constexpr uint32_t kStatusInvalidHandle = 0xC0000008u;
constexpr uint32_t kStatusDeviceBusy = 0xC0000136u;

// Interrupt registration statuses (the status word of both request forms).
constexpr uint32_t kIrqDone = 0;
constexpr uint32_t kIrqBadRequest = 1;     // bad operation, bad size or handle not found
constexpr uint32_t kIrqNoHardwareBit = 3;
constexpr uint32_t kIrqNoRoom = 4;
constexpr uint32_t kIrqMissingCallback = 5;
constexpr uint32_t kIrqBadSource = 6;
constexpr uint32_t kIrqBadTypeModeLevel = 7;
constexpr uint32_t kIrqSwitchedOff = 8;

constexpr uint32_t kIrqRegister = 1, kIrqUnregister = 2, kIrqReadGroup0 = 3, kIrqReadGroup1 = 4;
constexpr uint32_t kIrqRegistrationSize = 48;

// I2C and GPIO statuses and commands.
constexpr uint32_t kBusDone = 0, kBusBusy = 1, kBusError = 2, kBusNoAsync = 4;
constexpr uint32_t kI2cNone = 0, kI2cRead = 1, kI2cWrite = 2, kI2cStatus = 4, kI2cReset = 8;
constexpr uint32_t kI2cFlagStart = 0x1, kI2cFlagStop = 0x2, kI2cFlagAck = 0x10;
constexpr uint32_t kGpioOpen = 1, kGpioOpenPins = 2, kGpioClosePins = 4, kGpioRead = 8, kGpioWrite = 16;

// One byte over the multimedia I2C bus.
struct I2CControl {
    uint32_t command;
    uint32_t cookie;
    uint32_t data;
    uint32_t flags;
    uint32_t status;
    uint32_t clockRate;
};
static_assert(sizeof(I2CControl) == 24);
static_assert(offsetof(I2CControl, clockRate) == 20);

struct GPIOControl;
using GPIOCompletion = void (*)(void* deviceObject, GPIOControl* control);

// A GPIO request. The words up to the pin count keep their wire offsets; the
// pointers that follow are native.
struct GPIOControl {
    uint32_t command;
    uint32_t flags;  // width of one pin value: 1, 2 or 4 bytes
    uint32_t cookie;
    uint32_t status;
    uint32_t byteCount;
    uint32_t bufferSize;
    uint32_t pinCount;
    uint8_t* pins;    // the requested pins as a bit mask in the first byte
    uint8_t* buffer;
    GPIOCompletion asyncCompletion;
    uint8_t privateInterfaceType[16];
    void* privateInterfaceRoutine;
};
static_assert(offsetof(GPIOControl, pinCount) == 24);
static_assert(offsetof(GPIOControl, pins) == 32);

// IOCTL 0x23212C's buffer: a wire record with 32-bit pointer words (the
// caller's memory lies below 4 GiB).
struct PrivateRequestBlock {
    uint32_t command;
    uint32_t inputSize;
    uint32_t input;
    uint32_t outputSize;
    uint32_t output;
};
static_assert(sizeof(PrivateRequestBlock) == 20);
static_assert(offsetof(PrivateRequestBlock, output) == 16);

// ---- Interfaces by GUID ----

// The published interfaces the video port's query reaches.
constexpr GUID kI2cInterfaceGuid = {0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
constexpr GUID kGpioInterfaceGuid = {0x02295E87, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
constexpr GUID kDxapiInterfaceGuid = {0x8A79BEF0, 0xB915, 0x11D0, {0x91, 0x44, 0x08, 0x00, 0x36, 0xD2, 0xEF, 0x02}};

// The private GUIDs differ only in their last byte: 0x01-0x0B the
// interfaces, 0x0C the private-interface type the GPIO open hands out.
constexpr GUID PrivateGuid(uint8_t last) {
    return GUID{0x5C0E7A10, 0x2B61, 0x4D3F, {0x8E, 0x21, 0x7A, 0x4C, 0x90, 0xB1, 0xD0, last}};
}
constexpr uint8_t kPrivRoot = 0x01, kPrivBiosTables = 0x02, kPrivVipTransport = 0x03, kPrivTableRevisions = 0x04,
                  kPrivTransferLineLimit = 0x05, kPrivReservedPair = 0x06, kPrivCaptureStreams = 0x07,
                  kPrivNotOffered = 0x08, kPrivFieldMode = 0x09, kPrivVipAccess = 0x0A,
                  kPrivInterruptRegistration = 0x0B, kPrivInterfaceType = 0x0C;

// The version D003 asks for.
constexpr uint16_t kVipTransportVersion = 0x101;

// The video port's interface query.
struct QueryInterfaceRecord {
    const GUID* interfaceType;
    uint16_t size;
    uint16_t version;
    void* interface;
    void* interfaceSpecificData;
};

// I2C and GPIO control records (defined with the I2C and GPIO engine).
struct I2CControl;
struct GPIOControl;

using I2cOpenFn = uint32_t (*)(void* deviceObject, uint32_t open, I2CControl* control);
using I2cAccessFn = uint32_t (*)(void* deviceObject, I2CControl* control);
using GpioOpenFn = uint32_t (*)(void* deviceObject, uint32_t ignored, GPIOControl* control);
using GpioAccessFn = uint32_t (*)(void* deviceObject, GPIOControl* control);
using InterfaceReferenceFn = void (*)(void* context);

// The published I2C and GPIO interfaces; size 24 and version 1 are the
// stamps the caller writes.
constexpr uint16_t kI2cGpioInterfaceSize = 24, kI2cGpioInterfaceVersion = 1;
struct I2cInterface {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;
    InterfaceReferenceFn dereference;
    I2cOpenFn open;
    I2cAccessFn access;
};
struct GpioInterface {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;
    InterfaceReferenceFn dereference;
    GpioOpenFn open;
    GpioAccessFn access;
};

// The DirectX kernel video transport: size 68 and version 1, the context is
// the miniport's device extension, then 13 operations in slot order.
constexpr uint16_t kDxapiInterfaceSize = 68, kDxapiInterfaceVersion = 1;
constexpr uint32_t kDxapiOperationCount = 13;
constexpr uint32_t kDxFailure = 0x80004005u;
using DxapiOperationFn = uint32_t (*)(void* hwDeviceExtension, void* input, void* output);
struct DxapiInterface {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;
    InterfaceReferenceFn dereference;
    DxapiOperationFn operations[kDxapiOperationCount];
};

// The private door's record: the caller's interface buffer (or, for the
// root interface, the root table the library writes back). Cleared whenever
// the query is not answered.
struct PrivateQueryRecord {
    void* buffer;
};

// Private interface buffers in their three forms; the size words (24, 12,
// 8) are stamps the caller writes. Operations are untyped here: each
// interface's table says which routine sits in which slot.
using PrivateOperationFn = void (*)();
constexpr uint16_t kPrivateForm24 = 24, kPrivateForm12 = 12, kPrivateForm8 = 8;
struct PrivateInterface24 {
    uint16_t size;
    uint16_t version;
    void* context;
    InterfaceReferenceFn reference;  // left as the caller set it
    InterfaceReferenceFn dereference;
    PrivateOperationFn operation1;
    PrivateOperationFn operation2;
};
struct PrivateInterface12 {
    uint16_t size;
    uint16_t version;
    PrivateOperationFn operation1;
    PrivateOperationFn operation2;
};
struct PrivateInterface8 {
    uint16_t size;
    uint16_t version;
    PrivateOperationFn operation;
};

// The private-door entry and the root table's shape.
using QueryPrivateInterfaceFn = void (*)(void* deviceObject, const GUID* guid, PrivateQueryRecord* record);
using GetTableByDeviceFn = uint32_t (*)(void* deviceObject, uint8_t* buffer, uint32_t* size);
using RootNoOpFn = uint32_t (*)(void*, void*, void*);
struct RootTable {
    QueryPrivateInterfaceFn queryPrivateInterface;
    GetTableByDeviceFn getMultimediaTableByDevice;
    RootNoOpFn noOp;
};

// Routine shapes of the private interfaces' operations.
using GetTableFn = uint32_t (*)(void* context, uint8_t* buffer, uint32_t* size);
using ReadTableFn = uint32_t (*)(void* context, uint32_t which, uint8_t* buffer, uint32_t* size);
using GetTableRevisionFn = uint32_t (*)(void* context, uint32_t which, uint32_t* revision);
using SetDeviceWordFn = uint32_t (*)(void* deviceObject, uint32_t value);
using GetDeviceWordFn = uint32_t (*)(void* deviceObject, uint32_t* out);
using ReservedOpAFn = uint32_t (*)(void* context, uint32_t a, void* request, uint32_t b);
using ReservedOpBFn = uint32_t (*)(void* context, uint32_t a, uint32_t b, void* request);
using ContextRequestFn = uint32_t (*)(void* context, void* request);

// The table readers' selector.
constexpr uint32_t kTableMultimedia = 1, kTableHardware = 2;
// ---- VIP host bus ----
// Completion of a FIFO stream (reason 1 done, 2 stopped) and the
// notification routine of a transport handle.
typedef void (*AVLibVipRoutine)(uint32_t transferId, void* context, uint32_t reason, uint32_t bytes);

// Request of the VIP directory and transport (and of AVLibService).
struct AVLibVipRequest {
    uint32_t type;        // 1 find, 2 open, 10 close; 3 read, 4 write, 5/6 FIFO read/write stream, 7 notification, 8 stop, 9 status
    uint32_t identity;    // vendor id << 16 | device id
    uint32_t handle;      // in: the caller's previous handle (open); out: the new one
    uint32_t flags;       // kVip* flags; out for open: the transport capability word
    uint32_t status;      // out; in for streams: kVipStreamNoCompletionMark
    uint32_t value;       // single access value; out for find: register 4 with its halves swapped
    void* context;        // completion or notification context (streams, notification)
    void* data;           // byte buffer (block access) or memory descriptor list (streams)
    uint32_t byteCount;   // in; out: bytes moved
    uint32_t address;     // register address or FIFO port; device index for find and open
    uint32_t timeout;     // streams: 100-ns units; out for stop: 1 when the FIFO channel is idle
    uint32_t transferId;  // out for streams, in for stop and status
    AVLibVipRoutine routine;  // completion (streams) or notification routine
};
static_assert(sizeof(AVLibVipRequest) == 64);
static_assert(offsetof(AVLibVipRequest, context) == 24);
static_assert(offsetof(AVLibVipRequest, transferId) == 52);
static_assert(offsetof(AVLibVipRequest, routine) == 56);

// Request of the VIP access interface (find, open, close).
struct AVLibVipAccessRequest {
    uint32_t operation;     // 0 find, 1 open, 2 close
    uint32_t identity;      // vendor id << 16 | device id
    uint32_t handle;        // in: previous value; out: the new handle
    uint32_t cleared;       // cleared on open
    uint32_t reserved;
    uint32_t status;        // 0 done, 1 not found, 2 no free slot, 3 bad request
    uint32_t config;        // out for find: high half of the device's register 4
    uint32_t deviceIndex;   // in for open, out for find
};
static_assert(sizeof(AVLibVipAccessRequest) == 32);
static_assert(offsetof(AVLibVipAccessRequest, deviceIndex) == 28);

// Request of the VIP bus-ownership protocol.
struct AVLibVipLockRequest {
    uint32_t command;       // 3-9
    uint32_t reserved0;
    uint32_t handle;
    uint32_t stateBefore;   // out: the bus state before the command
    uint32_t ownership;     // out for command 9
    uint32_t status;        // 0 done, 1 unknown handle, 3 refused, 5 busy
    uint32_t reserved[4];
};
static_assert(sizeof(AVLibVipLockRequest) == 40);
static_assert(offsetof(AVLibVipLockRequest, status) == 20);

// Request flags.
constexpr uint32_t kVipWidthMask = 0x7, kVipBlock = 0x8, kVipFifoPort = 0x20, kVipRegister = 0x40,
                   kVipNoStream = 0x80, kVipCallOnStop = 0x100, kVipWaitForStream = 0x200;
// A stream request carrying this value in its status word runs without DMA completion routines.
constexpr uint32_t kVipStreamNoCompletionMark = 0x4C564B;
// Request statuses.
constexpr uint32_t kVipAbsent = 0x80000000u, kVipBadRequest = 0x80000001u, kVipBusBusy = 0x80000002u,
                   kVipNoResource = 0x80000003u, kVipTimedOut = 0x80000005u, kVipNotCapable = 0x80000007u;

// The DMA engine's one command record (operations 1 capabilities, 2 submit,
// 4 cancel or free, 8 state). Routines are called with the user context and
// a pointer to the request id.
using DmaRoutine = void (*)(void* userContext, uint32_t* requestId);
struct DmaRequest {
    uint32_t operation;
    uint32_t requestId;    // out for 2; in for 4 and 8
    uint32_t status;       // out: kDma* status below
    uint32_t flags;        // 1 out: capability word; 2 in: request flags; 8 out: state
    uint32_t kind;         // 1 out: supported kinds; 2 in: the request kind
    DmaRoutine completion;
    DmaRoutine start;
    void* userContext;
    uintptr_t source;      // a local-memory offset (below 0x10000000) or a linear address
    uintptr_t destination;
    void* mdl;             // the system side's memory descriptor list, or null
    uint32_t byteCount;
    uint32_t localPitch;
    uint32_t systemPitch;
    uint32_t lineWidth;
};
static_assert(offsetof(DmaRequest, completion) == 24);
static_assert(offsetof(DmaRequest, source) == 48);
static_assert(offsetof(DmaRequest, byteCount) == 72);
static_assert(sizeof(DmaRequest) == 88);

constexpr uint32_t kDmaCapabilities = 1, kDmaSubmit = 2, kDmaCancel = 4, kDmaState = 8;
// Status words.
constexpr uint32_t kDmaDone = 0, kDmaBadRequest = 1, kDmaNoInterrupt = 2, kDmaNoSlot = 3, kDmaOff = 7;
// Request kinds: channel 0 to and from video memory, channels 1-4 from and to the VIP FIFOs.
constexpr uint32_t kDmaToLocal = 1, kDmaFromLocal = 2;
constexpr uint32_t kDmaFifoRead[4] = {128, 256, 512, 1024};
constexpr uint32_t kDmaFifoWrite[4] = {2048, 4096, 8192, 16384};
constexpr uint32_t kDmaCapabilityWord = 0x30013;
constexpr uint32_t kDmaAllKinds = 0x7F83, kDmaChannel0Kinds = 3;
// Request flags.
constexpr uint32_t kDmaPageByPage = 0x1;
constexpr uint32_t kDmaNotifyCompletion = 0x30000;   // bit 16 or 17
constexpr uint32_t kDmaUsualFlags = 0x10011;
constexpr uint32_t kDmaStateBits = 0x0F000000;
constexpr uint32_t kDmaQuietRestart = 0x10000000;   // no start routine while another table is in flight
constexpr uint32_t kDmaLocalLines = 0x20000000;
constexpr uint32_t kDmaSystemLines = 0x40000000;
// States (operation 8, and the state bits of a table).
constexpr uint32_t kDmaQueued = 0x1000000, kDmaRunning = 0x2000000, kDmaFinished = 0x4000000,
                   kDmaCancelRequested = 0x8000000;
constexpr uint32_t kDmaIdNotFound = 0xC0000008u;  // NTSTATUS of operations 4 and 8

}  // namespace avlib

// Passed to every interrupt client call.
struct AVLibInterruptInfo {
    uint32_t sourceId;
    uint32_t handle;
    uint32_t callCount;  // the client's call count before this call
};
static_assert(sizeof(AVLibInterruptInfo) == 12);

using AVLibInterruptCallback = void (*)(void* userContext, AVLibInterruptInfo* info);

// An interrupt client's registration (size stamp 48).
struct AVLibInterruptRegistration {
    uint32_t size;
    uint32_t type;       // 1, 2, 4, ... 128
    uint32_t operation;  // 1 register, 2 unregister, 3/4 read a group's available ids
    uint32_t sourceId;
    uint32_t mode;       // 1 stays armed; 2, 3: an interrupt-routine client is disarmed after a call
    uint32_t level;      // 1-3
    uint32_t callbacksPresent;  // 1 interrupt routine, 2 DPC, 3 both
    AVLibInterruptCallback isrCallback;
    AVLibInterruptCallback dpcCallback;
    void* userContext;
    uint32_t status;
    uint32_t handle;
};
static_assert(offsetof(AVLibInterruptRegistration, callbacksPresent) == 24);
static_assert(offsetof(AVLibInterruptRegistration, isrCallback) == 32);


// ---- Capture stream (private interface D007) ----

// Open, query and close of the one capture stream.
struct AVLibStreamOpenRequest {
    uint32_t size;        // not read
    uint32_t operation;   // 1 query, 2 open, 3 close
    uint32_t stream;      // must be 0
    uint32_t capability;  // out for 1: bit 1 channel 0 moves video to memory, bit 0 capture sources exist
    uint32_t handle;      // out for 2, in for 3
};
static_assert(sizeof(AVLibStreamOpenRequest) == 20);
static_assert(offsetof(AVLibStreamOpenRequest, handle) == 16);

// Passed to the stream's event routines (size stamp 20).
struct AVLibStreamEvent {
    uint32_t size;
    uint32_t flags;  // kStreamEvent* bits
    uint32_t reserved0;
    uint32_t address;  // the buffer address register the event concerns
    uint32_t reserved1;
};
static_assert(sizeof(AVLibStreamEvent) == 20);
static_assert(offsetof(AVLibStreamEvent, address) == 12);

using AVLibStreamEventRoutine = void (*)(void* context, AVLibStreamEvent* event);

// Event routines, transfers and pointer adjusts on an open stream. The
// routine word holds an AVLibStreamEventRoutine for operation 4 and the DMA
// completion routine (avlib::DmaRoutine) for operation 5.
struct AVLibStreamRequest {
    uint32_t size;       // not read
    uint32_t operation;  // 4 event routines, 5 transfer, 6 pointer adjust
    uint32_t reserved;
    uint32_t flags;      // kStreamFlag* bits
    uint32_t handle;
    void (*routine)();
    void* context;
    uintptr_t source;       // transfer: local-memory offset or linear address; adjust: old pointer
    uintptr_t destination;  // transfer: linear address; adjust: new pointer
    uint32_t byteCount;
};
static_assert(offsetof(AVLibStreamRequest, handle) == 16);
static_assert(offsetof(AVLibStreamRequest, routine) == 24);
static_assert(offsetof(AVLibStreamRequest, byteCount) == 56);

namespace avlib {
constexpr uint32_t kStreamQuery = 1, kStreamOpen = 2, kStreamClose = 3, kStreamEvents = 4, kStreamTransfer = 5,
                   kStreamAdjust = 6;
constexpr uint32_t kStreamCanMoveVideo = 0x2, kStreamHasCaptureSources = 0x1;
constexpr uint32_t kStreamFlagVideo = 0x1, kStreamFlagVbi = 0x2, kStreamFlagAdjustA = 0x10, kStreamFlagAdjustB = 0x20,
                   kStreamFlagTransfer = 0x10000;
constexpr uint32_t kStreamEventVideo = 0x1, kStreamEventVbi = 0x2, kStreamEventFieldMask = 0x70,
                   kStreamEventHasField = 0x100, kStreamEventHasAddress = 0x200;
}  // namespace avlib

// ---- DirectX kernel video transport records ----
// The DirectDraw kernel records the transport's operations take, native and
// in their documented field order (the input and output of each operation).
namespace avlib {

// Interrupt sources a DirectX client enables, and the flags its callback
// finds ORed into its data.
constexpr uint32_t kDxIrqDisplayVsync = 0x1, kDxIrqTransferDone = 0x2, kDxIrqVideoPortVsync = 0x4;
struct DxIrqData {
    uint32_t flags;
};
using DxIrqCallback = void (*)(DxIrqData* data);

// A DirectDraw surface as the transport sees it.
struct DxSurface {
    uint32_t caps;
    uint32_t surfaceOffset;  // local-memory offset, or an address inside the frame-buffer mapping
    void* lockPointer;
    uint32_t width;          // pixels
    uint32_t height;         // lines
    int32_t pitch;           // bytes
    uint32_t overlayFlags;
    uint32_t overlayOffset;
    uint32_t fourCC;
    uint32_t bitCount;       // bits per pixel
    uint32_t videoPortId;
};
static_assert(offsetof(DxSurface, lockPointer) == 8);
static_assert(offsetof(DxSurface, overlayFlags) == 28);
static_assert(sizeof(DxSurface) == 48);

// A video port.
struct DxVideoPortData {
    uint32_t id;
    uint32_t flags;
    uint32_t originOffset;
    uint32_t height;
    uint32_t vbiHeight;
};
static_assert(sizeof(DxVideoPortData) == 20);

// Surface overlay flags the transport reads.
constexpr uint32_t kDxOverlayAutoflip = 0x100000, kDxOverlayAutoflipKnown = 0x200000,
                   kDxOverlayFieldWise = 0x800000, kDxOverlayNoFlip = 0x4 | 0x10;
// FourCC of VBI surfaces ("VBID").
constexpr uint32_t kDxFourCCVbi = 'V' | 'B' << 8 | 'I' << 16 | 'D' << 24;
// Flip video port: which buffers flip.
constexpr uint32_t kDxFlipVideo = 0x1, kDxFlipVbi = 0x2;
// Transfer flags.
constexpr uint32_t kDxTransferCancel = 0x80;

struct DxGetIrqInfoOut {
    uint32_t flags;  // 1: the driver handles the interrupts
};
struct DxEnableIrqIn {
    uint32_t sources;
    uint32_t line;
    DxIrqCallback callback;
    DxIrqData* callbackData;
};
struct DxSkipNextFieldIn {
    DxVideoPortData* videoPort;
    uint32_t flags;
};
struct DxBobNextFieldIn {
    DxVideoPortData* videoPort;
};
struct DxSetStateIn {
    DxSurface* surface;
    DxVideoPortData* videoPort;
};
struct DxSetStateOut {
    uint32_t softwareAutoflip;
    uint32_t surfaceIndex;
    uint32_t vbiSurfaceIndex;
};
struct DxLockIn {
    DxSurface* surface;
};
struct DxLockOut {
    void* surfacePointer;
};
struct DxFlipOverlayIn {
    DxSurface* current;
    DxSurface* target;
    uint32_t flags;
};
struct DxFlipVideoPortIn {
    DxVideoPortData* videoPort;
    DxSurface* current;
    DxSurface* target;
    uint32_t flags;  // kDxFlipVideo, kDxFlipVbi
};
struct DxVideoPortIn {  // get polarity, get current and previous autoflip
    DxVideoPortData* videoPort;
};
struct DxPolarityOut {
    uint32_t polarity;
};
struct DxAutoflipOut {
    uint32_t videoIndex;
    uint32_t vbiIndex;
};
struct DxTransferIn {
    DxSurface* surface;
    uint32_t startLine;
    uint32_t endLine;
    uint32_t transferId;
    uint32_t flags;          // kDxTransferCancel
    void* destination;       // memory descriptor list of the caller's buffer
};
struct DxTransferOut {
    uint32_t bufferPolarity;
};
struct DxTransferStatusOut {
    uint32_t transferId;
};

}  // namespace avlib
