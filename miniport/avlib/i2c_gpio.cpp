// The multimedia I2C bus and the GPIO pin. The bus has one owner at a time,
// known by its cookie; an owner silent for more than five seconds loses it to
// the next opener. Every wait on the chip is bounded in simulated time.
#include "miniport/avlib/i2c_gpio.h"

#include <cstring>

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"
#include "miniport/avlib/interfaces.h"

using namespace avlib;

namespace {

// I2C engine bytes.
constexpr uint32_t kControl0 = 0x90;  // bit 0 done, 1 no acknowledge, 2 halted (write 1 to clear)
constexpr uint32_t kControl1 = 0x91;  // bit 0 start, 1 stop, 2 receive, 3 abort, 4 go
constexpr uint32_t kPrescaleLow = 0x92, kPrescaleHigh = 0x93;
constexpr uint32_t kDataCount = 0x94, kAddressCount = 0x95, kResetByte = 0x96, kTimeLimit = 0x97, kDataByte = 0x98;
constexpr uint8_t kDone = 0x1, kNoAck = 0x2, kHalted = 0x4;
// kAbortAndGo is bit 3 (abort) plus bit 4 (go), so it already contains kGo, the bit that
// EngineReset waits on.
constexpr uint8_t kReceive = 0x4, kAbortAndGo = 0x18, kGo = 0x10;
constexpr uint8_t kPrescale = 0x32;
constexpr uint32_t kPollStepUs = 50;

constexpr uint32_t kPciCommand = 4;
constexpr uint16_t kMemorySpace = 0x2;

// Divided by the clock rate it gives the length of one wait on the software bus: a rate of 625
// gives 100 µs. Rates above 62500 give 0.
constexpr uint32_t kBitTimeNumerator = 62500;  // µs x rate

// The software I2C lines by the hardware table's byte 0 (bit 7 set).
struct LineRow {
    // Compared with the low four bits of the hardware table's first byte; AvStartI2c copies the
    // matching row into the bus state.
    uint8_t lowNibble;
    uint32_t select, enable, output, input, dataMask, clockMask;
};
// Rows 8 and 9 use the same four registers and differ just in their data and clock bits, so
// changes to one pair must leave the other pair's bits alone.
constexpr LineRow kLineRows[] = {
    {7, 0x1A8, 0x1B0, 0x1AC, 0x1B4, 0x400000, 0x800000},
    {8, 0x198, 0x1A0, 0x19C, 0x1A4, 0x200, 0x400},
    {9, 0x198, 0x1A0, 0x19C, 0x1A4, 0x4000, 0x8000},
};
// Bit 7 is clear and the low nibble is 0xF, which AvStartI2c takes as neither engine nor software
// lines.
constexpr uint8_t kDefaultI2cByte = 0x0F;  // the default hardware table: no bus

// GPIO.
constexpr uint8_t kStartFreePins = 0x08;
constexpr uint8_t kPin3 = 0x08;
constexpr uint32_t kPin3Register = 0x198, kPin3Enable = 0x1A0, kPin3Level = 0x19C, kPin3Bit = 0x20000;
constexpr GUID kPrivateInterfaceType = {0x5C0E7A10, 0x2B61, 0x4D3F, {0x8E, 0x21, 0x7A, 0x4C, 0x90, 0xB1, 0xD0, 0x0C}};

// An open moves the word from kFree, or from a lapsed kOwned, to kTaking and then to kOwned.
// kTaking shuts out other openers while the winner still checks the device and sets the cookie.
enum Owner : uint32_t { kFree = 0, kOwned = 1, kTaking = 2 };

uint8_t I2cByte(const AVLibContext* ctx) {
    return ctx->hardwareTableLength ? ctx->hardwareTable[0] : kDefaultI2cByte;
}

// The register block is typed as 32-bit words; the cast makes the offset count bytes, which the
// engine's byte-wide registers need. Callers check that the block is mapped.
volatile UCHAR* ByteAt(const AVLibContext* ctx, uint32_t offset) {
    return reinterpret_cast<volatile UCHAR*>(const_cast<volatile uint32_t*>(ctx->registers)) + offset;
}
uint8_t ReadByte(const AVLibContext* ctx, uint32_t offset) {
    return ctx->registers ? VideoPortReadRegisterUchar(ByteAt(ctx, offset)) : 0xFF;
}
void WriteByte(AVLibContext* ctx, uint32_t offset, uint8_t value) {
    if (ctx->registers) VideoPortWriteRegisterUchar(ByteAt(ctx, offset), value);
}

bool MemorySpaceOn(AVLibContext* ctx) {
    uint16_t command = 0;
    // The memory-space bit of the PCI command register says whether the device answers memory
    // accesses; a failed read counts as off.
    return AvReadPciConfig(ctx, kPciCommand, &command, sizeof(command)) && (command & kMemorySpace);
}

// Polls an engine byte until `done` says so, for at most kAvBusWaitMs of
// the machine's time; the last value read lands in *last.
template <typename Done>
bool PollByte(AVLibContext* ctx, uint32_t offset, Done done, uint8_t* last) {
    // The unsigned difference from this start time stays right when the millisecond counter wraps.
    const uint32_t begin = AvMilliseconds(ctx);
    for (;;) {
        *last = ReadByte(ctx, offset);
        if (done(*last)) return true;
        // The value is tested before the time, so a byte that becomes ready during the last delay
        // still succeeds, and at least one read takes place.
        if (AvMilliseconds(ctx) - begin >= kAvBusWaitMs) return false;
        AvDelay(ctx, kPollStepUs);
    }
}

// ---- the chip's engine ----

void EngineLines(AVLibContext* ctx) {
    // The three writes are ordered: the reset byte goes from 3 to 2, which drops its bit 0, before
    // the control byte is written.
    WriteByte(ctx, kResetByte, 3);
    WriteByte(ctx, kResetByte, 2);
    WriteByte(ctx, kControl0, 0xA7);
}

bool EngineReset(AVLibContext* ctx) {
    // Status bits are cleared by writing ones to them, so leftovers of an earlier transfer go
    // before the abort is issued.
    WriteByte(ctx, kControl0, kDone | kNoAck | kHalted);
    WriteByte(ctx, kControl1, kAbortAndGo);
    uint8_t last = 0;
    // The engine drops its go bit when the abort is through; false means it was still set at the
    // end of the wait.
    return PollByte(ctx, kControl1, [](uint8_t v) { return !(v & kGo); }, &last);
}

// Runs one bus step on the chip's engine: set up the lines and timing, load the byte, set go, then
// poll for the end. The outcome is left in c->status, and c->data changes just for a read that
// completed.
void EngineTransfer(AVLibContext* ctx, I2CControl* c) {
    AvI2cGpioState& s = ctx->i2c;
    c->status = kBusDone;
    EngineLines(ctx);
    WriteByte(ctx, kControl0, 7);
    WriteByte(ctx, kControl0, 0x20);
    WriteByte(ctx, kPrescaleLow, kPrescale);
    WriteByte(ctx, kPrescaleHigh, kPrescale);
    WriteByte(ctx, kTimeLimit, static_cast<uint8_t>((s.clockRate * 5) >> 10));
    // The result is cut to a byte: a rate of 2048 gives 10240 >> 10 = 10. The rate enters the
    // engine's set-up here alone, as both prescale bytes are fixed.
    uint8_t control = static_cast<uint8_t>(c->flags & (kI2cFlagStart | kI2cFlagStop));
    // The start and stop flags go straight into the control byte, so their values must keep
    // matching the engine's bits 0 and 1. With neither read nor write, just these flags are sent.
    const bool read = c->command == kI2cRead, write = c->command == kI2cWrite;
    if (write) WriteByte(ctx, kDataByte, static_cast<uint8_t>(c->data));
    if (read) control |= kReceive;
    if (read || write) {
        // Sets the low nibble to one data byte and keeps the high nibble; the next line clears the
        // low three bits of the address count and keeps the rest.
        WriteByte(ctx, kDataCount, static_cast<uint8_t>((ReadByte(ctx, kDataCount) & 0xF0) | 1));
        WriteByte(ctx, kAddressCount, static_cast<uint8_t>(ReadByte(ctx, kAddressCount) & 0xF8));
    }
    // Clears an old halt before go is set, since the poll below would otherwise end on it at once.
    WriteByte(ctx, kControl0, kHalted);
    WriteByte(ctx, kControl1, control | kGo);
    uint8_t flags = 0;
    const bool ended = PollByte(ctx, kControl0, [](uint8_t v) { return (v & (kDone | kHalted)) != 0; }, &flags);
    // Covers both a timeout and a halt without done. A halt is cleared so that it does not carry
    // over to the next transfer.
    if (!ended || !(flags & kDone)) {
        c->status = kBusError;
        if (flags & kHalted) WriteByte(ctx, kControl0, kHalted);
        return;
    }
    // A missing acknowledge is an error just for a write whose caller asked for the check.
    if (write && (c->flags & kI2cFlagAck) && (flags & kNoAck)) c->status = kBusError;
    if (read) c->data = ReadByte(ctx, kDataByte);
}

// ---- software I2C on two GPIO lines ----

struct Lines {
    // The bus is driven by plain register writes with waits in between. An object holds references
    // into the context and a wait fixed at creation, so it is made anew for each transfer through
    // LinesOf and must not outlive the context.
    AVLibContext* ctx;
    const AvI2cGpioState& s;
    uint32_t bitTime;

