// The controller object's memory and engine clocks on a PZ2 record (MT61
// offers neither clock programming nor state switching): limits and the
// clock-source relation, clock requests, the Ecodrive table, the change
// sequence in order on the register log, and its bounded waits.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "include/vbios.h"
#include "include/vsl_escape.h"
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;
namespace bs = pb::bios;

// PLL 0x0A: reference divider 27 on the 2700 crystal, so a clock is
// 200 x feedback / post; memory 138 (27600), engine 150 (30000), post 1.
constexpr uint32_t kMemoryEnginePll = 27 | 138u << 8 | 150u << 16;

vbios::EcodriveStateEntry State(uint16_t flags, uint32_t memory, uint32_t engine, uint8_t refresh = 0) {
    vbios::EcodriveStateEntry e{};
    e.Flags = flags;
    e.MemoryClock = memory;
    e.EngineClock = engine;
    e.RefreshCode = refresh;
    return e;
}

class HcuClocksTest : public HcuObjectTest {
protected:
    // Memory-clock table 15000-30000 (scripts) and 30000-35000; PLLs as above.
    static pb::BoardConfig Board(const std::function<void(pb::BiosSpec&)>& edit = {},
                                 std::vector<std::pair<uint32_t, uint32_t>> plls = {}) {
        pb::BoardConfig config = DefaultBoard();
        pb::BiosSpec& b = config.bios;
        b.hasMemoryClockTable = true;
        pb::BiosMemoryRange low{15000, 30000, {}};
        low.scripts.push_back({2, bs::Join({bs::ScriptWord(1, 0x100), {0x0F}, bs::ScriptWord(1, 0x100),
                                            bs::ScriptWord(2, 0x200), bs::ScriptEnd8()})});
        low.scripts.push_back({4, bs::Join({bs::ScriptRegister(0x100, 0, 0x11), bs::ScriptRegister(0x4000, 0, 0x22),
                                            bs::ScriptEnd16()})});
        low.scripts.push_back({3, bs::Join({bs::ScriptIndexed(0x40, 0, 0x7), bs::ScriptIndexed(0x20, 0, 0x5),
                                            bs::ScriptEnd8()})});
        b.memoryRanges = {low, {30000, 35000, {}}};
        if (edit) edit(b);
        config.plls[0x0A] = kMemoryEnginePll;
        for (auto p : plls) config.plls[p.first] = p.second;
        return config;
    }
    static void Ecodrive(pb::BiosSpec& b, uint8_t version, std::vector<vbios::EcodriveStateEntry> states) {
        b.hasPowerTable = true;
        b.hasEcodriveTable = true;
        b.ecodriveVersion = version;
        b.ecodriveStates = std::move(states);
    }
    void Start(const pb::BoardConfig& config, uint32_t familyCode = family::PZ2, bool dynamicRule = true) {
        EnableObject(config, familyCode, 128);
        if (!dynamicRule) return;
        SetDword("HCURULE_ENABLEDYNAMICCLOCKSETTING", 1);
        Reenable();
    }
    void Reenable() {
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = 384;
        ASSERT_EQ(list[0](Handle(), &context_, &adapter_, &object_), 1u);
    }
    uint32_t SetClocks(uint32_t relation, uint32_t memory, uint32_t engine) {
        const uint32_t r[4] = {32, relation, memory, engine};
        return object_.SetClockInfo(&context_, 0, r, nullptr);
    }
    uint32_t Event(uint32_t event, uint32_t value = 0, uint32_t controller = 0) {
        HcuEventRequest r{event, value};
        return object_.EnableSetEvent(&context_, controller, &r, nullptr);
    }
    // The write log as "R<byte offset>=<value>" and, for PLL data writes,
    // "P<index>=<value>".
    std::vector<std::string> Writes() {
        std::vector<std::string> out;
        uint32_t pllIndex = 0;
        char buf[48];
        for (const auto& a : board_->writeLog()) {
            if (a.index == 2) {
                pllIndex = a.value;
                continue;
            }
            if (a.index == 3) std::snprintf(buf, sizeof buf, "P%02X=%X", pllIndex & 0x3F, a.value);
            else std::snprintf(buf, sizeof buf, "R%03X=%X", a.index * 4, a.value);
            out.push_back(buf);
        }
        return out;
    }
    static long Find(const std::vector<std::string>& log, const std::string& prefix, long from = 0) {
        for (size_t i = static_cast<size_t>(from); i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
    // Makes state 1 ask for another memory clock, as if the present clocks
    // were another state's, and switches to it (event 5).
    void SwitchToStateOneAt(uint32_t memory) {
        context_.clocks.count = 2;
        context_.clocks.current = 2;
        context_.clocks.states[1].memoryClock = memory;
        context_.clocks.states[1].engineClock = 30000;
        board_->clearLog();
        EXPECT_EQ(Event(5, 0), 1u);
    }
};

TEST_F(HcuClocksTest, LimitsAndTheClockSourceRelation) {
    struct Case {
        uint32_t engineCode, memoryCode, relation;
    };
    // Code 7 in PLL 0x0D: the engine runs from the memory PLL; in 0x12: the reverse.
    const Case cases[] = {{7, 0, 2}, {0, 7, 1}, {0, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.relation);
        Start(Board({}, {{0x0D, k.engineCode}, {0x12, k.memoryCode}}));
        uint32_t r[20] = {80};
        ASSERT_EQ(object_.GetClockInfo(&context_, 0, nullptr, r), 1u);
        EXPECT_EQ(r[1], k.relation);
        EXPECT_EQ(r[2], 27500u);  // the BIOS default memory clock
        EXPECT_EQ(r[3], 27500u);
        EXPECT_EQ(r[4], 35000u);  // the table's largest limit
        EXPECT_EQ(r[5], 15000u);  // and smallest lowest clock
        EXPECT_EQ(r[10], 30000u);
        EXPECT_EQ(r[11], 30000u);
        // One PLL for both: the engine takes the memory range.
        EXPECT_EQ(r[12], k.relation ? 35000u : 30000u);
        EXPECT_EQ(r[13], k.relation ? 15000u : 30000u);
    }
    // A record announcing less than 80 bytes stays as it is.
    uint32_t r[20] = {79, 5};
    object_.GetClockInfo(&context_, 0, nullptr, r);
    EXPECT_EQ(r[1], 5u);
    // Registry limits count only from 6600 up to below 40000.
    SetDword("HCUOPTION_MaxMemClock", 40000);
    SetDword("HCUOPTION_MinMemClock", 6600);
    SetDword("HCUOPTION_MaxCoreClock", 39999);
    Reenable();
    EXPECT_EQ(context_.clocks.maxMemory, 35000u);
    EXPECT_EQ(context_.clocks.minMemory, 6600u);
    EXPECT_EQ(context_.clocks.maxEngine, 39999u);
}

TEST_F(HcuClocksTest, SetClockInfoAnswers) {
    Start(Board());
    ASSERT_NE(object_.OperationMask2 & opmask2::kSetClockInfo, 0u);
    struct Case {
        uint32_t relation, memory, engine, result;
    };
    const Case cases[] = {
        {0, 0, 0, 2},          // nothing to change
        {0, 35000, 0, 4},      // the maximum itself is outside
        {0, 15000, 0, 1},      // the minimum is inside
        {0, 14999, 0, 4},
        {0, 34999, 0, 1},
        {0, 0, 40001, 4},      // above 40000
        {1, 30000, 0, 6},      // another relation
    };
    for (const Case& k : cases)
        EXPECT_EQ(SetClocks(k.relation, k.memory, k.engine), k.result) << k.memory << " " << k.engine;
    EXPECT_EQ(context_.clocks.requested, 1u);
    EXPECT_EQ(context_.clocks.requestedMemory, 34999u);
}

TEST_F(HcuClocksTest, ClockProgrammingNeedsTheCapabilityAndATable) {
    Start(Board(), family::MT61);
    EXPECT_EQ(object_.SetClockInfo, nullptr);
    EXPECT_EQ(object_.OperationMask2 & opmask2::kSetClockInfo, 0u);
    EXPECT_EQ(object_.GetEcodriveStates, nullptr);
    Start(Board([](pb::BiosSpec& b) { b.hasMemoryClockTable = false; }));
    EXPECT_EQ(object_.SetClockInfo, nullptr);
    // Without the rule the range stays the default clock: nothing to offer.
    Start(Board(), family::PZ2, false);
    SetDword("HCURULE_ENABLEDYNAMICCLOCKSETTING", 0);
    Reenable();
    EXPECT_EQ(object_.SetClockInfo, nullptr);
    EXPECT_EQ(context_.clocks.maxMemory, 27500u);
}

TEST_F(HcuClocksTest, EcodriveTableFromTheBios) {
    struct Case {
        const char* what;
        uint8_t version;
        std::vector<vbios::EcodriveStateEntry> states;
        uint32_t count;
    };
    std::vector<vbios::EcodriveStateEntry> nine;
    for (uint32_t i = 0; i < 9; ++i) nine.push_back(State(0, 20000 + 1000 * i, 30000));
    const Case cases[] = {
        {"nine named, four read", 3, nine, 5},
        {"version 2 with three states", 2, {State(0, 20000, 30000), State(0, 22000, 30000), State(0, 24000, 30000)}, 1},
        {"version 2 with one state", 2, {State(0, 20000, 30000)}, 2},
        {"a memory clock no range covers", 3, {State(0, 20000, 30000), State(0, 36000, 30000)}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Start(Board([&](pb::BiosSpec& b) { Ecodrive(b, k.version, k.states); }));
        HcuEcodriveTable t{};
        ASSERT_EQ(object_.GetEcodriveStates(&context_, 0, nullptr, &t), 1u);
        EXPECT_EQ(t.count, k.count);
        EXPECT_EQ(t.current, 1u);
        EXPECT_EQ(t.states[0].memoryClock, 27600u);  // state 1: the present clocks
        EXPECT_EQ(t.states[0].engineClock, 30000u);
    }
}

TEST_F(HcuClocksTest, EcodriveTableFollowsTheHookEvenWithoutTheSlots) {
    // PZ3 0x6E27 has the hook on but gets no Ecodrive slots; its table is
    // still built. MT61's hook is on as well but it has no Ecodrive table.
    struct Case {
        const char* what;
        uint32_t family, device;
        bool slots;
        uint32_t count;
    };
    const Case cases[] = {
        {"PZ3", family::PZ3, 0x6B21, true, 2},
        {"PZ3 0x6E27", family::PZ3, 0x6E27, false, 2},
        {"MT61", family::MT61, 0x6B21, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Start(Board([](pb::BiosSpec& b) { Ecodrive(b, 3, {State(0, 22000, 0)}); }), k.family);
        adapter_.deviceId = k.device;
        Reenable();
        EXPECT_EQ(object_.GetEcodriveStates != nullptr, k.slots);
        ASSERT_EQ(context_.clocks.count, k.count);
        if (k.count == 0) continue;
        EXPECT_EQ(context_.clocks.states[1].memoryClock, 27600u);  // the present clocks
        EXPECT_EQ(context_.clocks.states[2].memoryClock, 22000u);
        EXPECT_EQ(context_.clocks.states[2].engineClock, 30000u);
    }
}

TEST_F(HcuClocksTest, EcodriveStatesAreRoundedAndReported) {
    Start(Board([](pb::BiosSpec& b) {
        // 22050 needs feedback 110.25: the PLL makes 22000. Refresh code 2 is 60 Hz.
        Ecodrive(b, 3, {State(0x1 | 0x4 | 0x80, 22050, 0), State(0x10, 0, 25000, 2)});
    }));
    HcuEcodriveTable t{};
    ASSERT_EQ(object_.GetEcodriveStates(&context_, 0, nullptr, &t), 1u);
    ASSERT_EQ(t.count, 3u);
    EXPECT_EQ(t.states[1].kind, 1u | 4u | 16u);
    EXPECT_EQ(t.states[1].memoryClock, 22000u);
    EXPECT_EQ(t.states[1].engineClock, 30000u);  // missing: state 1's
    EXPECT_EQ(t.states[2].kind, 8u);
    EXPECT_EQ(t.states[2].memoryClock, 27600u);
    EXPECT_EQ(t.states[2].refreshRate, 60u);
    struct Case {
        uint32_t index, result;
    };
    for (Case k : {Case{1, 8}, Case{0, 8}, Case{4, 8}, Case{3, 1}}) {
        EXPECT_EQ(object_.SetEcodriveState(&context_, 0, &k.index, nullptr), k.result) << k.index;
        HcuEcodriveQuery q{k.index, dtype::kCrt, {0, 1024, 768, 32, 60}};
        VslCrtcTiming timing{};
        EXPECT_EQ(object_.SelectEcodriveState(&context_, 0, &q, &timing), k.index == 0 || k.index > 3 ? 8u : 1u);
    }
    EXPECT_EQ(context_.clocks.selected, 3u);
}

TEST_F(HcuClocksTest, RegistryPowerLevelsMustBeSixteenBytes) {
    Start(Board());
    vbios::EcodriveStateEntry e = State(0x4, 20000, 25000);
    std::vector<uint8_t> bytes(sizeof(e));
    std::memcpy(bytes.data(), &e, sizeof(e));
    SetBinary("HCUOPTION_PowerLevel1", bytes);
    bytes.pop_back();
    SetBinary("HCUOPTION_PowerLevel2", bytes);
    Reenable();
    HcuEcodriveTable t{};
    object_.GetEcodriveStates(&context_, 0, nullptr, &t);
    ASSERT_EQ(t.count, 2u);  // the 15-byte level is ignored
    EXPECT_EQ(t.states[1].memoryClock, 20000u);
    EXPECT_EQ(t.states[1].kind, 4u);
}

TEST_F(HcuClocksTest, ChangeSequenceRunsInOrder) {
    Start(Board());
    const uint32_t general = board_->peekRegister(0x050 / 4);
    SwitchToStateOneAt(28000);  // feedback 140, post 1
    const auto log = Writes();
    const long park = Find(log, "R050=");
    const long request = Find(log, "R178=");
    const long word1 = Find(log, "R158=", request);
    const long pll = Find(log, "P0A=");
    const long script = Find(log, "R400=11");
    const long finalWord = Find(log, "R158=", script);
    ASSERT_GE(park, 0);
    EXPECT_NE(std::stoul(log[park].substr(5), nullptr, 16) & (1u << 26), 0u);
    EXPECT_LT(park, request);
    EXPECT_LT(request, word1);
    EXPECT_LT(word1, pll);
    EXPECT_LT(pll, script);
    EXPECT_LT(script, finalWord);
    EXPECT_GT(Find(log, "R050=", finalWord), finalWord);  // restored after the last word
    EXPECT_EQ(board_->peekRegister(0x050 / 4), general);
    // The PLL now runs the new memory feedback divider; the scripts' writes
    // outside the aperture and past PLL 0x3F were skipped, the others made.
    EXPECT_EQ((board_->pll(0x0A) >> 8) & 0xFF, 140u);
    EXPECT_EQ(board_->pll(0x20), 5u);
    EXPECT_EQ(Find(log, "P00=7"), -1);
    EXPECT_EQ(board_->peekRegister(0x100), 0x11u);
    // Sequence words: script kind 2 (the repeat dropped), then the default {0x31}.
    std::vector<uint32_t> words;
    for (uint32_t v : board_->writesTo(0x158 / 4))
        if (!(v & (1u << 31)) && (words.empty() || (v & 0x7FFF) != words.back())) words.push_back(v & 0x7FFF);
    EXPECT_NE(std::find(words.begin(), words.end(), 0x100u), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), 0x200u), words.end());
    EXPECT_EQ(words.back() & 0x7FFF, 0x31u);
    EXPECT_EQ(board_->peekRegister(0x178 / 4) & 0xFF, 68u);  // refresh rdiv(28000 x 1562, 640000)
    EXPECT_EQ(board_->peekRegister(0x178 / 4) & 0x100, 0u);
    EXPECT_EQ(context_.clocks.current, 2u);  // event 5 puts the old index back
}

TEST_F(HcuClocksTest, ChangeSequenceWaitsAreBounded) {
    // The controller never acknowledges: the request is withdrawn, the display
    // restored and the old clocks kept.
    Start(Board());
    const uint32_t general = board_->peekRegister(0x050 / 4);
    board_->forceBits(0x150 / 4, 1u << 2, 0);
    SwitchToStateOneAt(28000);
    EXPECT_EQ((board_->pll(0x0A) >> 8) & 0xFF, 138u);
    EXPECT_EQ(board_->peekRegister(0x178 / 4) & 0x100, 0u);
    EXPECT_EQ(board_->peekRegister(0x050 / 4), general);
    board_->forceBits(0x150 / 4, 0, 0);
    // The engine stays busy: nothing is parked at all.
    board_->forceBits(0xE40 / 4, 0, 1u << 31);
    SwitchToStateOneAt(28000);
    EXPECT_EQ(board_->writesTo(0x050 / 4).size(), 0u);
    EXPECT_EQ((board_->pll(0x0A) >> 8) & 0xFF, 138u);
}

TEST_F(HcuClocksTest, StateSwitchProgramsOnlyClocksThePllCanMake) {
    // Reference 2700, memory PLL output 20000-40000: post is the first of 8,
    // 4, 2, 1 putting clock x post inside; feedback = clock x post x rd / 5400
    // must fit its 8-bit field. A clock without dividers fails the switch:
    // the PLL and the reported clocks stay.
    struct Case {
        const char* what;
        uint32_t rd, clock;
        bool made;
        uint32_t feedback;
    };
    const Case cases[] = {
        {"feedback 140", 27, 28000, true, 140},
        {"feedback 518 overflows its field", 100, 28000, false, 138},
        {"no post divider fits", 27, 45000, false, 138},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Start(Board({}, {{0x0A, k.rd | 138u << 8 | 150u << 16}}));
        uint32_t before[20] = {80};
        ASSERT_EQ(object_.GetClockInfo(&context_, 0, nullptr, before), 1u);
        SwitchToStateOneAt(k.clock);
        EXPECT_EQ((board_->pll(0x0A) >> 8) & 0xFF, k.feedback);
        EXPECT_EQ(board_->pll(0x0A) & 0xFF, k.rd);
        uint32_t after[20] = {80};
        ASSERT_EQ(object_.GetClockInfo(&context_, 0, nullptr, after), 1u);
        EXPECT_EQ(after[3], k.made ? k.clock : before[3]);  // current memory clock
        EXPECT_EQ(after[11], before[11]);                   // engine clock asked unchanged
        if (!k.made) {
            EXPECT_TRUE(board_->writesTo(0x050 / 4).empty());
        }
    }
}

TEST_F(HcuClocksTest, FailedChangeRestoresDynamicClocking) {
    // Dynamic clocking on: PLL 0x35 bits 16-17 set and bit 10 clear, PLL 0x34
    // bit 27 set, PLL 0x0D bit 17 clear. Whichever wait runs out, the switch
    // leaves them as found.
    struct Case {
        const char* what;
        uint32_t reg, clear, set;  // the bits the board holds
    };
    const Case cases[] = {
        {"engine never idle", 0xE40 / 4, 0, 1u << 31},
        {"change never acknowledged", 0x150 / 4, 1u << 2, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Start(Board({}, {{0x35, 0x30000}, {0x34, 1u << 27}, {0x0D, 0}}));
        const uint32_t pll35 = board_->pll(0x35), pll34 = board_->pll(0x34), pll0d = board_->pll(0x0D);
        board_->forceBits(k.reg, k.clear, k.set);
        SwitchToStateOneAt(28000);
        EXPECT_EQ((board_->pll(0x0A) >> 8) & 0xFF, 138u);
        EXPECT_EQ(board_->pll(0x35), pll35);
        EXPECT_EQ(board_->pll(0x34), pll34);
        EXPECT_EQ(board_->pll(0x0D), pll0d);
        board_->forceBits(k.reg, 0, 0);
    }
}

TEST_F(HcuClocksTest, StateSwitchSetsTheVoltageGpioAndDynamicClocks) {
    struct Case {
        uint32_t flags, dynamicBits;
        uint32_t data, around;  // bit 3 of the data register, and of the registers above and below
        uint32_t pll35, pll34, pll0d;
    };
    const Case cases[] = {
        // Flag 0x4 drives the GPIO, 0x8 sets it high; dynamic bits 1 and 2 set PLL 0x35 bits 16-17 and
        // PLL 0x34 bit 27; bits 4 and 8 clear leave PLL 0x0D bit 17 and PLL 0x35 bit 10 set.
        {0x4 | 0x8, 0x3, 0x8, 0x8, 0x30400, 1u << 27, 1u << 17},
        {0x4, 0x0, 0x0, 0x8, 0x400, 0, 1u << 17},
        // Without flag 0x4 the bit goes low in all three; dynamic bits 4 and 8 clear the PLL bits.
        {0x0, 0xC, 0x0, 0x0, 0x0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        Start(Board());
        for (uint32_t r : {0x3Fu, 0x40u, 0x41u}) board_->pokeRegister(r, 0x8);
        HcuPowerState& s1 = context_.clocks.states[1];
        s1.flags = k.flags;
        s1.gpioRegister = 0x40;
        s1.gpioBit = 3;
        s1.dynamicBits = k.dynamicBits;
        SwitchToStateOneAt(27600);  // the present clocks: no change sequence
        EXPECT_TRUE(board_->writesTo(0x050 / 4).empty());
        EXPECT_EQ(board_->peekRegister(0x40) & 0x8, k.data);
        EXPECT_EQ(board_->peekRegister(0x41) & 0x8, k.around);
        EXPECT_EQ(board_->peekRegister(0x3F) & 0x8, k.around);
        EXPECT_EQ(board_->pll(0x35) & 0x30400, k.pll35);
        EXPECT_EQ(board_->pll(0x34) & (1u << 27), k.pll34);
        EXPECT_EQ(board_->pll(0x0D) & (1u << 17), k.pll0d);
    }
}

TEST_F(HcuClocksTest, Events) {
    Start(Board());
    board_->pokeRegister(0x028 / 4, 0);
    EXPECT_EQ(Event(3), 1u);
    EXPECT_EQ(board_->peekRegister(0x028 / 4), 0x8u);
    EXPECT_EQ(Event(4), 1u);
    EXPECT_EQ(board_->peekRegister(0x028 / 4), 0u);
    // Hot keys follow exclusive mode only with the rule.
    EXPECT_EQ(Event(1), 1u);
    EXPECT_EQ(board_->peekRegister(0x028 / 4), 0u);
    SetDword("HCURULE_DisableHotKeyIfDDExclusiveMode", 1);
    Reenable();
    EXPECT_EQ(Event(1), 1u);
    EXPECT_EQ(board_->peekRegister(0x028 / 4), 1u << 30);
    EXPECT_EQ(Event(2), 1u);
    EXPECT_EQ(board_->peekRegister(0x028 / 4), 0u);
    // Event 5 in state 1 only records the display-load mode.
    board_->clearLog();
    EXPECT_EQ(Event(5, 3, 1), 1u);
    EXPECT_EQ(context_.displayLoadMode[1], 3u);
    EXPECT_TRUE(board_->writesTo(0x050 / 4).empty());
    EXPECT_EQ(Event(7), 0u);
    EXPECT_EQ(Event(0), 0u);
}

// The bandwidth bookkeeping runs on single-rate memory here (register 0x158
// bit 30 clear) on the 128-bit bus: the total at a memory clock m is
// m x 16 bytes x 0.8 / 100 MB/s, m x 16 / 125.
class HcuBandwidthBookkeepingTest : public HcuClocksTest {
protected:
    void StartSingleRate(const pb::BoardConfig& config) {
        Start(config);
        board_->pokeRegister(0x158 / 4, board_->peekRegister(0x158 / 4) & ~(1u << 30));
    }
    void SetAvailable(HcuFixed first, HcuFixed second) {
        object_.AvailableBandwidth = first;
        object_.AvailableBandwidthAlt = second;
    }
};

TEST_F(HcuBandwidthBookkeepingTest, ClockChangesKeepTheLoadInUse) {
    // Memory at 30000 (total 3840), then state 1 at 28000 (total 3584): the
    // load in use, total - available, stays.
    StartSingleRate(Board({}, {{0x0A, 27 | 150u << 8 | 150u << 16}}));
    SetAvailable({1000, 0}, {2000, 128});
    SwitchToStateOneAt(28000);
    ASSERT_EQ((board_->pll(0x0A) >> 8) & 0xFF, 140u);
    EXPECT_EQ(object_.AvailableBandwidth.whole, 744u);  // 3584 - (3840 - 1000)
    EXPECT_EQ(object_.AvailableBandwidth.parts, 0u);
    EXPECT_EQ(object_.AvailableBandwidthAlt.whole, 1744u);  // 3584 - (3840 - 2000.5)
    EXPECT_EQ(object_.AvailableBandwidthAlt.parts, 128u);
    // A requested clock applied at the next mode set does the same: back at 30000.
    ASSERT_EQ(SetClocks(0, 30000, 0), 1u);
    hooks_->applyRequestedClocks(&context_);
    EXPECT_EQ(object_.AvailableBandwidth.whole, 1000u);
    EXPECT_EQ(object_.AvailableBandwidthAlt.whole, 2000u);
    EXPECT_EQ(object_.AvailableBandwidthAlt.parts, 128u);
    // More free than the old total holds: nothing was in use, all of the new total is free.
    SetAvailable({5000, 0}, {3840, 0});
    hooks_->rescaleAvailableBandwidth(&context_, 1, 28000);
    EXPECT_EQ(object_.AvailableBandwidth.whole, 3840u);
    EXPECT_EQ(object_.AvailableBandwidthAlt.whole, 3840u);
    // Without enable, and for a CRTC holding no mode, the figures stay.
    SetAvailable({1000, 0}, {1000, 0});
    hooks_->rescaleAvailableBandwidth(&context_, 0, 28000);
    hooks_->rescaleForModeEntry(&context_, 0, 28000);
    EXPECT_EQ(object_.AvailableBandwidth.whole, 1000u);
    context_.crtc[0].programmed = 1;
    hooks_->rescaleForModeEntry(&context_, 0, 28000);
    EXPECT_EQ(object_.AvailableBandwidth.whole, 1256u);  // 3840 - (3584 - 1000)
}

TEST_F(HcuBandwidthBookkeepingTest, ClockRequestsMustCarryTheLoadInUse) {
    // Present clock 27600 (total 3532.8). With nothing free the whole total
    // is in use: only a clock at least as fast carries it.
    StartSingleRate(Board());
    struct Case {
        const char* what;
        HcuFixed first, second;
        uint32_t memory, result;
    };
    const Case kCases[] = {
        {"all in use, slower", {0, 0}, {0, 0}, 27000, 5},
        {"all in use, faster", {0, 0}, {0, 0}, 28000, 1},
        {"half in use, a clock of 15000 (1920)", {1766, 102}, {3532, 205}, 15000, 1},
        {"the second figure all in use", {3532, 205}, {0, 0}, 20000, 5},
        {"nothing in use", {3532, 205}, {3532, 205}, 15000, 1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        SetAvailable(k.first, k.second);
        EXPECT_EQ(SetClocks(0, k.memory, 0), k.result);
    }
}

TEST_F(HcuBandwidthBookkeepingTest, HighBandwidthModesAndModeFits) {
    StartSingleRate(Board());
    struct Case {
        const char* what;
        uint32_t clock;
        VslModeRecord mode;
        uint32_t high, fits;
    };
    // Mode loads ((d x bpp / 64 x 8 + 36) / t x p) / 100: 1600 x 1200 at 60
    // and 16 bpp about 261 MB/s, 640 x 480 at 75 and 16 bpp about 59.
    const Case kCases[] = {
        {"1280 x 1024 at 60", 10000, {0, 1280, 1024, 32, 60}, 0, 1},
        {"1280 x 1024 at 75", 10000, {0, 1280, 1024, 32, 75}, 1, 0},
        {"1600 wide", 10000, {0, 1600, 1024, 32, 60}, 1, 0},
        {"1200 high", 10000, {0, 1280, 1200, 32, 60}, 1, 0},
        {"16 bpp", 10000, {0, 1600, 1200, 16, 60}, 0, 1},
        {"a faster memory", 10001, {0, 1600, 1200, 32, 60}, 0, 1},
        {"too slow for the load", 1000, {0, 1600, 1200, 16, 60}, 0, 0},  // total 128
        {"slow, a light load", 1000, {0, 640, 480, 16, 75}, 0, 1},
        {"no clock", 0, {0, 1600, 1200, 32, 75}, 1, 1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(hooks_->needsHighBandwidth(&context_, k.clock, &k.mode), k.high);
        EXPECT_EQ(hooks_->memoryClockFits(&context_, k.clock, &k.mode, nullptr), k.fits);
        EXPECT_EQ(hooks_->memoryClockFits(&context_, k.clock, nullptr, &k.mode), k.fits);
    }
    // Without the dual-channel capability no mode needs the high bandwidth.
    context_.ChipCaps &= ~0x400000u;
    const VslModeRecord heavy{0, 1280, 1024, 32, 75};
    EXPECT_EQ(hooks_->needsHighBandwidth(&context_, 10000, &heavy), 0u);
    EXPECT_EQ(hooks_->memoryClockFits(&context_, 10000, &heavy, nullptr), 1u);
}

TEST_F(HcuBandwidthBookkeepingTest, EcodriveStateForAPanelIsTestedAtThePanelSize) {
    // A 1024 x 768 panel whose BIOS mode (75 Hz in its refresh set) carries
    // its native timing. At 7 MHz memory (total 89.6) 640 x 480 at 75 fits
    // (about 59), the panel's 1024 x 768 at 75 (about 140) does not.
    StartSingleRate(Board([](pb::BiosSpec& b) {
        b.hasLcdTable = true;
        b.lcd.panelWidth = 1024;
        b.lcd.panelHeight = 768;
        b.lcd.refreshCode = 0x40;
        pb::BiosPanelMode m;
        m.width = 1024;
        m.height = 768;
        m.timing.PixelClock = 7875;
        m.timing.HTotal = 163;
        m.timing.HDisplay = 127;
        m.timing.VTotal = 799 | 3u << 11;
        m.timing.VDisplay = 767;
        b.lcd.modes = {m};
    }));
    context_.clocks.count = 2;
    context_.clocks.states[2].memoryClock = 700;
    struct Case {
        uint32_t displays, result;
        bool panelTiming;
    };
    for (const Case& k : {Case{dtype::kCrt, 1, false}, Case{dtype::kLcd, 7, true}}) {
        SCOPED_TRACE(k.displays);
        HcuEcodriveQuery q{2, k.displays, {0, 640, 480, 16, 75}};
        VslCrtcTiming out{};
        EXPECT_EQ(object_.SelectEcodriveState(&context_, 0, &q, &out), k.result);
        EXPECT_EQ(out.pixelClock, k.panelTiming ? 7875u : 0u);
        EXPECT_EQ(out.hTotal, k.panelTiming ? 1312u : 0u);
        EXPECT_EQ(out.hActive, k.panelTiming ? 1024u : 0u);
        EXPECT_EQ(out.vTotal, k.panelTiming ? 800u : 0u);
        EXPECT_EQ(out.vActive, k.panelTiming ? 768u : 0u);
    }
}

TEST_F(HcuBandwidthBookkeepingTest, PanelPllPowerDownAndCounters) {
    StartSingleRate(Board({}, {{0x33, 0xFF}, {0x30, 0x100}}));
    hooks_->powerDownPanelPll(&context_);
    EXPECT_EQ(board_->pll(0x33), 0xFEu);
    EXPECT_EQ(board_->pll(0x30), 0x103u);
    uint32_t marked[2] = {5, 1}, clear[2] = {5, 0};
    hooks_->resetCounter(marked);
    hooks_->resetCounter(clear);
    EXPECT_EQ(marked[0], 6u);
    EXPECT_EQ(marked[1], 0u);
    EXPECT_EQ(clear[0], 5u);
}

// Through the layer on the default board (MT61): the clock page reports the
// BIOS clocks as limits; neither clock requests nor Ecodrive states exist.
class HcuClocksThroughVslTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
    }
    uint32_t Escape(uint32_t code, uint32_t inSize, std::vector<uint8_t>& out) {
        std::vector<uint8_t> in(inSize, 0);
        const uint32_t head[4] = {inSize, code, 0, 0};
        std::memcpy(in.data(), head, 16);
        uint32_t returned = 0;
        return hooks_->escape(&H(), in.data(), inSize, out.empty() ? nullptr : out.data(),
                              static_cast<uint32_t>(out.size()), &returned);
    }
};

TEST_F(HcuClocksThroughVslTest, Mt61ReportsItsBiosClocksAndOffersNoChanges) {
    std::vector<uint8_t> out(80, 0);
    const uint32_t size = 80;
    std::memcpy(out.data(), &size, 4);
    ASSERT_EQ(Escape(vslesc::VSLESC_ADAPTER_GET_CLOCK_INFO, 16, out), 0u);
    uint32_t w[20];
    std::memcpy(w, out.data(), sizeof(w));
    EXPECT_EQ(w[1], 0u);
    // The default BIOS: memory 27500, engine 30000; without clock programming
    // the limits stay at the defaults.
    for (uint32_t i : {2u, 3u, 4u, 5u}) EXPECT_EQ(w[i], 27500u) << i;
    for (uint32_t i : {10u, 11u, 12u, 13u}) EXPECT_EQ(w[i], 30000u) << i;
    std::vector<uint8_t> none;
    EXPECT_NE(Escape(vslesc::VSLESC_ADAPTER_SET_CLOCK_INFO, 48, none), 0u);
    std::vector<uint8_t> table(224, 0), state(32, 0);
    EXPECT_NE(Escape(vslesc::VSLESC_ADAPTER_GET_ECODRIVE_TABLE, 16, table), 0u);
    EXPECT_NE(Escape(vslesc::VSLESC_ADAPTER_GET_ECODRIVE_STATE, 16, state), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
