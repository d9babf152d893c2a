// Interrupt sources and clients over the board's two enable/status banks:
// registration rules, reference counting, dispatch from the interrupt
// routine and the DPCs, masking and the DMA replay.
#include <string>
#include <vector>

#include "miniport/avlib/tests/avlib_fixture.h"

namespace avlib_testing {
namespace {

using namespace avlib;
namespace board = platform::board;

// Registers clients with the library through its long form (AVLibRegisterInterrupt) and its short
// form (AVLibRequestInterrupt), raises status bits on a simulated board, then runs the interrupt
// routine and the DPCs. Results are read from three places: the status field of the request, the
// board's registers with their write log, and a global list of client calls. That list keeps
// growing through a test, so one comparison of names shows the order in which the interrupt
// routine and the DPCs reached their clients. The register constants are byte offsets divided by
// 4, because the board is addressed by 32-bit word.
constexpr uint32_t kEnable0 = 0x40 / 4, kStatus0 = 0x44 / 4, kEnable1 = 0x908 / 4, kStatus1 = 0x90C / 4;
// A source id and its register bit are different numbers: clients name 0x20000001, while the
// enable and status registers carry the same source as 0x1000.
constexpr uint32_t kDmaSource = 0x20000001, kDmaMask = 0x1000;  // bank 0

// Every client call, in order: which client, with what info.
struct Call {
    std::string who;
    // A copy, so the values stay as they were during the call even after the library reuses or
    // changes its own structure.
    AVLibInterruptInfo info;
};
std::vector<Call> g_calls;
// The user context must be a C string here, since a std::string is built from it; clients
// registered with a null context are therefore used only where nothing is dispatched.
void Record(void* who, AVLibInterruptInfo* info) { g_calls.push_back({static_cast<const char*>(who), *info}); }
// Four functions with one body: registering the same callback again can return the existing
// handle, so tests that need separate clients pass different functions.
void RecordA(void* who, AVLibInterruptInfo* info) { Record(who, info); }
void RecordB(void* who, AVLibInterruptInfo* info) { Record(who, info); }
void RecordC(void* who, AVLibInterruptInfo* info) { Record(who, info); }
void RecordD(void* who, AVLibInterruptInfo* info) { Record(who, info); }

std::vector<std::string> Callers() {
    std::vector<std::string> out;
    for (const Call& c : g_calls) out.push_back(c.who);
    return out;
}

// Gives the service routine the PVOID signature that VideoPortSynchronizeExecution calls; its
// result comes back as the result of that call.
BOOLEAN RunIsr(PVOID context) { return AVLibServiceInterrupt(static_cast<AVLibContext*>(context)); }

class InterruptsTest : public AvlibTest {
protected:
    // The board is fetched after Load and before Start, and the context exists only once Start has
    // returned. The call list is global and outlives a fixture, so it is emptied here for each
    // test.
    void SetUp() override {
        AvlibTest::SetUp();
        g_calls.clear();
        Load();
        b_ = board::CurrentBoard();
        registers_ = static_cast<volatile uint32_t*>(b_->registerAperture());
        ctx_ = Start();
    }
    // The interrupt routine at device level, then the DPCs it queued.
    bool Interrupt() {
        // The claim is saved before the DPCs run, and the DPCs run even when it is false, so a
        // test expecting no claim would also see a client called from a DPC.
        const bool claimed = VideoPortSynchronizeExecution(Extension(), 1, &RunIsr, ctx_) != 0;
        platform::vport::RunDpcs();
        return claimed;
    }
    // Builds a registration that is accepted as it stands; tests then change single fields, so a
    // refusal can be traced to the field they changed.
    AVLibInterruptRegistration Client(uint32_t source, AVLibInterruptCallback isr, const char* who,
                                      uint32_t mode = 1, uint32_t level = 3) {
        AVLibInterruptRegistration r{};
        r.size = kIrqRegistrationSize;
        r.type = 64;
        r.operation = kIrqRegister;
        r.sourceId = source;
        r.mode = mode;
        r.level = level;
        // Bit 0 announces the interrupt routine's callback and bit 1 the DPC callback. The latter
        // stays null here, so a value of 2 or 3 without setting dpcCallback is refused as a
        // missing callback.
        r.callbacksPresent = 1;
        r.isrCallback = isr;
        r.userContext = const_cast<char*>(who);
        return r;
    }
    board::Board* b_ = nullptr;
    AVLibContext* ctx_ = nullptr;
};

// One row per faulty registration; rows with two faults show which check comes first.
struct BadRegistration {
    const char* name;
    // The rows fill these by position and all have one type, so a swapped pair would still
    // compile.
    uint32_t sourceId, size, type, mode, level, present;
    uint32_t status;
};
// Taken together the rows fix this order: source id, size, type, then the hardware bit and the
// callbacks, with mode and level after the callbacks. The first row is one past the end:
// 0x20100000 is bit 20 of group 1, which would be index 29 + 20 = 49, while the last valid index
// is 48.
constexpr BadRegistration kBadRegistrations[] = {
    {"index 49", 0x20100000, 48, 64, 1, 3, 1, kIrqBadSource},
    {"no bit", 0x20000000, 48, 64, 1, 3, 1, kIrqBadSource},
    {"two bits", 0x3, 48, 64, 1, 3, 1, kIrqBadSource},
    {"group 2", 0x40000001, 48, 64, 1, 3, 1, kIrqBadSource},
    {"source before size", 0x20100000, 44, 64, 1, 3, 1, kIrqBadSource},
    {"44 bytes", kDmaSource, 44, 64, 1, 3, 1, kIrqBadRequest},
    {"size before type", kDmaSource, 44, 3, 1, 3, 1, kIrqBadRequest},
    {"type 3", kDmaSource, 48, 3, 1, 3, 1, kIrqBadTypeModeLevel},
    {"type 256", kDmaSource, 48, 256, 1, 3, 1, kIrqBadTypeModeLevel},
    {"no hardware bit", 0x20, 48, 64, 1, 3, 1, kIrqNoHardwareBit},
    {"type before hardware bit", 0x20, 48, 0, 1, 3, 1, kIrqBadTypeModeLevel},
    {"dpc callback missing", kDmaSource, 48, 64, 1, 3, 2, kIrqMissingCallback},
    {"callbacks before mode", kDmaSource, 48, 64, 0, 3, 3, kIrqMissingCallback},
    {"mode 4", kDmaSource, 48, 64, 4, 3, 1, kIrqBadTypeModeLevel},
    {"level 0", kDmaSource, 48, 64, 1, 0, 1, kIrqBadTypeModeLevel},
};

TEST_F(InterruptsTest, FaultyRegistrationsAreRefusedInOrderWithoutTouchingTheBanks) {
    // Drops what was logged during start, so the empty write lists below speak only for the
    // refused registrations.
    b_->clearLog();
    for (const BadRegistration& c : kBadRegistrations) {
        SCOPED_TRACE(c.name);
        AVLibInterruptRegistration r = Client(c.sourceId, &RecordA, "a");
        r.size = c.size;
        r.type = c.type;
        r.mode = c.mode;
        r.level = c.level;
        r.callbacksPresent = c.present;
        // A refused registration still returns success; the reason is found only in the status
        // field, so callers have to check both.
        EXPECT_EQ(AVLibRegisterInterrupt(ctx_, &r), kStatusSuccess);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.sourceId, c.sourceId);
    }
    EXPECT_TRUE(b_->writesTo(kEnable0).empty());
    EXPECT_TRUE(b_->writesTo(kEnable1).empty());
}

TEST_F(InterruptsTest, OperationsOutsideTheFourAndSwitchedOffInterrupts) {
    AVLibInterruptRegistration r = Client(kDmaSource, &RecordA, "a");
    r.operation = 5;
    // An unknown operation fails the call itself, unlike a faulty registration, and sets the
    // status field as well.
    EXPECT_EQ(AVLibRegisterInterrupt(ctx_, &r), kStatusInvalidParameter);
    EXPECT_EQ(r.status, kIrqBadRequest);
    r.operation = kIrqReadGroup1;
    EXPECT_EQ(AVLibRegisterInterrupt(ctx_, &r), kStatusSuccess);
    // The read operation answers in sourceId: the group value 0x20000000 plus its twenty low bits,
    // 0xFFFFF, which are indexes 29 to 48.
    EXPECT_EQ(r.sourceId, 0x200FFFFFu) << "group 1 ids with a hardware bit";
    EXPECT_EQ(AVLibRegisterInterrupt(nullptr, &r), kStatusNoContext);

    // The flag is set after start, so it has to be looked at on each registration; both forms then
    // return success and report the refusal in status.
    ctx_->featureFlags |= kAvOffInterrupts;
    r = Client(kDmaSource, &RecordA, "a");
    EXPECT_EQ(AVLibRegisterInterrupt(ctx_, &r), kStatusSuccess);
    EXPECT_EQ(r.status, kIrqSwitchedOff);
    AVLibInterruptRequest q{kIrqRegister, 0, 0, kDmaSource, 2, &RecordA, nullptr};
    EXPECT_EQ(AVLibRequestInterrupt(ctx_, &q), kStatusSuccess);
    EXPECT_EQ(q.status, kIrqSwitchedOff);
}

TEST_F(InterruptsTest, SameCallbackTwiceGivesOneHandleAndOneReference) {
    b_->raiseStatus(kDmaMask);  // an old event: acknowledged before the enable
    // Cleared after the raise, so the log holds just what the two registrations write.
    b_->clearLog();
    AVLibInterruptRegistration first = Client(kDmaSource, &RecordA, "a");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &first), kStatusSuccess);
    EXPECT_EQ(first.status, kIrqDone);
    EXPECT_EQ(first.handle, kAvFirstHandle);
    AVLibInterruptRegistration again = Client(kDmaSource, &RecordA, "a");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &again), kStatusSuccess);
    EXPECT_EQ(again.handle, first.handle);
    // One write, setting the source's bit beside what the register held.
    const uint32_t before = b_->peekRegister(kEnable0) & ~kDmaMask;
    // A single entry also shows that the second registration did not write the enable register
    // again.
    EXPECT_EQ(b_->writesTo(kEnable0), (std::vector<uint32_t>{before | kDmaMask}));
    // Writing a status bit as 1 clears it, so the acknowledge carries only this source's bit and
    // leaves other pending events alone.
    EXPECT_EQ(b_->writesTo(kStatus0), (std::vector<uint32_t>{kDmaMask}));
    EXPECT_EQ(b_->peekRegister(kStatus0) & kDmaMask, 0u);
    EXPECT_FALSE(Interrupt()) << "the acknowledged old event does not fire";

    // One unregistration drops the only reference: the bit goes off.
    AVLibInterruptRegistration off = Client(kDmaSource, &RecordA, "a");
    off.operation = kIrqUnregister;
    off.handle = first.handle;
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &off), kStatusSuccess);
    EXPECT_EQ(off.handle, 0u);
    EXPECT_EQ(b_->peekRegister(kEnable0) & kDmaMask, 0u);
    // A handle that is not there: refused, nothing changes.
    off.handle = first.handle;
    EXPECT_EQ(AVLibRegisterInterrupt(ctx_, &off), kStatusInvalidHandle);
    EXPECT_EQ(off.status, kIrqBadRequest);
}