    void wait() const { AvDelay(ctx, bitTime); }
    void change(uint32_t reg, uint32_t mask, bool on) const {
        // Read, modify and write back, because other pins share these registers and must keep
        // their state.
        const uint32_t v = AvReadRegister(ctx, reg);
        AvWriteRegister(ctx, reg, on ? (v | mask) : (v & ~mask));
    }
    void enableData(bool on) const { change(s.enableRegister, s.dataMask, on); }
    void enableClock(bool on) const { change(s.enableRegister, s.clockMask, on); }
    bool senseData() const {
        // Data is released first so that the other side can drive it, then given time to settle.
        // The line stays released afterwards; dataSet enables it again.
        enableData(false);
        wait();
        return (AvReadRegister(ctx, s.inputRegister) & s.dataMask) != 0;
    }
    void clockSet(bool v) const {
        // The clock has to be an output before its level is changed. Each call spends three waits,
        // one before the change and two after it.
        enableClock(true);
        wait();
        change(s.outputRegister, s.clockMask, v);
        wait();
        wait();
    }
    void dataSet(bool v) const {
        enableData(true);
        wait();
        change(s.outputRegister, s.dataMask, v);
        wait();
        wait();
    }
    void start() const {
        enableClock(true);
        enableData(true);
        dataSet(true);
        wait();
        clockSet(true);
        wait();
        // Data falls while the clock is high, which is the I2C start condition. The clock is then
        // taken low, ready for the first bit.
        dataSet(false);
        wait();
        clockSet(false);
        wait();
    }
    void stop() const {
        enableClock(true);
        enableData(true);
        dataSet(false);
        wait();
        clockSet(true);
        wait();
        // Data rises while the clock is high, the I2C stop condition. The clock must therefore go
        // high before this, with data already low.
        dataSet(true);
        wait();
        enableData(false);
    }
    void writeByte(uint8_t v) const {
        enableClock(true);
        enableData(true);
        // The highest bit goes first, so 0xA0 is sent as 1, 0, 1, 0 and four zeros. Data changes
        // while the clock is low, since a change during a high clock would read as start or stop.
        // A bit takes twelve waits: three calls of three waits, plus one after each.
        for (int bit = 7; bit >= 0; --bit) {
            dataSet((v >> bit) & 1);
            wait();
            clockSet(true);
            wait();
            clockSet(false);
            wait();
        }
    }
    uint8_t readByte() const {
        enableClock(true);
        enableData(false);
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            clockSet(true);
            wait();
            // Sampled while the clock is high and shifted in from the right, so the first bit
            // received ends as bit 7.
            v = static_cast<uint8_t>(v << 1 | (senseData() ? 1 : 0));
            clockSet(false);
            wait();
        }
        return v;
    }
    bool receiveAck() const {
        enableClock(true);
        enableData(false);
        wait();
        clockSet(true);
        wait();
        // On the ninth clock the receiver pulls data low to acknowledge, so a low level means yes.
        const bool acked = !senseData();
        clockSet(false);
        wait();
        return acked;
    }
    void sendAck() const {
        enableClock(true);
        enableData(true);
        // Holds data low across one clock to acknowledge a byte read, then releases the line so
        // that the sender can drive the next one.
        dataSet(false);
        wait();
        clockSet(true);
        wait();
        clockSet(false);
        wait();
        enableData(false);
    }
    void initialise() const {
        enableData(true);
        enableClock(true);
        // Leaves both lines driven high, the idle state of the bus, from which start can pull data
        // low.
        change(s.outputRegister, s.dataMask, true);
        wait();
        change(s.outputRegister, s.clockMask, true);
        wait();
        clockSet(true);
    }
};

