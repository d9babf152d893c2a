// DDC and identification-block reading over the display objects' line
// operations. Every line change is followed by a 10 us busy wait; the block
// read runs serialised with the miniport's other synchronised work.
#include "miniport/vsl/ddc.h"

#include <cstring>

#include "miniport/vsl/display_output.h"

namespace hlxqm {

namespace {

constexpr uint32_t kData = 0, kClock = 1;
constexpr uint32_t kRelease = 1, kPullLow = 0;
constexpr uint32_t kLineSettle = 10;           // us after every line change
// With eleven tries, a start waits at most 143 us for the data line to come free.
constexpr uint32_t kStartDataSettle = 13;      // us before the data line is read at a start
constexpr uint32_t kStartTries = 11;
// At 10 us a poll, one series lasts about 1.3 ms.
constexpr uint32_t kClockPolls = 128;
constexpr uint32_t kBitClockRetries = 10;
constexpr uint32_t kRepeatedStarts = 10;       // a healthy bus sees eleven start conditions
constexpr uint32_t kWakeUpSteps = 15;          // x 100 us with the clock held low
constexpr uint32_t kStall = 100;
constexpr uint32_t kAttemptGapSteps = 2;       // x 100 us between read attempts
// The long count serves analog displays under the DDC1 rule; any other read gets two attempts.
constexpr uint32_t kDdc1Attempts = 401, kDdc2Attempts = 2;
// VIDEO_SYNCHRONIZE_PRIORITY: serialised without raising the interrupt level.
constexpr ULONG kVpLowPriority = 0;
constexpr uint32_t kEmulatedEdidBit = 0x8000000;
constexpr uint32_t kAnalogTypes = dtype::kCrt | dtype::kCrt2;
constexpr uint32_t kDigitalTypes = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
constexpr uint32_t kConnectorNotShared = 6;
constexpr uint32_t kRuleDdc1Support2 = 0x400;
constexpr uint32_t kRuleRestrictCrtOnMismatch3 = 0x10000;
constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

void line(const VslDisplayRecord* d, uint32_t level, uint32_t which) {
    d->object->WriteDdcLine(d->context, level, which);
    VideoPortStallExecution(kLineSettle);
}
// Reduced to 0 or 1 because DdcReadByte shifts the result straight into the byte.
uint32_t read(const VslDisplayRecord* d, uint32_t which) { return d->object->ReadDdcLine(d->context, which) ? 1 : 0; }

bool ddcCapable(const VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    // A low byte of at least 0xC0 means bits 6 and 7 are both set; 0x40 or 0x80 alone does not
    // pass.
    return (o->DisplayOperationMask & 0xFF) >= 0xC0 && o->ReadDdcLine && o->WriteDdcLine;
}
bool has(const VslDisplayObject* o, uint32_t bit, const void* fn) { return (o->DisplayOperationMask & bit) && fn; }

// The clock line inside a bit: the slave may stretch it beyond one poll series.
uint32_t waitBitClock(const VslDisplayRecord* d) {
    if (DdcWaitClockHigh(d)) return 1;
    // Up to ten further series follow the first, so one stretched bit can hold the bus for roughly
    // 14 ms before the transfer gives up.
    for (uint32_t i = 0; i < kBitClockRetries; ++i) {
        VideoPortStallExecution(kLineSettle);
        if (DdcWaitClockHigh(d)) return 1;
    }
    return 0;
}

// The first start plus up to ten repeated ones; 0 when one fails.
uint32_t startSequence(const VslDisplayRecord* d) {
    if (!DdcStart(d)) return 0;
    // DdcStart leaves the clock low and the data released, so calling it again directly forms a
    // repeated start.
    for (uint32_t i = 0; i < kRepeatedStarts; ++i)
        if (!DdcStart(d)) return 0;
    return 1;
}

struct BlockRequest {
    Hvsl* h;
    VslDisplayRecord* d;
    uint8_t* buffer;
    uint32_t length;
};

// Addresses (write form) a display's block is looked for at, in order.
uint32_t addressesOf(const VslDisplayRecord* d, uint8_t* out) {
    uint32_t type = d->object->DisplayType;
    if (type == dtype::kCv) {
        uint32_t range = d->object->DongleAddressRange;
        uint32_t high = range >> 16 & 0xFF, low = range & 0xFF, n = 0;
        // Bit 0 of an address byte is the read/write bit, hence steps of two. A range of
        // 0x00840080 gives 0x84, 0x82, 0x80. The upper comparison, the break below 2 and the limit
        // of 128 guard against wrap-around and overrunning the caller's array.
        for (uint32_t a = high; a >= low && a <= high && n < 128; a -= 2) {
            out[n++] = static_cast<uint8_t>(a);
            if (a < 2) break;
        }
        return n;
    }
    if (type & (dtype::kDfp | dtype::kDfpx)) {
        // Order matters: the block reader settles on the first address that acknowledges, so 0xA0
        // is tried only if 0xA2 stays silent.
        out[0] = 0xA2;
        out[1] = 0xA0;
        return 2;
    }
    out[0] = 0xA0;
    return 1;
}

// The adapter's control operations used once it answers.
constexpr uint32_t kAdapterTakeByte = 2, kAdapterTakeAddress = 3, kAdapterReadFormat = 7;

// The component-video adapter answered at `address` with `reply`: the object
// learns the address and reports the adapter's format bits (none: no usable
// adapter). Another adapter than the one restored from the registry starts
// afresh; one not restored is handed its byte.
bool adapterAnswered(VslDisplayRecord* d, uint8_t address, uint8_t* reply) {
    const VslDisplayObject* o = d->object;
    // Without a control operation there is nothing to ask, and the answer alone counts as success.
    if (!has(o, dispop::kDongleControl, reinterpret_cast<const void*>(o->DongleControl))) return true;
    auto control = [&](uint32_t operation, void* data) {
        const uint32_t request[2] = {1, operation};
        return o->DongleControl(d->context, request, data);
    };
    uint8_t a = address;
    control(kAdapterTakeAddress, &a);
    const uint32_t format = control(kAdapterReadFormat, reply);
    // Leaves before the record changes, so the earlier adapter's address and setting survive.
    if (format == 0) return false;
    d->adapterFormat = format;
    // Clearing the restored flag here also makes the next test hand the new adapter its byte.
    if (address != d->adapterAddress) {
        d->flags = (d->flags & ~dspflag::kAdapterRestored) | dspflag::kAdapterChanged;
        d->adapterAddress = address;
        d->adapterSetting = 0;
    }
    if (!(d->flags & dspflag::kAdapterRestored)) control(kAdapterTakeByte, reply);
    return true;
}

// Runs as the synchronised callback. It wakes the bus, then for each candidate address writes
// offset 0 and reads the block back. The first address to acknowledge decides the result: a failed
// read, header or checksum there ends the attempt without trying the rest.
BOOLEAN ddcReadEdidBlock(PVOID context) {
    auto* r = static_cast<BlockRequest*>(context);
    const VslDisplayRecord* d = r->d;
    // Bus wake-up: two long clock pulses for monitors that only send on request.
    line(d, kPullLow, kClock);
    VideoPortStallExecution(kWakeUpSteps * kStall);
    line(d, kRelease, kClock);
    line(d, kRelease, kData);
    line(d, kPullLow, kClock);
    VideoPortStallExecution(kWakeUpSteps * kStall);
    line(d, kRelease, kClock);
    if (!DdcWaitClockHigh(d)) return 0;

    bool cv = d->object->DisplayType == dtype::kCv;
    // The component-video adapter is asked for a single byte, not an identification block.
    uint32_t count = cv ? 1 : r->length;
    uint8_t addresses[128];
    uint32_t n = addressesOf(d, addresses);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t offset[2] = {addresses[i], 0x00};
        bool written = false;
        // One try plus ddcWriteRetries more; a retry count of 0 still writes once.
        for (uint32_t t = 0; t <= r->h->ddcWriteRetries && !written; ++t) written = DdcWriteTransfer(d, offset, 2);
        if (!written) continue;
        // Cleared so that bytes from an earlier attempt cannot be taken for part of this block.
        std::memset(r->buffer, 0, count);
        // Setting bit 0 turns the write address into the read address: 0xA0 becomes 0xA1.
        if (!DdcReadTransfer(d, r->buffer, count, static_cast<uint8_t>(addresses[i] + 1))) return 0;
        if (cv) return adapterAnswered(r->d, addresses[i], r->buffer) ? 1 : 0;
        uint32_t length = EdidHeaderLength(r->buffer);
        // Rejects an unknown header, and also a 256-byte block when the caller's buffer is
        // shorter.
        if (length == 0 || count < length) return 0;
        uint32_t sum = 0;
        for (uint32_t b = 0; b < length; ++b) sum += r->buffer[b];
        // The block's last byte is chosen so that all bytes add up to a multiple of 256: a sum of
        // 0x3A00 passes, 0x3A01 fails.
        return (sum & 0xFF) == 0 && sum != 0;
    }
    return 0;
}

}  // namespace