// Each source has one list per level with room for three clients. Handles count up and are not
// reused: a, b and c take the first three, the refused d takes none, low takes first + 3, and the
// later d gets first + 4 although it fills the place b left.
TEST_F(InterruptsTest, AFullListRefusesAndAFreedPlaceTakesTheNextClientLast) {
    AVLibInterruptRegistration a = Client(kDmaSource, &RecordA, "a"), b = Client(kDmaSource, &RecordB, "b"),
                               c = Client(kDmaSource, &RecordC, "c"), d = Client(kDmaSource, &RecordD, "d");
    for (auto* r : {&a, &b, &c}) ASSERT_EQ(AVLibRegisterInterrupt(ctx_, r), kStatusSuccess);
    EXPECT_EQ(c.handle, kAvFirstHandle + 2);
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &d), kStatusSuccess);
    EXPECT_EQ(d.status, kIrqNoRoom);
    // The other level's list is a list of its own.
    AVLibInterruptRegistration low = Client(kDmaSource, &RecordD, "low", 1, 1);
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &low), kStatusSuccess);
    EXPECT_EQ(low.status, kIrqDone);

    // Copying the registered structure carries its handle along, which the unregistration needs.
    AVLibInterruptRegistration off = b;
    off.operation = kIrqUnregister;
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &off), kStatusSuccess);
    d = Client(kDmaSource, &RecordD, "d");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &d), kStatusSuccess);
    EXPECT_EQ(d.status, kIrqDone);
    EXPECT_EQ(d.handle, kAvFirstHandle + 4);

    b_->raiseStatus(kDmaMask);
    EXPECT_TRUE(Interrupt());
    // Level 3 before level 1; inside a list, registration order.
    EXPECT_EQ(Callers(), (std::vector<std::string>{"a", "c", "d", "low"}));
}

