// DDC line access and I2C transactions over a display's lines.
#include "miniport/vsl/ddc_access.h"

#include "miniport/vsl/ddc.h"

namespace hlxqm {

namespace {

// Runs I2C transactions over a display's two DDC lines through the display object's line
// operations. A transaction passes its length checks, needs line access and an identification
// block already read (or read now), and then either touches one line or goes on to a full
// transfer: optional bus reset, start, written bytes, read bytes, stop. Once bus traffic has
// begun, the failure paths of a transfer end in a stop. The adapter message is built by the
// display object and sent through the same transaction path.
constexpr uint32_t kClockLine = 1, kDataLine = 0;
constexpr uint32_t kReleased = 1, kLow = 0;
constexpr uint32_t kResetStall = 1500;  // microseconds the clock is held low
constexpr uint32_t kByteStall = 40;
constexpr uint32_t kStartRepeats = 10;
constexpr uint32_t kMessageBytes = 6;

void line(VslDisplayRecord* d, uint32_t level, uint32_t which) { d->object->WriteDdcLine(d->context, level, which); }

// Clock low, released, twice, then the clock must come back high.
bool resetBus(VslDisplayRecord* d) {
    line(d, kLow, kClockLine);
    VideoPortStallExecution(kResetStall);
    line(d, kReleased, kClockLine);
    line(d, kReleased, kDataLine);
    line(d, kLow, kClockLine);
    VideoPortStallExecution(kResetStall);
    line(d, kReleased, kClockLine);
    return DdcWaitClockHigh(d) != 0;
}

// No address is sent here beyond what `writeBytes` holds, so the caller puts the slave address
// first. There is no second start between writing and reading.
bool transfer(VslDisplayRecord* d, uint32_t flags, uint32_t writeLength, const uint8_t* writeBytes,
              uint32_t* readCount, uint8_t* readBuffer) {
    // A clock that does not come back still gets a stop, so the lines are
    // left released for the next caller.
    if ((flags & ddcop::kResetBus) && !resetBus(d)) {
        DdcStop(d);
        return false;
    }
    // The bound is inclusive, so eleven starts are sent. One start that fails ends the transfer.
    for (uint32_t i = 0; i <= kStartRepeats; ++i)
        if (DdcStart(d) == 0) {
            DdcStop(d);
            return false;
        }
    for (uint32_t i = 0; i < writeLength; ++i) {
        uint32_t acknowledged = DdcWriteByte(d, writeBytes[i]);
        VideoPortStallExecution(kByteStall);
        if (!acknowledged) {
            DdcStop(d);
            return false;
        }
    }
    if (readBuffer != nullptr) {
        uint32_t want = *readCount, got = 0;
        while (got < want) {
            // Each byte but the last is acknowledged, which tells the slave to send on: for four
            // bytes the argument runs 1, 1, 1, 0.
            uint32_t ok = DdcReadByte(d, &readBuffer[got], got + 1 < want ? 1 : 0);
            VideoPortStallExecution(kByteStall);
            // A read that breaks off still succeeds, and `*readCount` then holds only the bytes
            // that arrived.
            if (!ok) break;
            ++got;
        }
        *readCount = got;
    }
    DdcStop(d);
    return true;
}

}  // namespace

uint32_t VslDdcLinesAvailable(const VslDisplayRecord* d) {
    const VslDisplayObject* o = d ? d->object : nullptr;
    return o && (o->DisplayOperationMask & (dispop::kReadDdcLine | dispop::kWriteDdcLine)) ==
                    (dispop::kReadDdcLine | dispop::kWriteDdcLine) &&
           o->ReadDdcLine && o->WriteDdcLine;
}

uint32_t VslDdcTransaction(Hvsl* h, VslDisplayRecord* d, uint32_t type, uint32_t flags, uint32_t writeLength,
                           const uint8_t* writeBytes, uint32_t* readCount, uint8_t* readBuffer) {
    uint32_t wanted = readCount ? *readCount : 0;
    // The count is cleared before the checks, so a refusal reports 0 bytes read.
    if (readCount) *readCount = 0;
    if (writeLength > ddcop::kMaxBytes || wanted > ddcop::kMaxBytes || (writeLength && writeBytes == nullptr))
        return 0;
    if (!VslDdcLinesAvailable(d)) return 0;
    if (!(d->flags & dspflag::kEdidRead)) {
        EdidRecord edid{};
        if (VslReadDisplayEdid(h, d, &edid) == 0) return 0;
    }
    switch (type) {
        case ddcop::kReadClock:
        case ddcop::kReadData: {
            if (readBuffer == nullptr || readCount == nullptr) return 0;
            uint32_t which = type == ddcop::kReadClock ? kClockLine : kDataLine;
            readBuffer[0] = d->object->ReadDdcLine(d->context, which) ? 1 : 0;
            *readCount = 1;
            return 1;
        }
        case ddcop::kWriteClock:
        case ddcop::kWriteData: {
            // With nothing to write, the line is pulled low, as for a first byte of 0.
            uint32_t level = writeLength && writeBytes[0] ? kReleased : kLow;
            line(d, level, type == ddcop::kWriteClock ? kClockLine : kDataLine);
            return 1;
        }
        case ddcop::kTransfer: {
            uint32_t count = wanted;
            // `count` is a local copy, so the caller's count stays 0 if the transfer fails.
            // Without a count the read buffer is withheld and nothing is read.
            if (!transfer(d, flags, writeLength, writeBytes, &count, readCount ? readBuffer : nullptr)) return 0;
            if (readCount) *readCount = readBuffer ? count : 0;
            return 1;
        }
        default:
            return 0;
    }
}

// The adapter's control operation answers the message (at most six bytes)
// and its length; the form is {length, operation} in, the message out.
void VslSendAdapterMessage(Hvsl* h, VslDisplayRecord* d) {
    const VslDisplayObject* o = d ? d->object : nullptr;
    if (o == nullptr || !(o->DisplayOperationMask & dispop::kDongleControl) || o->DongleControl == nullptr) return;
    uint32_t request[2] = {kMessageBytes, 0};
    uint8_t message[kMessageBytes] = {};
    uint32_t length = o->DongleControl(d->context, request, message);
    if (length == 0) return;
    // The length comes from the display object, so it is cut to the six bytes that `message`
    // holds.
    if (length > kMessageBytes) length = kMessageBytes;
    uint8_t reply = 0;
    // One byte is read back after the message, and neither it nor the result is used.
    uint32_t count = 1;
    VslDdcTransaction(h, d, ddcop::kTransfer, ddcop::kResetBus, length, message, &count, &reply);
}

}  // namespace hlxqm