// Reads before it waits, so a clock that is already high costs no delay.
uint32_t DdcWaitClockHigh(const VslDisplayRecord* d) {
    for (uint32_t i = 0; i < kClockPolls; ++i) {
        if (read(d, kClock)) return 1;
        VideoPortStallExecution(kLineSettle);
    }
    return 0;
}

uint32_t DdcStart(const VslDisplayRecord* d) {
    line(d, kRelease, kClock);
    bool free = false;
    for (uint32_t i = 0; i < kStartTries && !free; ++i) {
        // The settle wait of this change is the longer one before the read.
        d->object->WriteDdcLine(d->context, kRelease, kData);
        VideoPortStallExecution(kStartDataSettle);
        free = read(d, kData);
    }
    // Something else is holding the data line low, and a start cannot be formed without a falling
    // edge.
    if (!free) return 0;
    line(d, kRelease, kClock);
    if (!DdcWaitClockHigh(d)) return 0;
    line(d, kPullLow, kData);  // data falls while the clock is high: start
    // With the clock low, releasing data is no longer a signal on the bus. The first bit can then
    // be set up.
    line(d, kPullLow, kClock);
    line(d, kRelease, kData);
    return 1;
}

// The clock goes low first so that pulling data low is not mistaken for a start. The result is the
// data level at the end: 0 means the line is still held low.
uint32_t DdcStop(const VslDisplayRecord* d) {
    line(d, kPullLow, kClock);
    line(d, kPullLow, kData);
    line(d, kRelease, kClock);
    if (!DdcWaitClockHigh(d)) {
        line(d, kRelease, kData);  // the clock is held: no stop, but nothing left pulled low
        return 0;
    }
    line(d, kRelease, kData);  // data rises while the clock is high: stop
    return read(d, kData);
}