// Mode 2 is the one-shot client and mode 1 stays armed. The source must remain enabled after the
// one-shot is done, because the armed client still depends on it.
TEST_F(InterruptsTest, AOneShotClientIsCalledOnceAndAnArmedOneEveryTime) {
    AVLibInterruptRegistration once = Client(kDmaSource, &RecordA, "once", 2);
    AVLibInterruptRegistration armed = Client(kDmaSource, &RecordB, "armed", 1);
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &once), kStatusSuccess);
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &armed), kStatusSuccess);
    for (int i = 0; i < 3; ++i) {
        b_->raiseStatus(kDmaMask);
        EXPECT_TRUE(Interrupt());
    }
    EXPECT_EQ(Callers(), (std::vector<std::string>{"once", "armed", "armed", "armed"}));
    // Entry 0 is the one-shot's single call and entries 1 to 3 belong to the armed client, so
    // entry 3 is the armed client's third call.
    EXPECT_EQ(g_calls[3].info.callCount, 3u) << "the count before the call";
    EXPECT_EQ(g_calls[3].info.handle, armed.handle);
    EXPECT_EQ(g_calls[3].info.sourceId, kDmaSource);
}

TEST_F(InterruptsTest, APendingBitThatIsNotEnabledIsNeitherAcknowledgedNorDispatched) {
    AVLibInterruptRegistration a = Client(kDmaSource, &RecordA, "a");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &a), kStatusSuccess);
    b_->raiseStatus(0x2000);  // source 0x20000002: nobody registered
    b_->clearLog();
    // Status bits count only when enabled too. Claiming this one would acknowledge an event that
    // no client has asked for.
    EXPECT_FALSE(Interrupt());
    EXPECT_TRUE(b_->writesTo(kStatus0).empty());
    EXPECT_EQ(b_->peekRegister(kStatus0) & 0x2000, 0x2000u);
    b_->raiseStatus(kDmaMask);
    EXPECT_TRUE(Interrupt());
    // Both bits are pending now, 0x3000 in all, yet only 0x1000 is written back; 0x2000 stays
    // pending.
    EXPECT_EQ(b_->writesTo(kStatus0), (std::vector<uint32_t>{kDmaMask}));
    EXPECT_EQ(Callers(), (std::vector<std::string>{"a"}));
}