Lines LinesOf(AVLibContext* ctx) {
    // A zero rate falls back to the default, which also keeps the division below from dividing by
    // zero.
    const uint32_t rate = ctx->i2c.clockRate ? ctx->i2c.clockRate : kAvI2cDefaultRate;
    return Lines{ctx, ctx->i2c, kBitTimeNumerator / rate};
}

void SoftwareTransfer(AVLibContext* ctx, I2CControl* c) {
    const Lines lines = LinesOf(ctx);
    c->status = kBusDone;
    // The order is that of the bus: start, then the byte with its acknowledge, then stop. A
    // missing acknowledge does not skip the stop, so the bus is still released.
    if (c->flags & kI2cFlagStart) lines.start();
    if (c->command == kI2cWrite) {
        lines.writeByte(static_cast<uint8_t>(c->data));
        // receiveAck stands first in the condition because its clock pulse has to happen even when
        // the caller does not care about the answer.
        if (!lines.receiveAck() && (c->flags & kI2cFlagAck)) c->status = kBusError;
    } else if (c->command == kI2cRead) {
        c->data = lines.readByte();
        if (c->flags & kI2cFlagAck) lines.sendAck();
    }
    if (c->flags & kI2cFlagStop) lines.stop();
}

// False when the engine's go bit never cleared within the wait's bound.
bool ResetBus(AVLibContext* ctx) {
    if (ctx->i2c.kind == kAvI2cEngine) return EngineReset(ctx);
    // On the software lines a stop condition puts the bus back to idle; there is no wait that
    // could fail, so the result is true.
    if (ctx->i2c.kind == kAvI2cSoftware) LinesOf(ctx).stop();
    return true;
}