// Expects the clock low, as DdcStart and the previous byte leave it, because data may change only
// then. Bits go out highest first, so 0xA0 is sent as 1, 0, 1 and five zeros. If the clock sticks
// it returns at once and leaves the stop to the caller.
uint32_t DdcWriteByte(const VslDisplayRecord* d, uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        line(d, (byte >> bit) & 1, kData);
        line(d, kRelease, kClock);
        if (!waitBitClock(d)) return 0;
        line(d, kPullLow, kClock);
    }
    // Data is let go for the ninth clock so that the receiver can pull it low to acknowledge.
    line(d, kRelease, kData);
    line(d, kRelease, kClock);
    if (!DdcWaitClockHigh(d)) return 0;
    VideoPortStallExecution(kLineSettle);
    uint32_t nack = read(d, kData);
    line(d, kPullLow, kClock);
    return nack == 0;
}

// Needs the data line released on entry, which both DdcWriteByte and this method ensure when they
// succeed. If the clock sticks within the eight bits, `byte` keeps its old value.
uint32_t DdcReadByte(const VslDisplayRecord* d, uint8_t* byte, uint32_t acknowledge) {
    uint8_t v = 0;
    for (int bit = 7; bit >= 0; --bit) {
        line(d, kRelease, kClock);
        if (!waitBitClock(d)) return 0;
        v = static_cast<uint8_t>(v << 1 | read(d, kData));
        line(d, kPullLow, kClock);
    }
    *byte = v;
    // Pulling data low asks for another byte; leaving it high tells the sender that this was the
    // last.
    line(d, acknowledge ? kPullLow : kRelease, kData);
    line(d, kRelease, kClock);
    if (!DdcWaitClockHigh(d)) return 0;
    line(d, kPullLow, kClock);
    line(d, kRelease, kData);
    return 1;
}