TEST_F(InterruptsTest, AChipReadingAllOnesIsNotAnswering) {
    AVLibInterruptRegistration a = Client(kDmaSource, &RecordA, "a");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &a), kStatusSuccess);
    // All ones includes the client's enabled bit 0x1000, so on the status alone the client would
    // be called.
    b_->forceBits(kStatus0, 0, 0xFFFFFFFF);
    // The second register consulted: the chip counts as not answering only when this one reads all
    // ones as well.
    b_->forceBits(0x200 / 4, 0, 0xFFFFFFFF);
    b_->clearLog();
    EXPECT_FALSE(Interrupt());
    EXPECT_TRUE(b_->writesTo(kStatus0).empty());
    EXPECT_TRUE(g_calls.empty());
    // All ones in the status alone is a status like any other.
    b_->forceBits(0x200 / 4, 0, 0);
    EXPECT_TRUE(Interrupt());
    EXPECT_EQ(Callers(), (std::vector<std::string>{"a"}));
}

// One registration with both callbacks makes two nodes under one handle, which is why the slot
// registered next gets the handle directly after it. The enable bit is shared by the nodes and the
// slot and goes off only when the last of them leaves.
TEST_F(InterruptsTest, BankOneSourcesReachTheDpcListsAndSlots) {
    constexpr uint32_t kSource = 0x20000010, kMask = 0x200;  // bank 1
    AVLibInterruptRegistration both = Client(kSource, &RecordA, "isr", 1, 2);
    both.callbacksPresent = 3;
    both.dpcCallback = &RecordB;
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &both), kStatusSuccess);
    AVLibInterruptRequest slot{kIrqRegister, 0, 0, kSource, 2, &RecordC, const_cast<char*>("slot")};
    ASSERT_EQ(AVLibRequestInterrupt(ctx_, &slot), kStatusSuccess);
    EXPECT_EQ(slot.status, kIrqDone);
    EXPECT_EQ(slot.handle, both.handle + 1);
    EXPECT_EQ(b_->peekRegister(kEnable1), kMask);
    EXPECT_EQ(b_->peekRegister(kEnable0) & kMask, 0u);

    b_->raiseStatus1(kMask);
    EXPECT_TRUE(Interrupt());
    EXPECT_EQ(b_->peekRegister(kStatus1), 0u);
    // The interrupt routine's list first, then the list DPC, then the slot DPC.
    EXPECT_EQ(Callers(), (std::vector<std::string>{"isr", "isr", "slot"}));

    // Both nodes go with the one handle; the slot keeps the source on.
    AVLibInterruptRegistration off = both;
    off.operation = kIrqUnregister;
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &off), kStatusSuccess);
    EXPECT_EQ(off.status, kIrqDone);
    // The slot still holds a reference, so removing the list client must leave the bit set.
    EXPECT_EQ(b_->peekRegister(kEnable1), kMask);
    slot.operation = kIrqUnregister;
    ASSERT_EQ(AVLibRequestInterrupt(ctx_, &slot), kStatusSuccess);
    EXPECT_EQ(b_->peekRegister(kEnable1), 0u);
}