bool BusUsable(const AVLibContext* ctx) {
    return ctx && (ctx->i2c.kind == kAvI2cEngine || ctx->i2c.kind == kAvI2cSoftware);
}

uint32_t NextI2cCookie(AvI2cGpioState& s) {
    uint32_t next = s.cookie + 1;
    // Zero is kept for "no cookie", the value a refused or closed request carries, so 0xFFFFFFFF
    // is followed by 1.
    if (next == 0) next = 1;
    return next;
}

// ---- GPIO ----

AvGpioSlot* FindPinSlot(AvI2cGpioState& s, uint32_t cookie, uint8_t pins) {
    // A slot with cookie 0 is free and cannot match. The pins asked for must all belong to the
    // slot: one holding 0x08 matches 0x08 but not 0x18. With no pins given the cookie alone
    // decides.
    for (AvGpioSlot& slot : s.slots)
        if (slot.cookie && slot.cookie == cookie && (slot.pins & pins) == pins) return &slot;
    return nullptr;
}

uint32_t NextGpioCookie(AvI2cGpioState& s) {
    // Ends because the slots are finite: zero and cookies still in use after a wrap are stepped
    // over.
    for (;;) {
        s.gpioCookie += 1;
        if (s.gpioCookie == 0) continue;
        bool used = false;
        for (const AvGpioSlot& slot : s.slots) used = used || slot.cookie == s.gpioCookie;
        if (!used) return s.gpioCookie;
    }
}

// Just the first byte of the pin mask counts, and a null pointer reads as no pins.
uint8_t RequestedPins(const GPIOControl* c) { return c->pins ? c->pins[0] : 0; }

uint32_t GpioFail(GPIOControl* c, uint32_t status, uint32_t result) {
    c->status = status;
    return result;
}

}  // namespace