uint32_t DdcWriteTransfer(const VslDisplayRecord* d, const uint8_t* bytes, uint32_t count) {
    if (!startSequence(d)) {
        DdcStop(d);
        return 0;
    }
    bool all = true;
    for (uint32_t i = 0; i < count && all; ++i) all = DdcWriteByte(d, bytes[i]);
    // The stop is sent even after a refused byte, so the bus is freed before a retry. Success
    // needs both the acknowledgements and the stop.
    uint32_t stopped = DdcStop(d);
    return all && stopped;
}

uint32_t DdcReadTransfer(const VslDisplayRecord* d, uint8_t* buffer, uint32_t count, uint8_t address) {
    if (!startSequence(d)) return 0;
    if (!DdcWriteByte(d, address)) {
        DdcStop(d);
        return 0;
    }
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The last byte wanted goes unacknowledged, so the display lets go of the data line and
        // the stop can be formed.
        result = DdcReadByte(d, &buffer[i], i + 1 < count);
        if (!result) break;
        // A first-version block says after its header that it is 128 bytes long.
        if (i == 7) {
            uint32_t length = EdidHeaderLength(buffer);
            // Shortening happens at the eighth byte, early enough for the acknowledge rule to
            // follow: a 256-byte request becomes 128, and byte 127 is the one left unacknowledged.
            if (length != 0 && length < count) count = length;
        }
    }
    return DdcStop(d) ? result : 0;
}

// Compares eight bytes, so the buffer must hold at least that many.
uint32_t EdidHeaderLength(const uint8_t* bytes) {
    if (std::memcmp(bytes, kEdidHeader, sizeof(kEdidHeader)) == 0) return 128;
    return bytes[0] == 0x20 ? 256 : 0;
}

// Version 1 blocks tell digital from analog in bit 7 of byte 20, version 2.0 blocks in byte 79.
// Another version or too short a block gives 0, which matches no display type.
uint32_t EdidDisplayTypes(const EdidRecord* e) {
    uint32_t major = e->version >> 8;
    if (major == 1 && e->length > 20) return (e->bytes[20] & 0x80) ? kDigitalTypes : kAnalogTypes;
    if (e->version == 0x200 && e->length >= 80) return e->bytes[79] < 16 ? kAnalogTypes : kDigitalTypes;
    return 0;
}

uint32_t EdidFixVersion(EdidRecord* e) {
    const uint8_t* b = e->bytes;
    // Certain displays label a 128-byte block as version 2.1. Just the version field is corrected;
    // the bytes stay as read.
    if (e->length == 128 && e->version == 0x201 &&
        ((b[8] == 0x22 && b[9] == 0xF0 && b[10] == 0x86 && b[11] == 0x04) || b[10] == 0xEA))
        e->version = 0x102;
    return 1;
}

// On entry out->length is the buffer size, on success the block's real length. A block that was
// read but does not fit the display type still stays in `out`, where VslDetectDisplay looks at
// what it claims.
uint32_t VslDdcReadEdid(Hvsl* h, VslDisplayRecord* d, EdidRecord* out) {
    const VslDisplayObject* o = d->object;
    uint32_t type = o->DisplayType;
    uint32_t attempts = ((h->rules2 & kRuleDdc1Support2) && (type & kAnalogTypes)) ? kDdc1Attempts : kDdc2Attempts;
    // A refusal here returns before the bus is touched, and the closing query is not made either.
    if (has(o, dispop::kPreDdcQuery, reinterpret_cast<const void*>(o->PreDdcQuery)) && o->PreDdcQuery(d->context) == 0)
        return 0;
    BlockRequest request{h, d, out->bytes, out->length};
    uint32_t result = 0;
    for (uint32_t i = 0; i < attempts; ++i) {
        if (i) VideoPortStallExecution(kAttemptGapSteps * kStall);
        result = VideoPortSynchronizeExecution(h->device->extension, kVpLowPriority, &ddcReadEdidBlock, &request) & 0xFF;
        if (result) break;
    }
    // Told the outcome after a failed read as well, so the object can undo whatever its opening
    // query set up.
    if (has(o, dispop::kPostDdcQuery, reinterpret_cast<const void*>(o->PostDdcQuery)))
        o->PostDdcQuery(d->context, result);
    if (!result) return 0;
    if (type == dtype::kCv) return 1;
    uint32_t length = EdidHeaderLength(out->bytes);
    if (length == 128) {
        // Version and revision are packed into one number: bytes 1 and 3 give 0x0103.
        out->version = uint32_t{out->bytes[18]} << 8 | out->bytes[19];
    } else if (length == 256) {
        out->version = 0x200;
        if (type & kAnalogTypes) return 0;
    } else {
        return 0;
    }
    out->length = length;
    // The block has to claim the display's own kind; a digital block read through an analog
    // display counts as a failure.
    return (EdidDisplayTypes(out) & type) ? 1 : 0;
}