TEST_F(InterruptsTest, MaskingWritesZerosAndTheUnmaskWritesTheEnabledMasksBack) {
    AVLibInterruptRequest dma{kIrqRegister, 0, 0, kDmaSource, 1, &RecordA, const_cast<char*>("dma")};
    ASSERT_EQ(AVLibRequestInterrupt(ctx_, &dma), kStatusSuccess);
    // Source 0x100 is bit 0x1 of bank 1, so the mask and unmask have to handle both banks.
    AVLibInterruptRegistration bank1 = Client(0x100, &RecordB, "b1");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &bank1), kStatusSuccess);
    AVLibMaskInterrupts(ctx_, 1);
    EXPECT_EQ(b_->peekRegister(kEnable0), 0u);
    EXPECT_EQ(b_->peekRegister(kEnable1), 0u);
    b_->raiseStatus(kDmaMask);  // happened while masked: dropped at the unmask
    AVLibMaskInterrupts(ctx_, 0);
    // The registers read zero while masked, so the value written back has to come from masks the
    // library keeps itself.
    EXPECT_EQ(b_->peekRegister(kEnable0), kDmaMask);
    EXPECT_EQ(b_->peekRegister(kEnable1), 0x1u);
    EXPECT_EQ(b_->peekRegister(kStatus0) & kDmaMask, 0u);

    // The replay calls the DMA slot client directly, with no status bit pending and no DPC run;
    // the list client b1 is not called.
    AVLibReplayDmaSources(ctx_);
    ASSERT_EQ(Callers(), (std::vector<std::string>{"dma"}));
    EXPECT_EQ(g_calls[0].info.sourceId, kDmaSource);
    EXPECT_EQ(g_calls[0].info.handle, dma.handle);
}

// A DMA-style slot client that lets go of its source from inside its call.
struct SelfRemoving {
    AVLibContext* ctx;
    // Registered in place, so the handle written by the registration is here when the callback
    // needs it.
    AVLibInterruptRequest request;
    uint32_t calls;
};
// Turns the stored request into an unregistration and sends it while the library is still walking
// its slots, so the walk must not rely on this slot after the call. The result is left in the
// request for the test to check.
void RemoveSelf(void* user, AVLibInterruptInfo*) {
    auto* s = static_cast<SelfRemoving*>(user);
    ++s->calls;
    s->request.operation = kIrqUnregister;
    AVLibRequestInterrupt(s->ctx, &s->request);
}

TEST_F(InterruptsTest, ASlotClientMayUnregisterFromInsideItsCall) {
    SelfRemoving s{ctx_, {kIrqRegister, 0, 0, kDmaSource, 1, &RemoveSelf, nullptr}, 0};
    // Must be set before the registration, as the callback finds its state through this pointer.
    s.request.userContext = &s;
    ASSERT_EQ(AVLibRequestInterrupt(ctx_, &s.request), kStatusSuccess);
    b_->raiseStatus(kDmaMask);
    EXPECT_TRUE(Interrupt());
    EXPECT_EQ(s.calls, 1u);
    EXPECT_EQ(s.request.status, kIrqDone);
    EXPECT_EQ(b_->peekRegister(kEnable0) & kDmaMask, 0u);
    // The replay after a mode change may do the same.
    s.request = {kIrqRegister, 0, 0, kDmaSource, 1, &RemoveSelf, &s};
    ASSERT_EQ(AVLibRequestInterrupt(ctx_, &s.request), kStatusSuccess);
    AVLibReplayDmaSources(ctx_);
    // One call from the interrupt and one from the replay.
    EXPECT_EQ(s.calls, 2u);
    EXPECT_EQ(b_->peekRegister(kEnable0) & kDmaMask, 0u);
}