// Picks the bus from the hardware table's first byte. 0x05 has bit 7 clear and a nibble other than
// 0xF, so it means the engine; 0x87 means the software lines of row 7; 0x0F, or 0x85 with no
// matching row, means no bus.
uint32_t AvStartI2c(AVLibContext* ctx) {
    AvI2cGpioState& s = ctx->i2c;
    s.clockRate = kAvI2cDefaultRate;
    s.owner = kFree;
    const uint8_t b = I2cByte(ctx);
    s.kind = kAvI2cNone;
    if ((b & 0xF) != 0xF && !(b & 0x80)) s.kind = kAvI2cEngine;
    if (b & 0x80)
        for (const LineRow& row : kLineRows)
            if ((b & 0xF) == row.lowNibble) {
                s.kind = kAvI2cSoftware;
                s.selectRegister = row.select;
                s.enableRegister = row.enable;
                s.outputRegister = row.output;
                s.inputRegister = row.input;
                s.dataMask = row.dataMask;
                s.clockMask = row.clockMask;
            }
    if (s.kind == kAvI2cNone) return kAvNotStarted;
    // The lines are set up before the reset, which already needs them; the default rate was stored
    // above because the software lines take their wait from it.
    if (s.kind == kAvI2cEngine) EngineLines(ctx);
    else LinesOf(ctx).initialise();
    ResetBus(ctx);
    s.cookie = kAvI2cFirstCookie;
    return kAvStarted;
}

uint32_t AvStartGpio(AVLibContext* ctx) {
    AvI2cGpioState& s = ctx->i2c;
    // Pin 3 is the one pin that can be opened. Restarting also empties the slots, so cookies
    // handed out before stop matching.
    s.freePins = kStartFreePins;
    for (AvGpioSlot& slot : s.slots) slot = AvGpioSlot{};
    s.gpioCookie = kAvGpioFirstCookie;
    return kAvStarted;
}

// Does not check who owns the bus; AvI2cAccessOn does that before calling. The result is in
// c->status alone.
void AVLibI2cTransfer(AVLibContext* ctx, I2CControl* c) {
    if (ctx == nullptr || c == nullptr) return;
    if (ctx->i2c.kind == kAvI2cEngine) EngineTransfer(ctx, c);
    else if (ctx->i2c.kind == kAvI2cSoftware) SoftwareTransfer(ctx, c);
    else c->status = kBusError;
}