uint32_t VslReadDisplayEdid(Hvsl* h, VslDisplayRecord* d, EdidRecord* out) {
    const VslDisplayObject* o = d->object;
    uint32_t ok = 0;
    if (!ddcCapable(d)) {
        if (!(o->DisplayAdjustmentMask & kEmulatedEdidBit) || o->GetEmulatedEdid == nullptr) return 0;
        ok = o->GetEmulatedEdid(d->context, out) ? 1 : 0;
    } else {
        out->length = 256;
        // Version 0 makes EdidDisplayTypes answer 0, so a read that brings nothing is not taken
        // for a claim about the type.
        out->version = 0;
        bool select = has(o, dispop::kSelectDdcConnector, reinterpret_cast<const void*>(o->SelectDdcConnector));
        // Once a read has succeeded, the connector chosen then is kept and no search is made.
        if (!select || (d->flags & dspflag::kEdidRead)) {
            ok = VslDdcReadEdid(h, d, out);
        } else {
            // Each connector in turn until one answers; the last one offered is still read.
            for (uint32_t i = 0;; ++i) {
                uint32_t more = o->SelectDdcConnector(d->context, i);
                ok = VslDdcReadEdid(h, d, out);
                if (ok || more == 0) break;
            }
        }
    }
    if (ok) {
        d->flags |= dspflag::kEdidRead;
        EdidFixVersion(out);
    }
    return ok;
}

uint32_t VslSharedOutputHasEdid(Hvsl* h, const VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    // Other displays are read into a scratch record, so the caller's stored block is not
    // overwritten.
    EdidRecord scratch{};
    if (o->DisplayType != dtype::kCv) {
        for (uint32_t i = 0; i < h->displayCount; ++i) {
            VslDisplayRecord& cv = h->displays[i];
            // The type tests come first, so the slow bus read is made just for displays that
            // exclude each other.
            if (&cv != d && cv.object->DisplayType == dtype::kCv && (cv.object->DisplayType & o->ExclusiveDisplayTypes) &&
                VslReadDisplayEdid(h, &cv, &scratch))
                return 1;
        }
        return 0;
    }
    if (VslGetConnectorCode(h, d) == kConnectorNotShared) return 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        VslDisplayRecord& other = h->displays[i];
        if (&other != d && (other.object->ExclusiveDisplayTypes & dtype::kCv) && VslReadDisplayEdid(h, &other, &scratch))
            return 1;
    }
    return 0;
}

uint32_t VslDetectDisplay(Hvsl* h, VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    uint32_t type = o->DisplayType;
    // Component video yields to a display on the shared output that can identify itself, before
    // its own adapter is asked.
    if (type == dtype::kCv && VslSharedOutputHasEdid(h, d)) return 0;
    if (ddcCapable(d)) {
        // Forgetting the earlier success makes the read search the connectors afresh, as the
        // display may have been moved.
        d->flags &= ~dspflag::kEdidRead;
        if (VslReadDisplayEdid(h, d, &d->edid)) {
            if (!(o->DisplayProperties & dprop::kDetectAfterEdid)) return 1;
        } else {
            // A block may have been read and then rejected for its type. If it names the other
            // kind, an analog display is reported absent under this rule, without trying the
            // object's own detection.
            uint32_t claimed = EdidDisplayTypes(&d->edid);
            if ((h->rules3 & kRuleRestrictCrtOnMismatch3) && (type & kAnalogTypes) && claimed != 0 && !(claimed & type))
                return 0;
            if (VslSharedOutputHasEdid(h, d)) return 0;
        }
    }
    // Last resort when no block settled the question; an object without a detection method counts
    // as not connected.
    return o->DetectDisplay ? (o->DetectDisplay(d->context) ? 1 : 0) : 0;
}

}  // namespace hlxqm