TEST_F(InterruptsTest, ShortFormSlotsAreThreePerSource) {
    AVLibInterruptCallback callbacks[] = {&RecordA, &RecordB, &RecordC, &RecordD};
    std::vector<uint32_t> statuses;
    for (auto* cb : callbacks) {
        // A null context is fine here, since no interrupt is raised and the Record functions are
        // never called.
        AVLibInterruptRequest q{kIrqRegister, 0, 0, kDmaSource, 2, cb, nullptr};
        AVLibRequestInterrupt(ctx_, &q);
        statuses.push_back(q.status);
    }
    EXPECT_EQ(statuses, (std::vector<uint32_t>{kIrqDone, kIrqDone, kIrqDone, kIrqNoRoom}));
    AVLibInterruptRequest unknown{kIrqUnregister, 0x1234, 0, kDmaSource, 2, nullptr, nullptr};
    EXPECT_EQ(AVLibRequestInterrupt(ctx_, &unknown), kStatusInvalidHandle);
    EXPECT_EQ(unknown.status, kIrqBadRequest);
    // Neither the refused fourth client nor the unknown handle may cost the three registered ones
    // their enable bit.
    EXPECT_EQ(b_->peekRegister(kEnable0) & kDmaMask, kDmaMask);
}

// The core hears when the library's first source goes on and its last one off.
std::vector<uint32_t> g_toggles;
void ToggleWord(void*, uint32_t on, uint32_t* word) {
    g_toggles.push_back(on);
    // Flips the word instead of setting it, so a second call with on set would bring it back to 0
    // and show up in the test.
    if (on) *word = !*word;
}

TEST_F(InterruptsTest, TheCoreHearsTheFirstSourceGoOnAndTheLastGoOff) {
    g_toggles.clear();
    ctx_->hooks.toggleWord = &ToggleWord;
    AVLibInterruptRegistration a = Client(kDmaSource, &RecordA, "a"), b = Client(0x100, &RecordB, "b");
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &a), kStatusSuccess);
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &b), kStatusSuccess);
    EXPECT_EQ(g_toggles, (std::vector<uint32_t>{1}));
    // The word was 0 and was flipped once, which also shows that the hook is handed this very
    // field.
    EXPECT_EQ(ctx_->interrupts.interruptsOn, 1u);
    a.operation = b.operation = kIrqUnregister;
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &a), kStatusSuccess);
    // Silent, because b in the other bank is still on: the count covers the whole library, not one
    // bank.
    EXPECT_EQ(g_toggles, (std::vector<uint32_t>{1}));
    ASSERT_EQ(AVLibRegisterInterrupt(ctx_, &b), kStatusSuccess);
    EXPECT_EQ(g_toggles, (std::vector<uint32_t>{1, 0}));
}

// Bit n of group 0 has index n, for n up to 28; bit n of group 1 has index 29 + n, so 0x20080000,
// bit 19, gives 48. Bit 20 would give 49 and is answered with -1.
TEST(InterruptSources, IdsMapToIndexesAndTheTableRowsMatch) {
    EXPECT_EQ(AvSourceIndex(0x1), 0);
    EXPECT_EQ(AvSourceIndex(0x10000000), 28);
    EXPECT_EQ(AvSourceIndex(0x20000001), 29);
    EXPECT_EQ(AvSourceIndex(0x20080000), 48);
    EXPECT_EQ(AvSourceIndex(0x20100000), -1);
    // The table is looked up by index, so a row's position must equal the index computed from its
    // id.
    for (uint32_t i = 0; i < kAvSourceCount; ++i) EXPECT_EQ(AvSourceIndex(kAvSourceTable[i].sourceId), int(i));
}

}  // namespace
}  // namespace avlib_testing
