/*
 * Checks how binding a state object turns its fields into a command stream, using a host that
 * records reservations, written words and allocations. Fields set on an object are built into a
 * packet set of 44 records; a bind looks the set up by the object's register words, shares equal
 * records between sets and writes registers, microcode, changed constants and active fetch
 * constants in that order. The fixture clears the stream before a bind and decodes what was
 * written, so the tests compare packets by kind as well as cache sizes. Other tests refuse room,
 * fail allocations, force hash collisions and bind through a second client.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "opengl/shell/rqm/bind.h"
#include "opengl/shell/rqm/client_records.h"
#include "opengl/shell/rqm/packet_set.h"
#include "opengl/shell/rqm/rqm_client.h"
#include "opengl/shell/tests/rqm_recording_host.h"
#include "opengl/shell/tests/rqm_reference_hash.h"

using hlxtest::RqmPacket;
using hlxtest::RqmRecordingHost;

namespace {

// Already shifted to its place in the packet header, so Sort can OR it with the packet type bits.
constexpr uint32_t kMicrocodeOpcode = 0x2B00;

// A bind's packets sorted by kind, in stream order within each kind.
struct Emission {
    std::vector<std::pair<uint32_t, uint32_t>> registers;  // register, value
    std::vector<RqmPacket> microcode, alu, fetch, other;
    // A run of register writes adds a single r, and packets that land in other add nothing. A
    // first bind therefore reads r, m, m, f although it writes 133 registers.
    std::vector<char> order;  // r, m, a, f per packet

    // Returns the first write if a register occurs more than once. A missing register records a
    // failure and yields 0, so the test goes on.
    uint32_t value(uint32_t reg) const {
        for (const auto& [r, v] : registers)
            if (r == reg) return v;
        ADD_FAILURE() << "register " << std::hex << reg << " not written";
        return 0;
    }
    bool wrote(uint32_t reg) const {
        for (const auto& [r, v] : registers)
            if (r == reg) return true;
        return false;
    }
};

// Register packets have zero in the top two bits, and with a one-word body the count field is zero
// as well, so the header itself is the register number. Microcode varies in length, so its mask
// leaves out the count; constant and fetch packets have fixed lengths and are matched by their
// whole header.
Emission Sort(const std::vector<uint32_t>& words) {
    Emission e;
    for (const RqmPacket& p : hlxtest::DecodeRqmPackets(words)) {
        if ((p.header >> 30) == 0 && p.body.size() == 1) {
            e.registers.emplace_back(p.header, p.body[0]);
            if (e.order.empty() || e.order.back() != 'r') e.order.push_back('r');
        } else if ((p.header & 0xC000FF00) == (0xC0000000 | kMicrocodeOpcode)) {
            e.microcode.push_back(p);
            e.order.push_back('m');
        } else if (p.header == 0xC0102D00) {
            e.alu.push_back(p);
            e.order.push_back('a');
        } else if (p.header == 0xC0062D00) {
            e.fetch.push_back(p);
            e.order.push_back('f');
        } else {
            e.other.push_back(p);
        }
    }
    return e;
}

void Count(void* context, void*) { ++*static_cast<uint32_t*>(context); }

// Counts by walking the table, so the result shows the entries that can be reached rather than a
// stored counter.
uint32_t Entries(RqmHashTable* table) {
    uint32_t n = 0;
    rqmHashForEach(table, Count, &n);
    return n;
}

class RqmBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = host_.record();
        client_ = rqmCreateClient(nullptr, &record_, kRqmInterfaceVersion);
        ASSERT_NE(client_, nullptr);
    }
    // The client goes first, because the objects, sets and records that a test leaves behind are
    // released with it. After that a remaining block is a leak.
    void TearDown() override {
        EXPECT_EQ(rqmDestroyClient(client_), kRqmOk);
        EXPECT_EQ(host_.liveBlocks(), 0u);
        EXPECT_EQ(host_.badFrees(), 0u);
    }
    RqmStateObject* NewObject(uint32_t kind = 0) {
        RqmStateObject* o = rqmCreateStateObject(client_, kind);
        EXPECT_NE(o, nullptr);
        return o;
    }
    // Binds and returns what the bind wrote.
    Emission Bind(RqmStateObject* o) {
        // Makes the reservations, advances and words checked below belong to this bind alone.
        host_.clearStream();
        EXPECT_EQ(rqmBindStateObject(client_, o), kRqmOk);
        EXPECT_EQ(host_.reserves().size(), 1u) << "one reservation per bind";
        EXPECT_EQ(host_.advances(), host_.reserves()) << "the reservation is filled exactly";
        return Sort(host_.written());
    }
    uint32_t Sets() { return Entries(client_->device->binder->setCache); }
    uint32_t Records() {
        uint32_t n = 0;
        // Equal records are shared within a table, so this sum counts distinct records and not
        // references to them.
        for (RqmHashTable* t : client_->device->recordTables->tables) n += Entries(t);
        return n;
    }
    // Uses the recording host's own procedures, so a packet set that a test builds directly and
    // forgets to free shows up in the leak check of TearDown.
    RqmMemory Memory() { return RqmMemory{record_.host, record_.allocHost, record_.freeHost}; }

    RqmRecordingHost host_;
    RqmHostRecord record_{};
    RqmClient* client_ = nullptr;
};

}  // namespace

TEST_F(RqmBindTest, PacketSetOfANewObject) {
    RqmStateObject* o = NewObject();
    // Called directly, without the caches, so the test owns the set and must free it through the
    // same memory procedures.
    RqmPacketSet* set = rqmBuildPacketSet(Memory(), o);
    ASSERT_NE(set, nullptr);
    // Buffer 0 takes words 2-29 of groups 1 and 2.
    ASSERT_EQ(set->records[0][0], 28u);
    // Word 0 of a record is its length and the payload starts at word 1, hence the shift by one.
    for (uint32_t j = 0; j < 28; ++j) EXPECT_EQ(set->records[0][1 + j], o->valueWords[2 + j]) << j;
    const uint32_t kCounts[8] = {28, 12, 13, 5, 7, 23, 28, 32};
    for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(set->records[b][0], kCounts[b]) << "buffer " << b;
    EXPECT_EQ(set->records[9][0], 1u);
    EXPECT_EQ(set->records[9][1], 0u);
    // Records 10 and 8 carry the two default microcode programs, whose 45 and 6 words appear again
    // as packet lengths in the first-bind test.
    EXPECT_EQ(set->records[10][0], 45u);
    EXPECT_EQ(set->records[8][0], 6u);
    // Vertex fetch 0 of the defaults: format 6 (32 bits), stride 0x400.
    const uint32_t kRecord28[8] = {7, 1, 0x02100000, 0x12345006, 0x00200100, 0x00000D10, 0x000003C0, 0};
    // Word 0 is the payload length 7, word 1 the active flag, and the six words after it are the
    // fetch constant itself.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(set->records[28][i], kRecord28[i]) << "word " << i;
    for (uint32_t r = 12; r < 44; ++r) {
        if (r == 28) continue;
        EXPECT_EQ(set->records[r][0], 7u) << r;
        EXPECT_EQ(set->records[r][1], 0u) << "record " << r << " inactive";
    }
    rqmFreePacketSet(Memory(), set);
    EXPECT_EQ(o->dirtyWords[15], 0x3Fu) << "building reads the object only";
}

TEST_F(RqmBindTest, FetchRecordsFollowTheirFormulas) {
    struct Vertex {
        uint32_t format, stride, f0, f3, f4, d0, d1, d2;
    };
    // d0 = 0x100000 | bits 5-13 of (stride * 8 / element bits) at 22-30 | f0 << 31.
    constexpr Vertex kVertices[] = {
        {6, 0x400, 0, 0x100, 0x100, 0x02100000, 0x12345006, 0x00200100},   // 32 bits: 256 -> 8
        {35, 0x400, 0, 0, 0, 0x00900000, 0x12345023, 0},                    // 128 bits: 64 -> 2
        {2, 32, 1, 0, 0, 0x80500000, 0x12345002, 0},                        // 8 bits: 32 -> 1
        {44, 0x400, 0, 0, 0, 0x02D00000, 0x1234502C, 0},                    // 23 bits: 356 -> 11
        {0, 4, 0, 0, 0, 0x00500000, 0x12345000, 0},                         // 1 bit: 32 -> 1
        {26, 0x1000, 0, 0xFFFFFF, 0x1FFF, 0x04100000, 0x1234501A, 0x03FFDFFF},  // 64 bits: 512 -> 16
    };
    for (const Vertex& v : kVertices) {
        SCOPED_TRACE(v.format);
        RqmStateObject* o = NewObject();
        // Each vertex fetch has six consecutive fields starting at 231, so fetch 5 starts at field
        // 261.
        const uint32_t fetch = 5, base = 231 + 6 * fetch;  // fetch 5: record 33
        rqmSetStateField(o, base, v.f0);
        // The second field also decides whether the fetch is active; setting it to 0 for fetch 0
        // further down turns record 28 off.
        rqmSetStateField(o, base + 1, 0x12345);
        rqmSetStateField(o, base + 2, v.stride);
        rqmSetStateField(o, base + 3, v.f3);
        rqmSetStateField(o, base + 4, v.f4);
        rqmSetStateField(o, base + 5, v.format);
        RqmPacketSet* set = rqmBuildPacketSet(Memory(), o);
        ASSERT_NE(set, nullptr);
        const uint32_t* r = set->records[28 + fetch];
        EXPECT_EQ(r[1], 1u);
        EXPECT_EQ(r[2], v.d0);
        // Example for the 23-bit format: 0x400 * 8 / 23 is 356, shifted right by 5 gives 11, and
        // 11 << 22 with 0x100000 added is 0x02D00000.
        EXPECT_EQ(r[3], v.d1);
        // The field at base + 1 sits above bit 12 and the format below it: 0x12345 << 12 | 35 is
        // 0x12345023.
        EXPECT_EQ(r[4], v.d2);
        // In the expected d2, f3 is cut to 13 bits and f4 goes to bit 13 without its lowest bit:
        // 0xFFFFFF and 0x1FFF give 0x1FFF | 0x1FFE << 13, which is 0x03FFDFFF.
        rqmFreePacketSet(Memory(), set);
        rqmDestroyStateObject(client_, o);
    }
    // Samplers: a non-zero first word becomes d0 with its low two bits set.
    RqmStateObject* o = NewObject();
    // Sampler i has seven fields from 119 + 7 * i and ends up in record 12 + i. The values show
    // the OR with 3: 0x1000 becomes 0x1003 and 2 becomes 3.
    rqmSetStateField(o, 119, 0x1000);           // sampler 0
    rqmSetStateField(o, 119 + 7 * 15, 2);       // sampler 15
    rqmSetStateField(o, 119 + 7 * 3 + 1, 0x77);  // sampler 3's second word alone
    rqmSetStateField(o, 232, 0);                 // vertex fetch 0 off
    RqmPacketSet* set = rqmBuildPacketSet(Memory(), o);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->records[12][1], 1u);
    EXPECT_EQ(set->records[12][2], 0x1003u);
    EXPECT_EQ(set->records[27][1], 1u);
    EXPECT_EQ(set->records[27][2], 3u);
    // Sampler 3 had its second word set but not its first, so it stays inactive.
    EXPECT_EQ(set->records[15][1], 0u);
    EXPECT_EQ(set->records[28][1], 0u);
    for (uint32_t i = 3; i < 8; ++i) EXPECT_EQ(set->records[12][i], 0u);
    rqmFreePacketSet(Memory(), set);
}

TEST_F(RqmBindTest, FirstBindWritesRegistersMicrocodeAndTheFetchConstant) {
    RqmStateObject* o = NewObject();
    // Words no field names, to see where their registers land.
    o->valueWords[40] = 0xB1;   // buffer 1: never written
    o->valueWords[81] = 0xC5;   // buffer 5, position 4
    o->valueWords[82] = 0xC6;   // buffer 5, position 5
    o->valueWords[121] = 0xB6;  // buffer 6, position 21: no register
    o->valueWords[122] = 0x16;  // buffer 6, position 22
    o->valueWords[126] = 0x1A;  // buffer 6, position 26
    Emission e = Bind(o);
    // 133 registers (2 dwords each), microcode 3 + 45 and 3 + 6, one fetch constant of 8.
    EXPECT_EQ(host_.reserves(), std::vector<uint32_t>{331});
    // The eight buffers hold 148 words. The 12 of buffer 1 and three of buffer 6, at positions 21,
    // 24 and 25, have no register, which leaves 133.
    EXPECT_EQ(e.registers.size(), 133u);
    EXPECT_EQ(e.order, (std::vector<char>{'r', 'm', 'm', 'f'}));
    EXPECT_TRUE(e.other.empty());
    EXPECT_TRUE(e.alu.empty());

    struct Reg {
        uint32_t reg, value;
    };
    constexpr Reg kValues[] = {
        {0x2000, 0x04000500}, {0x2001, 0xF0020000}, {0x2002, 0x00080604}, {0x2012, 0x20002000},
        {0x2100, 0x00FFFFFF}, {0x2104, 0xF},        {0x2181, 0x10010104}, {0x2183, 0xFFFF},
        {0x2201, 0x40014001}, {0x2202, 0x00CC0007}, {0x2204, 0x00010000}, {0x2300, 14},
        {0x2301, 16},         {0x230D, 0xFFFFFFFF}, {0x230E, 0xFFFFFFFF}, {0x0CF5, 0xC5},
        {0x2286, 0xC6},       {0x2316, 0x16},       {0x231A, 0x1A},       {0x239F, 0},
    };
    for (const Reg& r : kValues) EXPECT_EQ(e.value(r.reg), r.value) << std::hex << r.reg;
    // Besides the words without a register, these include the addresses just past buffers 0 and 2,
    // 0x201C and 0x210D, and 0x2285, which buffer 5 skips because its position 4 goes to 0x0CF5.
    for (uint32_t reg : {0x2080u, 0x208Bu, 0x2285u, 0x2315u, 0x2318u, 0x2319u, 0x201Cu, 0x210Du})
        EXPECT_FALSE(e.wrote(reg)) << std::hex << reg;
    for (const auto& [reg, value] : e.registers) EXPECT_NE(value, 0xB6u) << std::hex << reg;
    EXPECT_EQ(e.registers.front().first, 0x2000u);
    EXPECT_EQ(e.registers.back().first, 0x239Fu);

    ASSERT_EQ(e.microcode.size(), 2u);
    // The count field holds the body length minus one: kind, length and 45 program words make 47,
    // so the field is 0x2E.
    EXPECT_EQ(e.microcode[0].header, 0xC02E2B00u);
    EXPECT_EQ(e.microcode[0].body[0], 0u);  // vertex
    EXPECT_EQ(e.microcode[0].body[1], 45u);
    EXPECT_EQ(e.microcode[0].body[2], 0x2FFF9003u);
    EXPECT_EQ(e.microcode[0].body.back(), 0xE2020200u);
    EXPECT_EQ(e.microcode[1].header, 0xC0072B00u);
    EXPECT_EQ(e.microcode[1].body, (std::vector<uint32_t>{1, 6, 0, 0x1001C400, 0x20000002, 0x110F8000, 0x40, 0xE2000000}));

    ASSERT_EQ(e.fetch.size(), 1u);
    EXPECT_EQ(e.fetch[0].body, (std::vector<uint32_t>{0x10060, 0x02100000, 0x12345006, 0x00200100, 0xD10, 0x3C0, 0}));
}

TEST_F(RqmBindTest, ConstantsAreWrittenOnlyWhileDirty) {
    RqmStateObject* o = NewObject();
    rqmSetStateField(o, 327, 0xABC);  // group 19, first word
    rqmSetStateField(o, 1478, 7);     // group 54, last word
    Emission first = Bind(o);
    // A dirty group costs 36 dwords: two packets, each with a header, an offset and 16 constants.
    // Two groups bring 331 to 403.
    EXPECT_EQ(host_.reserves(), std::vector<uint32_t>{331 + 2 * 36});
    ASSERT_EQ(first.alu.size(), 4u);
    EXPECT_EQ(first.order, (std::vector<char>{'r', 'm', 'm', 'a', 'a', 'a', 'a', 'f'}));
    // Offsets count in words, 16 to a block. Group 54 is the 35th after group 19, so its first
    // block is 70 and its offset 70 * 16 = 0x460.
    const uint32_t kBlocks[] = {0x00, 0x10, 0x460, 0x470};  // blocks 0, 1, 70, 71
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first.alu[size_t(i)].body.size(), 17u);
        EXPECT_EQ(first.alu[size_t(i)].body[0], kBlocks[i]);
    }
    EXPECT_EQ(first.alu[0].body[1], 0xABCu);
    EXPECT_EQ(first.alu[3].body[16], 7u);
    // The bind clears the bits of the constants it wrote, which is why the second bind below sends
    // none.
    EXPECT_EQ(o->dirtyWords[19], 0u);
    EXPECT_EQ(o->dirtyWords[54], 0u);
    EXPECT_EQ(o->dirtyWords[15], 0x3Fu) << "register groups keep their dirty bits";

    std::vector<uint32_t> firstRegisters = host_.written();
    Emission second = Bind(o);
    EXPECT_EQ(host_.reserves(), std::vector<uint32_t>{331});
    EXPECT_TRUE(second.alu.empty());
    EXPECT_EQ(second.registers, first.registers);
    EXPECT_EQ(Sets(), 1u);

    rqmSetStateField(o, 327, 0xDEF);
    Emission third = Bind(o);
    // One changed word resends its whole group, so both of its blocks appear again.
    ASSERT_EQ(third.alu.size(), 2u);
    EXPECT_EQ(third.alu[0].body[0], 0x00u);
    EXPECT_EQ(third.alu[1].body[0], 0x10u);
    EXPECT_EQ(third.alu[0].body[1], 0xDEFu);
    EXPECT_EQ(Sets(), 1u) << "constants are not part of the set's key";
}

TEST_F(RqmBindTest, EqualRecordsAreSharedAcrossSets) {
    RqmStateObject* a = NewObject();
    RqmStateObject* b = NewObject();
    // A constant lies outside the words that form the key, so b finds the set built for a.
    rqmSetStateField(b, 400, 1);  // constants only
    Bind(a);
    Bind(b);
    EXPECT_EQ(Sets(), 1u);
    // 8 buffers, 4 microcode and filler records, the active fetch record and
    // the 31 alike inactive ones.
    EXPECT_EQ(Records(), 14u);
    rqmSetStateField(b, 0, 5);  // the vertex program id: a new key, the same records
    Emission e = Bind(b);
    EXPECT_EQ(Sets(), 2u);
    EXPECT_EQ(Records(), 14u);
    EXPECT_EQ(e.registers.size(), 133u);
    RqmInternedSet* set = rqmLookUpSet(client_->device->binder, b);
    ASSERT_NE(set, nullptr);
    // Both sets refer to the records they share. The inactive fetch record fills 31 places in
    // each, so its use count is 62, while the others shown have one use per set.
    EXPECT_EQ(set->entries[0]->useCount, 2u);
    EXPECT_EQ(set->entries[12]->useCount, 62u);
    EXPECT_EQ(set->entries[28]->useCount, 2u);
}

TEST_F(RqmBindTest, ObjectsOfDefaultKindBindThroughTheDefaultObject) {
    struct Case {
        uint32_t kind;
        uint32_t register2380;  // field 115, word 128
    };
    // Without bit 2 the default object's own words are bound.
    constexpr Case kCases[] = {{1, 0}, {5, 0x55}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        RqmStateObject* o = NewObject(c.kind);
        rqmSetStateField(o, 115, 0x55);
        rqmSetStateField(o, 231 + 6 * 2 + 1, 0x1000 + c.kind);  // a new key per case
        // The host's counter runs on across binds, so the test compares against its value just
        // before this one.
        uint32_t copies = host_.stateCopiedCalls();
        Emission e = Bind(o);
        EXPECT_EQ(e.value(0x2380), c.register2380);
        EXPECT_EQ(host_.stateCopiedCalls(), copies + 1);
        ASSERT_NE(client_->defaultObject, nullptr);
        EXPECT_EQ(host_.lastCopiedTarget(), client_->defaultObject);
    }
    EXPECT_EQ(client_->defaultObject->kind, 8u) << "kept, not replaced by a copy of kind 5";
    // The two objects of the loop are never destroyed in it, and the default object makes the
    // third.
    EXPECT_EQ(client_->objects->count, 3u) << "the default object is one of the client's";
}

TEST_F(RqmBindTest, BadArgumentsAndNoRoom) {
    RqmStateObject* o = NewObject();
    EXPECT_EQ(rqmBindStateObject(nullptr, nullptr), kRqmNullBindClient);
    // With both arguments null the client's error wins, so the client is checked before the
    // object.
    EXPECT_EQ(rqmBindStateObject(nullptr, o), kRqmNullBindClient);
    EXPECT_EQ(rqmBindStateObject(client_, nullptr), kRqmNullStateObject);
    // Makes a constant group dirty, to see what a bind that gets no room does to its dirty bit.
    rqmSetStateField(o, 327, 1);
    host_.refuseRoom(true);
    EXPECT_EQ(rqmBindStateObject(client_, o), kRqmOutOfMemory);
    EXPECT_TRUE(host_.advances().empty());
    EXPECT_EQ(o->dirtyWords[19], 1u) << "constants not written stay dirty";
    host_.refuseRoom(false);
    // The retry sends the group's two blocks. Had the refused bind cleared the bit, the constant
    // would never have reached the stream.
    EXPECT_EQ(Bind(o).alu.size(), 2u);
}

TEST_F(RqmBindTest, FailedAllocationsInABindLeaveTheCachesSound) {
    RqmStateObject* o = NewObject();
    uint32_t failures = 0;
    // Each pass moves the point of failure further into the bind, and the loop ends at the first
    // pass that succeeds. The client and object stay the same, so a later pass works on whatever
    // the failed ones left in the caches.
    for (uint32_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        host_.clearStream();
        host_.failFrom(n);
        uint32_t result = rqmBindStateObject(client_, o);
        // Lifted before the checks, so that the failure covers the bind alone.
        host_.allowAll();
        EXPECT_EQ(host_.badFrees(), 0u);
        if (result == kRqmOk) break;
        EXPECT_EQ(result, kRqmOutOfMemory);
        EXPECT_TRUE(host_.advances().empty());
        ++failures;
    }
    EXPECT_GT(failures, 44u) << "a set and its 44 records are allocated";
    EXPECT_EQ(host_.reserves(), std::vector<uint32_t>{331});
    Emission e = Sort(host_.written());
    EXPECT_EQ(e.registers.size(), 133u);
    EXPECT_EQ(e.fetch.size(), 1u);
    // Entries left half-built or added twice by the failed passes would raise these counts above
    // those of one ordinary bind.
    EXPECT_EQ(Sets(), 1u);
    EXPECT_EQ(Records(), 14u);
}

// Two register states whose words hash alike must not share packets.
TEST_F(RqmBindTest, CollidingRegisterStatesGetTheirOwnSets) {
    RqmStateObject* probe = NewObject();
    // The first 320 value words are the part of the object that the set is looked up by.
    std::vector<uint32_t> key(probe->valueWords, probe->valueWords + 320);
    auto found = hlxtest::FindCollidingWord(key, 128);  // field 115
    ASSERT_TRUE(found);
    RqmStateObject* a = NewObject();
    RqmStateObject* b = NewObject();
    rqmSetStateField(a, 115, found->first);
    rqmSetStateField(b, 115, found->second);
    // Confirms that the setup really collides; without equal hashes the binds below would prove
    // nothing.
    ASSERT_EQ(rqmHashWords(a->valueWords, 320), rqmHashWords(b->valueWords, 320));
    EXPECT_EQ(Bind(a).value(0x2380), found->first);
    EXPECT_EQ(Bind(b).value(0x2380), found->second);
    // Binding a again after b looks it up while both colliding sets are cached, so a match on the
    // hash alone could return the wrong one.
    EXPECT_EQ(Bind(a).value(0x2380), found->first);
    EXPECT_EQ(Sets(), 2u);
}

TEST_F(RqmBindTest, CollidingRecordsAreInternedApart) {
    RqmStateObject* probe = NewObject();
    std::vector<uint32_t> buffer7(probe->valueWords + 128, probe->valueWords + 160);
    // The index is relative to the copied range: entry 0 of this vector is word 128 of the object.
    auto found = hlxtest::FindCollidingWord(buffer7, 0);  // word 128, field 115
    ASSERT_TRUE(found);
    RqmStateObject* a = NewObject();
    RqmStateObject* b = NewObject();
    rqmSetStateField(a, 115, found->first);
    rqmSetStateField(b, 115, found->second);
    ASSERT_EQ(rqmHashWords(a->valueWords + 128, 32), rqmHashWords(b->valueWords + 128, 32));
    // The whole keys must hash differently, so that the sets stay apart anyway and the collision
    // is met in the record table alone.
    ASSERT_NE(rqmHashWords(a->valueWords, 320), rqmHashWords(b->valueWords, 320));
    EXPECT_EQ(Bind(a).value(0x2380), found->first);
    EXPECT_EQ(Bind(b).value(0x2380), found->second);
    EXPECT_EQ(Entries(client_->device->recordTables->tables[7]), 2u);
}

namespace {
// The release procedure is a plain function without room for test state, so the expected host, the
// result and the real procedure are kept in globals.
RqmRecordingHost* gOwner = nullptr;
bool gForeignRelease = false;
RqmFreeHostProc gOwnerFree = nullptr;
uint32_t OwnerOnlyFree(void* host, void* block) {
    if (host != gOwner) gForeignRelease = true;
    // Passes the call on even when the host is wrong, so that the block counts of the real host
    // still apply.
    return gOwnerFree(host, block);
}
}  // namespace

TEST(RqmBind, AnObjectBoundThroughAnotherClientLeavesItsHostBehind) {
    // The owner's release procedure must only ever see the owner's host.
    RqmRecordingHost owner, other;
    RqmHostRecord ownerRecord = owner.record(), otherRecord = other.record();
    gOwner = &owner;
    gForeignRelease = false;
    gOwnerFree = ownerRecord.freeHost;
    // Replaced before the client is created, so the client is given this procedure from the start.
    ownerRecord.freeHost = &OwnerOnlyFree;
    RqmClient* a = rqmCreateClient(nullptr, &ownerRecord, kRqmInterfaceVersion);
    RqmClient* b = rqmCreateClient(nullptr, &otherRecord, kRqmInterfaceVersion);
    ASSERT_TRUE(a && b);
    // These kind bits make the bind go through the default object of the client doing the binding
    // and replace it, so state of an object from a ends up with b.
    RqmStateObject* o = rqmCreateStateObject(a, kRqmKindViaDefault | kRqmKindReplacesDefault);
    ASSERT_NE(o, nullptr);
    rqmSetStateField(o, 115, 0x77);
    EXPECT_EQ(rqmBindStateObject(b, o), kRqmOk);
    EXPECT_EQ(Sort(other.written()).value(0x2380), 0x77u);
    // The packets go to the host of the binding client, not to that of the object's owner.
    EXPECT_EQ(owner.written().size(), 0u);
    // b goes first, while a and its object still exist. A block that b had taken over from a would
    // be released here with the wrong host and set gForeignRelease.
    EXPECT_EQ(rqmDestroyClient(b), kRqmOk);
    EXPECT_EQ(other.liveBlocks(), 0u);
    EXPECT_EQ(rqmDestroyClient(a), kRqmOk);
    EXPECT_EQ(owner.liveBlocks(), 0u);
    EXPECT_FALSE(gForeignRelease);
    EXPECT_EQ(owner.badFrees() + other.badFrees(), 0u);
}