uint32_t AvI2cOpenOn(AVLibContext* ctx, uint32_t open, I2CControl* c) {
    if (!BusUsable(ctx) || c == nullptr) return kStatusNoContext;
    if (AvFeatureOff(ctx, kAvOffI2c)) {
        c->status = kBusError;
        return kStatusInvalidParameter;
    }
    AvI2cGpioState& s = ctx->i2c;
    if (!open) {
        if (c->cookie != s.cookie) {
            c->status = kBusError;
            return kStatusInvalidHandle;
        }
        // The cookie in the state stays, but the owner word now bars it: an access needs both a
        // matching cookie and kOwned.
        __atomic_store_n(&s.owner, kFree, __ATOMIC_RELEASE);
        c->cookie = 0;
        c->status = kBusDone;
        return kStatusSuccess;
    }
    // The take is one compare-exchange: of two openers that both find the
    // bus free (or lapsed) only one moves the owner word on, however long
    // after its look (and the clock read that judges a lapse) it comes.
    uint32_t seen = __atomic_load_n(&s.owner, __ATOMIC_ACQUIRE);
    const uint32_t now = AvMilliseconds(ctx);
    const bool held = seen == kTaking ||
                      (seen == kOwned && now - __atomic_load_n(&s.lastCall, __ATOMIC_ACQUIRE) <= kAvI2cOwnershipMs);
    // On success seen still holds the state that was replaced, kFree or a lapsed kOwned. A
    // difference exactly equal to the limit still counts as held.
    if (held || !__atomic_compare_exchange_n(&s.owner, &seen, kTaking, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        c->status = kBusBusy;
        c->cookie = 0;
        return kStatusDeviceBusy;
    }
    if (!MemorySpaceOn(ctx)) {
        // Puts the earlier state back, so a lapsed owner is not cut off by an open that failed,
        // and the word does not stay at kTaking, which would block later opens.
        __atomic_store_n(&s.owner, seen, __ATOMIC_RELEASE);
        c->status = kBusError;
        return kStatusNoContext;
    }
    // The new cookie is what shuts out a lapsed owner, whose old one no longer matches.
    s.cookie = NextI2cCookie(s);
    __atomic_store_n(&s.lastCall, now, __ATOMIC_RELEASE);
    c->cookie = s.cookie;
    c->status = kBusDone;
    // Set last with release order, so whoever sees kOwned also sees the new cookie and call time.
    __atomic_store_n(&s.owner, kOwned, __ATOMIC_RELEASE);
    return kStatusSuccess;
}

uint32_t AvI2cAccessOn(AVLibContext* ctx, I2CControl* c) {
    if (c == nullptr) return kStatusInvalidParameter;
    if (!BusUsable(ctx)) {
        c->status = kBusError;
        return kStatusNoContext;
    }
    if (AvFeatureOff(ctx, kAvOffI2c)) {
        c->status = kBusError;
        return kStatusInvalidParameter;
    }
    AvI2cGpioState& s = ctx->i2c;
    // The cookie alone is not enough, since it remains in the state after a close and while a new
    // owner is being set.
    if (c->cookie != s.cookie || __atomic_load_n(&s.owner, __ATOMIC_ACQUIRE) != kOwned) {
        c->status = kBusBusy;
        return kStatusInvalidHandle;
    }
    uint32_t result = kStatusSuccess;
    switch (c->command) {
    case kI2cNone:
    case kI2cRead:
    case kI2cWrite:
        // The rate is a divisor for the software bus, so zero is refused. The return value stays
        // kStatusSuccess here, as it does for a failed transfer; callers must look at c->status.
        if (c->clockRate == 0) {
            c->status = kBusError;
            break;
        }
        // Stays in the state after the call, so a later reset on the software lines uses the same
        // timing.
        s.clockRate = c->clockRate;
        AVLibI2cTransfer(ctx, c);
        break;
    case kI2cReset:
        // A reset the engine never finished leaves the bus unusable: the
        // caller is told so rather than handed a done status.
        c->status = ResetBus(ctx) ? kBusDone : kBusError;
        break;
    case kI2cStatus: c->status = kBusDone; break;
    default:
        c->status = kBusError;
        result = kStatusInvalidParameter;
        break;
    }
    // Renews the ownership, also after a failed command. The time is taken after the transfer, so
    // a slow one does not count as silence.
    __atomic_store_n(&s.lastCall, AvMilliseconds(ctx), __ATOMIC_RELEASE);
    return result;
}

uint32_t AVLibI2cOpen(void* deviceObject, uint32_t open, I2CControl* c) {
    // A device object without a context gives null, which AvI2cOpenOn answers with
    // kStatusNoContext.
    return AvI2cOpenOn(AvAssociatedContext(deviceObject), open, c);
}

uint32_t AVLibI2cAccess(void* deviceObject, I2CControl* c) {
    return AvI2cAccessOn(AvAssociatedContext(deviceObject), c);
}

uint32_t AVLibGpioOpen(void* deviceObject, uint32_t, GPIOControl* c) {
    AVLibContext* ctx = AvAssociatedContext(deviceObject);
    if (ctx == nullptr || c == nullptr) return kStatusNoContext;
    if (AvFeatureOff(ctx, kAvOffGpio)) return GpioFail(c, kBusError, kStatusInvalidParameter);
    // Requests run to their end within the call, so one that names a completion routine is
    // refused.
    if (c->asyncCompletion) return GpioFail(c, kBusNoAsync, kStatusInvalidParameter);
    AvI2cGpioState& s = ctx->i2c;
    switch (c->command) {
    case kGpioOpen:
        // Describes the interface and takes no pins; a caller gets a cookie from kGpioOpenPins.
        c->flags = 0;
        c->bufferSize = 0;
        c->pinCount = 0;
        std::memcpy(c->privateInterfaceType, &kPrivateInterfaceType, sizeof(c->privateInterfaceType));
        c->privateInterfaceRoutine = reinterpret_cast<void*>(&AVLibQueryPrivateInterface);
        c->status = kBusDone;
        return kStatusSuccess;
    case kGpioOpenPins: {
        // The product is formed in 64 bits: 0x10000 times 0x10000 would be 0 in 32 bits and pass
        // the limit of one.
        if (c->pins == nullptr || uint64_t{c->flags} * c->bufferSize > 1)
            return GpioFail(c, kBusError, kStatusInvalidParameter);
        const uint8_t pins = RequestedPins(c);
        AvGpioSlot* slot = nullptr;
        for (AvGpioSlot& candidate : s.slots)
            if (candidate.cookie == 0) {
                slot = &candidate;
                break;
            }
        // Asks for a free slot and for every requested pin to be free. With 0x08 free, 0x08 leaves
        // nothing over, while 0x18 leaves 0x10 and is busy. Nothing has been changed yet when this
        // fails.
        if (slot == nullptr || (pins & ~s.freePins)) return GpioFail(c, kBusBusy, kStatusDeviceBusy);
        slot->pins = pins;
        s.freePins = static_cast<uint8_t>(s.freePins & ~pins);
        // The slot becomes taken with this write; its cookie is still 0 while the search for an
        // unused one runs.
        slot->cookie = NextGpioCookie(s);
        c->cookie = slot->cookie;
        c->status = kBusDone;
        return kStatusSuccess;
    }
    case kGpioClosePins: {
        AvGpioSlot* slot = FindPinSlot(s, c->cookie, RequestedPins(c));
        if (slot == nullptr) return GpioFail(c, kBusError, kStatusInvalidHandle);
        // Gives back the slot's whole set of pins, even if the request named just some of them.
        s.freePins = static_cast<uint8_t>(s.freePins | slot->pins);
        *slot = AvGpioSlot{};
        c->status = kBusDone;
        return kStatusSuccess;
    }
    default: return GpioFail(c, kBusError, kStatusInvalidParameter);
    }
}

uint32_t AVLibGpioAccess(void* deviceObject, GPIOControl* c) {
    AVLibContext* ctx = AvAssociatedContext(deviceObject);
    if (ctx == nullptr || c == nullptr) return kStatusNoContext;
    if (AvFeatureOff(ctx, kAvOffGpio)) return GpioFail(c, kBusError, kStatusInvalidParameter);
    if (c->asyncCompletion) return GpioFail(c, kBusNoAsync, kStatusInvalidParameter);
    const uint8_t pins = RequestedPins(c);
    // The cookie must name an open slot that holds the requested pins, so a closed cookie is
    // refused here.
    if (FindPinSlot(ctx->i2c, c->cookie, pins) == nullptr) return GpioFail(c, kBusError, kStatusInvalidHandle);
    if (!MemorySpaceOn(ctx)) return GpioFail(c, kBusError, kStatusNoContext);
    // One byte per pin group and a non-empty buffer; both commands below require it.
    const bool sized = c->byteCount == 1 && c->bufferSize != 0 && c->buffer != nullptr;
    switch (c->command) {
    case kGpioRead: {
        const uint32_t width = c->flags;
        if (!sized || (width != 1 && width != 2 && width != 4)) return GpioFail(c, kBusError, kStatusInvalidParameter);
        // The buffer must hold bufferSize elements of the given width: 4 elements of width 2 clear
        // 8 bytes.
        std::memset(c->buffer, 0, size_t{c->bufferSize} * width);
        c->status = kBusDone;
        return kStatusSuccess;
    }
    case kGpioWrite: {
        if (!sized) return GpioFail(c, kBusError, kStatusInvalidParameter);
        c->status = kBusDone;
        const uint8_t nibble = I2cByte(ctx) & 0xF;
        // The registers written here are the select, enable and output registers of software rows
        // 8 and 9, hence the test of the nibble. Bit 3 of the first buffer byte sets the level:
        // 0x08 drives it high, 0x00 low. With another nibble the write succeeds without touching a
        // register.
        if ((pins & kPin3) && (nibble == 8 || nibble == 9)) {
            AvWriteRegister(ctx, kPin3Register, kPin3Bit);
            AvWriteRegister(ctx, kPin3Enable, kPin3Bit);
            AvWriteRegister(ctx, kPin3Level, (c->buffer[0] & 0x08) ? kPin3Bit : 0);
        }
        return kStatusSuccess;
    }
    default: return GpioFail(c, kBusError, kStatusInvalidParameter);
    }
}
