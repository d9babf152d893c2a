// The two doors outside drivers find AVLib through: the video port's
// interface query (I2C, GPIO, DirectX transport) and the private door the
// GPIO open hands out, with the small operations of the private interfaces.
#include "miniport/avlib/interfaces.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

namespace {

using avlib::PrivateOperationFn;

// Outside drivers pass GUIDs from their own images: compare the bytes.
bool sameGuid(const GUID* a, const GUID& b) { return std::memcmp(a, &b, sizeof(GUID)) == 0; }

// Casts an operation of some other signature to the one pointer type the rows hold. The cast
// changes nothing in the function, so whoever calls it must convert the pointer back to the
// operation's real signature first.
template <typename Fn>
PrivateOperationFn op(Fn fn) {
    return reinterpret_cast<PrivateOperationFn>(fn);
}

// ---- the video port's door ----

constexpr avlib::DxapiOperationFn kDxOperations[avlib::kDxapiOperationCount] = {
    &AVLibDxGetIrqInfo,   &AVLibDxEnableIrq,     &AVLibDxSkipNextField,      &AVLibDxBobNextField,
    &AVLibDxSetState,     &AVLibDxLock,          &AVLibDxFlipOverlay,        &AVLibDxFlipVideoPort,
    &AVLibDxGetPolarity,  &AVLibDxGetCurrentAutoflip, &AVLibDxGetPreviousAutoflip, &AVLibDxTransfer,
    &AVLibDxGetTransferStatus,
};

// I2C and GPIO callers must name exactly this size and version. The DirectX transport branch does
// not use this check, because there the library stamps size and version itself.
bool isI2cGpioRequest(const avlib::QueryInterfaceRecord* q) {
    return q->size == avlib::kI2cGpioInterfaceSize && q->version == avlib::kI2cGpioInterfaceVersion;
}

// ---- the private door ----

// Adapters from the buffers' untyped context to the engines' own entries.
uint32_t vipDirectory(void* c, void* r) {
    // The first argument must be the context pointer that fillBuffer stores in the buffer, since
    // the cast checks nothing.
    return AVLibVipDirectory(static_cast<AVLibContext*>(c), static_cast<avlib::AVLibVipRequest*>(r));
}
uint32_t vipTransport(void* c, void* r) {
    return AVLibVipTransport(static_cast<AVLibContext*>(c), static_cast<avlib::AVLibVipRequest*>(r));
}
uint32_t vipOpen(void* c, void* r) {
    return AVLibVipOpen(static_cast<AVLibContext*>(c), static_cast<avlib::AVLibVipAccessRequest*>(r));
}
uint32_t vipLock(void* c, void* r) {
    return AVLibVipLock(static_cast<AVLibContext*>(c), static_cast<avlib::AVLibVipLockRequest*>(r));
}
uint32_t streamOpen(void* c, void* r) { return AVLibStreamOpen(static_cast<AVLibContext*>(c), r); }
uint32_t streamControl(void* c, void* r) { return AVLibStreamControl(static_cast<AVLibContext*>(c), r); }
uint32_t registerInterrupt(void* c, void* r) { return AVLibRegisterInterrupt(static_cast<AVLibContext*>(c), r); }

// The condition under which a row is given out, decided in offered(). kVipTransportVersion is the
// one that also depends on what the caller wrote into its buffer.
enum Offer : uint8_t { kAlways, kNever, kTablesPresent, kVipPresent, kVipTransportVersion };
// What the library writes besides the operations.
constexpr uint8_t kWriteVersion = 0x1, kWriteContext = 0x2;

// One private interface: how it is recognised, when it is offered, which buffer layout it needs
// and what goes into it.
struct PrivateRow {
    uint8_t last;   // the GUID's last byte
    uint16_t form;  // buffer size; 0: the root (no buffer)
    // Checked before anything is written to the caller's buffer.
    Offer offer;
    // A mask of kWriteVersion and kWriteContext. A field whose bit is clear keeps the caller's own
    // value.
    uint8_t writes;
    PrivateOperationFn operation1, operation2;
};

// A row's form and writes must agree: kWriteContext takes effect in the 24-byte form only, as
// fillBuffer ignores it for the others. Rows without it have operations that do not get their
// context from the buffer; the line limit and field mode pairs, for example, take a device object
// and look the context up.
const PrivateRow kPrivateRows[] = {
    {avlib::kPrivRoot, 0, kTablesPresent, 0, nullptr, nullptr},
    {avlib::kPrivBiosTables, avlib::kPrivateForm24, kTablesPresent, kWriteVersion | kWriteContext,
     op(&AVLibGetMultimediaTable), op(&AVLibGetHardwareTable)},
    {avlib::kPrivVipTransport, avlib::kPrivateForm24, kVipTransportVersion, kWriteContext, op(&vipDirectory),
     op(&vipTransport)},
    {avlib::kPrivTableRevisions, avlib::kPrivateForm24, kTablesPresent, kWriteVersion | kWriteContext,
     op(&AVLibGetTableRevision), op(&AVLibReadTable)},
    {avlib::kPrivTransferLineLimit, avlib::kPrivateForm24, kAlways, kWriteVersion, op(&AVLibSetTransferLineLimit),
     op(&AVLibGetTransferLineLimit)},
    {avlib::kPrivReservedPair, avlib::kPrivateForm24, kAlways, kWriteVersion | kWriteContext,
     op(&AVLibReservedOpA), op(&AVLibReservedOpB)},
    {avlib::kPrivCaptureStreams, avlib::kPrivateForm24, kAlways, kWriteVersion | kWriteContext, op(&streamOpen),
     op(&streamControl)},
    {avlib::kPrivNotOffered, 0, kNever, 0, nullptr, nullptr},
    {avlib::kPrivFieldMode, avlib::kPrivateForm12, kAlways, kWriteVersion, op(&AVLibSetFieldMode),
     op(&AVLibGetFieldMode)},
    {avlib::kPrivVipAccess, avlib::kPrivateForm24, kVipPresent, kWriteContext, op(&vipOpen), op(&vipLock)},
    {avlib::kPrivInterruptRegistration, avlib::kPrivateForm8, kAlways, kWriteVersion, op(&registerInterrupt),
     nullptr},
};

// Shared by all callers and handed out by address, so it has to live as long as the driver does.
const avlib::RootTable kRootTable = {&AVLibQueryPrivateInterface, &AVLibGetMultimediaTableByDevice,
                                     &AVLibRootNoOp};

// Rebuilds the full GUID from each row's last byte and compares all of it, so a GUID that shares
// only the last byte does not match. The first match wins, which means two rows must not carry the
// same byte.
const PrivateRow* privateRow(const GUID* guid) {
    for (const PrivateRow& row : kPrivateRows)
        if (sameGuid(guid, avlib::PrivateGuid(row.last))) return &row;
    return nullptr;
}

// One table is enough. The reader of the other then answers with an error, because copyTable
// refuses a zero length.
bool tablesPresent(const AVLibContext* ctx) { return ctx->hardwareTableLength || ctx->multimediaTableLength; }

// callerVersion matters only to the kVipTransportVersion row; the root passes 0 for it.
bool offered(const AVLibContext* ctx, const PrivateRow& row, uint16_t callerVersion) {
    switch (row.offer) {
    case kAlways: return true;
    case kNever: return false;
    case kTablesPresent: return tablesPresent(ctx);
    case kVipPresent: return AvVipPresent(ctx);
    case kVipTransportVersion: return AvVipPresent(ctx) && callerVersion == avlib::kVipTransportVersion;
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

// Fills the caller's buffer in the row's form; false when its size stamp is
// not the form's.
bool fillBuffer(AVLibContext* ctx, const PrivateRow& row, void* buffer) {
    uint16_t size = 0;
    // The size is the buffer's first 16-bit word. Copying it out avoids assuming the alignment or
    // type of outside memory.
    std::memcpy(&size, buffer, sizeof size);
    // The stamp is the only evidence of how large the buffer is, so a mismatch has to end here,
    // before any field is written.
    if (size != row.form) return false;
    const bool version = row.writes & kWriteVersion;
    switch (row.form) {
    case avlib::kPrivateForm24: {
        auto* b = static_cast<avlib::PrivateInterface24*>(buffer);
        // The two VIP rows do not set this bit, so the caller's version word stays as it came.
        if (version) b->version = 1;
        if (row.writes & kWriteContext) b->context = ctx;
        b->operation1 = row.operation1;
        b->operation2 = row.operation2;
        return true;
    }
    case avlib::kPrivateForm12: {
        auto* b = static_cast<avlib::PrivateInterface12*>(buffer);
        if (version) b->version = 1;
        b->operation1 = row.operation1;
        b->operation2 = row.operation2;
        return true;
    }
    // The smallest form has room for a single operation; the row's operation2 is not used.
    case avlib::kPrivateForm8: {
        auto* b = static_cast<avlib::PrivateInterface8*>(buffer);
        if (version) b->version = 1;
        b->operation = row.operation1;
        return true;
    }
    default: return false;
    }
}

// Works from the outside in: device, feature switch, GUID, offer, then buffer. On false nothing
// has been written to the buffer, and AVLibQueryPrivateInterface turns that into a null buffer
// word.
bool answerPrivate(void* deviceObject, const GUID* guid, avlib::PrivateQueryRecord* record) {
    AVLibContext* ctx = AvAssociatedContext(deviceObject);
    if (ctx == nullptr || guid == nullptr || AvFeatureOff(ctx, kAvOffPrivateInterfaces)) return false;
    const PrivateRow* row = privateRow(guid);
    if (row == nullptr) return false;
    // The root is the exception: the caller brings no buffer and receives a pointer to the
    // library's own table instead.
    if (row->form == 0) {
        if (!offered(ctx, *row, 0)) return false;
        // The record's field is not const, hence the cast. The table itself is const, so callers
        // must not write through the pointer.
        record->buffer = const_cast<avlib::RootTable*>(&kRootTable);
        return true;
    }
    if (record->buffer == nullptr) return false;
    uint16_t version = 0;
    // The version is the second 16-bit word, at offset 2. It is read before the size stamp has
    // been checked, so a buffer passed here must hold at least four bytes.
    std::memcpy(&version, static_cast<uint8_t*>(record->buffer) + sizeof(uint16_t), sizeof version);
    // The offer is tested first, so a refused interface leaves the buffer as it was.
    return offered(ctx, *row, version) && fillBuffer(ctx, *row, record->buffer);
}

// ---- operations ----

// A context the private interfaces accept: one its device extension holds.
bool ownContext(const AVLibContext* ctx) { return ctx != nullptr && AvContextValid(ctx); }

// The common part of both table readers. With a table of 300 bytes, a null buffer sets *size to
// 300; a buffer with *size 128 receives the first 128 bytes and *size stays 128. A short copy
// still counts as success, so a caller that needs the whole table asks for the length first.
uint32_t copyTable(const AVLibContext* ctx, const uint8_t* table, uint32_t length, uint8_t* buffer,
                   uint32_t* size) {
    // This has to come before the length test: for a null context the readers pass a null table
    // and length 0, which would otherwise be reported as a missing table.
    if (size == nullptr || !ownContext(ctx)) return avlib::kStatusInvalidParameter;
    // An absent table is an error even when only the length is asked for.
    if (length == 0) return avlib::kStatusNoContext;
    if (buffer == nullptr) {
        *size = length;
        return avlib::kStatusSuccess;
    }
    // Bounded by both sides, so neither the caller's buffer nor the table is overrun.
    const uint32_t n = std::min(*size, length);
    std::memcpy(buffer, table, n);
    *size = n;
    return avlib::kStatusSuccess;
}

// The context of a child's device object: 0xC000000D without a device,
// 0xC00000C2 without a context.
uint32_t deviceContext(void* deviceObject, AVLibContext** ctx) {
    if (deviceObject == nullptr) return avlib::kStatusInvalidParameter;
    *ctx = AvAssociatedContext(deviceObject);
    // Success is zero, which lets the callers below write the call as an if condition and return
    // any nonzero status unchanged. On failure *ctx may be null or untouched and must not be used.
    return *ctx ? avlib::kStatusSuccess : avlib::kStatusNoContext;
}

}  // namespace

// Compares the GUID with the three public interfaces and fills in the matching one's function
// pointers. Every refusal comes before the first write, so the caller's interface structure is
// unchanged on an error.
uint32_t AVLibQueryInterface(void* context, void* query) {
    auto* ctx = static_cast<AVLibContext*>(context);
    auto* q = static_cast<avlib::QueryInterfaceRecord*>(query);
    if (ctx == nullptr || q == nullptr || q->interfaceType == nullptr || q->interface == nullptr)
        return kAvInvalidParameter;
    if (sameGuid(q->interfaceType, avlib::kI2cInterfaceGuid)) {
        if (!isI2cGpioRequest(q)) return kAvInvalidParameter;
        auto* i = static_cast<avlib::I2cInterface*>(q->interface);
        i->open = &AVLibI2cOpen;
        i->access = &AVLibI2cAccess;
        return kAvOk;
    }
    if (sameGuid(q->interfaceType, avlib::kGpioInterfaceGuid)) {
        if (!isI2cGpioRequest(q)) return kAvInvalidParameter;
        auto* g = static_cast<avlib::GpioInterface*>(q->interface);
        g->open = &AVLibGpioOpen;
        g->access = &AVLibGpioAccess;
        return kAvOk;
    }
    if (sameGuid(q->interfaceType, avlib::kDxapiInterfaceGuid)) {
        // The caller's size is not consulted, so its structure must have room for the complete
        // DxapiInterface.
        auto* d = static_cast<avlib::DxapiInterface*>(q->interface);
        d->size = avlib::kDxapiInterfaceSize;
        d->version = avlib::kDxapiInterfaceVersion;
        // The DirectX operations are given the hardware device extension, not the AVLib context.
        d->context = ctx->hwDeviceExtension;
        // Copied by position: the order of kDxOperations is the order callers index, so entries
        // cannot be rearranged.
        std::copy(std::begin(kDxOperations), std::end(kDxOperations), d->operations);
        return kAvOk;
    }
    return kAvInvalidParameter;
}

// Has no return value, so a null buffer word is how a caller learns of a refusal. A caller that
// wants to keep its buffer pointer has to save it first.
void AVLibQueryPrivateInterface(void* deviceObject, const GUID* guid, avlib::PrivateQueryRecord* record) {
    if (record == nullptr) return;
    if (!answerPrivate(deviceObject, guid, record)) record->buffer = nullptr;
}

const avlib::RootTable* AvRootTable() { return &kRootTable; }

// The root table's variant for callers that hold a device object and have no context yet. size is
// checked here first, so a null size is reported ahead of a missing context.
uint32_t AVLibGetMultimediaTableByDevice(void* deviceObject, uint8_t* buffer, uint32_t* size) {
    if (size == nullptr) return avlib::kStatusInvalidParameter;
    AVLibContext* ctx = nullptr;
    if (const uint32_t status = deviceContext(deviceObject, &ctx)) return status;
    return AVLibGetMultimediaTable(ctx, buffer, size);
}

uint32_t AVLibRootNoOp(void*, void*, void*) { return avlib::kStatusSuccess; }

// The conditionals only keep a null context from being dereferenced; copyTable then rejects it.
uint32_t AVLibGetMultimediaTable(void* context, uint8_t* buffer, uint32_t* size) {
    const auto* ctx = static_cast<const AVLibContext*>(context);
    return copyTable(ctx, ctx ? ctx->multimediaTable : nullptr, ctx ? ctx->multimediaTableLength : 0, buffer, size);
}

uint32_t AVLibGetHardwareTable(void* context, uint8_t* buffer, uint32_t* size) {
    const auto* ctx = static_cast<const AVLibContext*>(context);
    return copyTable(ctx, ctx ? ctx->hardwareTable : nullptr, ctx ? ctx->hardwareTableLength : 0, buffer, size);
}

// Reaches the same readers through a selector, so the rules for buffer and size are those of
// copyTable. An unknown selector leaves both untouched.
uint32_t AVLibReadTable(void* context, uint32_t which, uint8_t* buffer, uint32_t* size) {
    if (which == avlib::kTableMultimedia) return AVLibGetMultimediaTable(context, buffer, size);
    if (which == avlib::kTableHardware) return AVLibGetHardwareTable(context, buffer, size);
    return avlib::kStatusInvalidParameter;
}

// Unlike the readers it does not look at the table's length, so it succeeds and returns the stored
// word for an absent table too.
uint32_t AVLibGetTableRevision(void* context, uint32_t which, uint32_t* revision) {
    const auto* ctx = static_cast<const AVLibContext*>(context);
    if (revision == nullptr || !ownContext(ctx)) return avlib::kStatusInvalidParameter;
    if (which == avlib::kTableMultimedia) *revision = ctx->multimediaTableRevision;
    else if (which == avlib::kTableHardware) *revision = ctx->hardwareTableRevision;
    else return avlib::kStatusInvalidParameter;
    return avlib::kStatusSuccess;
}

uint32_t AVLibSetTransferLineLimit(void* deviceObject, uint32_t on) {
    AVLibContext* ctx = nullptr;
    if (const uint32_t status = deviceContext(deviceObject, &ctx)) return status;
    // Stored as exactly 0 or 1, so a caller passing 8 reads back 1.
    ctx->interfaces.transferLineLimit = on ? 1 : 0;
    return avlib::kStatusSuccess;
}

uint32_t AVLibGetTransferLineLimit(void* deviceObject, uint32_t* out) {
    AVLibContext* ctx = nullptr;
    if (const uint32_t status = deviceContext(deviceObject, &ctx)) return status;
    // Checked after the device, so a bad device object is reported first when both arguments are
    // wrong.
    if (out == nullptr) return avlib::kStatusInvalidParameter;
    *out = ctx->interfaces.transferLineLimit;
    return avlib::kStatusSuccess;
}

uint32_t AVLibSetFieldMode(void* deviceObject, uint32_t value) {
    AVLibContext* ctx = nullptr;
    if (const uint32_t status = deviceContext(deviceObject, &ctx)) return status;
    // Kept as given, with no range check; AVLibGetFieldMode returns the same word.
    ctx->interfaces.fieldMode = value;
    return avlib::kStatusSuccess;
}

uint32_t AVLibGetFieldMode(void* deviceObject, uint32_t* out) {
    AVLibContext* ctx = nullptr;
    if (const uint32_t status = deviceContext(deviceObject, &ctx)) return status;
    if (out == nullptr) return avlib::kStatusInvalidParameter;
    *out = ctx->interfaces.fieldMode;
    return avlib::kStatusSuccess;
}

// The context is only compared with null and never dereferenced. The request is the third argument
// here and the fourth in AVLibReservedOpB, which is why the two cannot share one entry.
uint32_t AVLibReservedOpA(void* context, uint32_t, void* request, uint32_t) {
    if (context == nullptr) return avlib::kStatusNoContext;
    return request ? avlib::kStatusNotSupported : avlib::kStatusInvalidParameter;
}

uint32_t AVLibReservedOpB(void* context, uint32_t, uint32_t, void* request) {
    if (context == nullptr) return avlib::kStatusNoContext;
    return request ? avlib::kStatusNotSupported : avlib::kStatusInvalidParameter;
}
