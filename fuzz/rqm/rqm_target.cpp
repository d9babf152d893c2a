// The command-queue client library's interface, as the fourth generation's
// back end calls it: clients made from whole or spoiled host records, state
// objects of every kind created and destroyed in any order, fields in and
// past the table set and read, blobs interned and released (ids held, never
// given, released twice), and binds of any object through any client, while
// the host refuses an allocation from some point on or has no room in its
// command stream.
//
// Checked: every answer is one the interface documents; a bind that answers
// 0 filled exactly the room it reserved with whole packets of the kinds it
// writes; and when the input ends and every client is destroyed, every block
// the library took from the host has come back, and nothing else did.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "fuzz/common/fuzz_support.h"
#include "opengl/shell/rqm/rqm_client.h"

namespace {

using hlxfuzz::Reader;

// Bounds the work of one input; a shorter input ends earlier, as soon as the reader is done.
constexpr uint32_t kStepsPerInput = 256;
constexpr uint32_t kMaxClients = 3;
constexpr uint32_t kStreamDwords = 1u << 14;

// The host of every client of one input.
struct Host {
    // Blocks the library holds now, keyed by address with the size it asked for. Alloc adds, Free
    // removes, and the map must be empty once the last client is gone.
    std::map<void*, uint32_t> live;
    uint32_t allocations = 0;
    // Number of the first allocation to refuse, counted from 0 over the whole input; UINT32_MAX
    // refuses none.
    uint32_t failFrom = UINT32_MAX;
    bool noRoom = false;
    std::vector<uint32_t> stream = std::vector<uint32_t>(kStreamDwords);
    // What the latest Reserve asked for and the latest Advance committed. CheckStream compares
    // them after a bind.
    uint32_t reserved = 0, advanced = 0;
    uint32_t* reservedAt = nullptr;

    static Host* Self(void* host) { return static_cast<Host*>(host); }
    static void* Alloc(void* host, uint32_t bytes) {
        Host* self = Self(host);
        // The counter also moves on a refused call, so once failFrom is reached every later
        // request fails until case 10 moves the limit. With failFrom equal to allocations, the
        // very next request is refused.
        if (self->allocations++ >= self->failFrom) return nullptr;
        // A request of 0 bytes still gets a block of its own, so null only ever means a refusal
        // and each live block has a distinct key.
        void* block = std::calloc(1, bytes ? bytes : 1);
        if (block) self->live[block] = bytes;
        return block;
    }
    static uint32_t Free(void* host, void* block) {
        Host* self = Self(host);
        auto it = self->live.find(block);
        if (it == self->live.end()) hlxfuzz::Fail("the library freed a block the host never gave it");
        self->live.erase(it);
        std::free(block);
        return 0;
    }
    static uint32_t* Reserve(void* host, uint32_t count) {
        Host* self = Self(host);
        // The count is noted even when the request is then refused.
        self->reserved = count;
        self->reservedAt = nullptr;
        if (self->noRoom || count > kStreamDwords) return nullptr;
        // Every reservation starts at the beginning of the one stream, so a bind overwrites the
        // words of the bind before it.
        self->reservedAt = self->stream.data();
        // The filler is no packet header: its top two bits are set, and masked with 0xC000FFFF it
        // gives 0xC000FACE. CheckStream therefore stops at a dword left unwritten where a header
        // belongs.
        std::fill(self->stream.begin(), self->stream.begin() + count, 0xFEEDFACE);
        return self->reservedAt;
    }
    static uint32_t Advance(void* host, uint32_t count) {
        Self(host)->advanced = count;
        return 1;
    }
    static void Copied(void*, RqmStateObject*) {}
    static void Hook(void*) {}

    RqmHostRecord Record() {
        // Value initialization zeroes whatever the lines below don't set.
        RqmHostRecord r{};
        r.version = kRqmInterfaceVersion;
        r.family = 50;
        r.hostTag = 6;
        r.host = this;
        r.allocHost = &Alloc;
        r.freeHost = &Free;
        r.reserveDwords = &Reserve;
        r.advanceDwords = &Advance;
        r.stateCopied = &Copied;
        r.hookA = &Hook;
        r.hookB = &Hook;
        return r;
    }
};

struct Object {
    RqmStateObject* object;
    // An index into Input::clients, not a pointer, so it must be adjusted whenever a client is
    // erased from that vector.
    size_t client;
};

struct Input {
    Host host;
    // Needs host to be constructed first, which the member order ensures. The record points back
    // at this host, so a copied or moved Input would still lead to the old one.
    RqmHostRecord record = host.Record();
    std::vector<RqmClient*> clients;
    std::vector<Object> objects;
    // Ids stay here after a release and after their client is destroyed, which is how ids come to
    // be released twice or through another client.
    std::vector<uint32_t> blobIds;
};

// Fields around the table's edges and its groups' edges.
constexpr uint32_t kFields[] = {0,   1,   2,   3,   26,  27,  70,  71,  102, 103, 110, 111, 118, 119,
                                125, 230, 231, 232, 236, 326, 327, 358, 359, 1478, 1479, 1480, 0xFFFFFFFF};
constexpr uint32_t kKinds[] = {0, 1, 4, 5, 8, 0xFFFFFFFF};
constexpr uint32_t kVersions[] = {7, 6, 8, 0};
// Words of blobs: a few, so equal blobs recur.
constexpr uint32_t kBlobWords[] = {0, 1, 0x2FFF9003, 0xE2000000, 0xFFFFFFFF};
// Packet headers a bind writes besides register numbers.
constexpr uint32_t kPacketHeaders[] = {0xC0102D00, 0xC0062D00};
constexpr uint32_t kMicrocodeHeader = 0xC0002B00;

// Gives null when there is no client, and otherwise about one time in eight, so the calls also
// meet a null client.
RqmClient* PickClient(Reader& r, Input& in) {
    if (in.clients.empty() || r.Below(8) == 0) return nullptr;
    return in.clients[r.Below(uint32_t(in.clients.size()))];
}

// SIZE_MAX means there is no object; callers test for it before indexing.
size_t PickObject(Reader& r, const Input& in) {
    return in.objects.empty() ? SIZE_MAX : r.Below(uint32_t(in.objects.size()));
}

void Expect(bool ok, const char* what, uint32_t answer) {
    if (!ok) hlxfuzz::Fail("%s answered %u", what, answer);
}

// A successful bind fills its reservation with whole packets.
void CheckStream(const Host& h) {
    if (h.advanced != h.reserved)
        hlxfuzz::Fail("a bind reserved %u dwords and committed %u", h.reserved, h.advanced);
    const uint32_t* w = h.reservedAt;
    for (uint32_t i = 0; i < h.advanced;) {
        uint32_t header = w[i];
        // Top two bits of zero mark a register write, accepted only with a zero count, so it
        // carries one value. Of the others, the microcode header may have any count, as the mask
        // drops bits 16 to 29, while the kPacketHeaders must match exactly.
        bool known = (header >> 30) == 0 ? (header & 0x3FFF0000) == 0
                                         : (header & 0xC000FFFF) == kMicrocodeHeader ||
                                               std::find(std::begin(kPacketHeaders), std::end(kPacketHeaders),
                                                         header) != std::end(kPacketHeaders);
        if (!known) hlxfuzz::Fail("dword %u of a bind is no packet header: 0x%08X", i, header);
        // A packet is its header plus count + 1 dwords. For 0xC0062D00 the count is 6, so the next
        // header lies 8 dwords on; a register write takes 2.
        i += 2 + ((header >> 16) & 0x3FFF);
        if (i > h.advanced) hlxfuzz::Fail("the last packet of a bind runs past its %u dwords", h.advanced);
    }
}

// Called after the client at this index has left the vector. Its objects are forgotten, and higher
// indices move down to match: with clients 0, 1 and 2, dropping 1 turns the objects of 2 into
// objects of 1.
void DropClientObjects(Input& in, size_t client) {
    std::erase_if(in.objects, [&](const Object& o) { return o.client == client; });
    for (Object& o : in.objects)
        if (o.client > client) --o.client;
}

void Step(Reader& r, Input& in) {
    Host& h = in.host;
    // Setting fields and binding take two of the twelve draws each, so they run more often than
    // the other steps.
    switch (r.Below(12)) {
    case 0: {
        if (in.clients.size() >= kMaxClients) break;
        RqmHostRecord record = in.record;
        // 4 spoils nothing; about one attempt in eight loses one of the four entries below. The
        // change is made to a copy, so later attempts start from a whole record.
        uint32_t spoil = r.Below(8) == 0 ? r.Below(4) : 4;
        if (spoil == 0) record.host = nullptr;
        if (spoil == 1) record.allocHost = nullptr;
        if (spoil == 2) record.freeHost = nullptr;
        if (spoil == 3) record.hookA = nullptr;
        uint32_t version = r.Below(4) == 0 ? r.Pick(kVersions) : kRqmInterfaceVersion;
        hlxfuzz::Trace("create client (spoil %u, version %u)", spoil, version);
        RqmClient* c = rqmCreateClient(nullptr, r.Below(6) == 0 ? nullptr : &record, version);
        if (c) in.clients.push_back(c);
        break;
    }
    case 1: {
        RqmClient* c = PickClient(r, in);
        hlxfuzz::Trace("destroy client %p", static_cast<void*>(c));
        uint32_t answer = rqmDestroyClient(c);
        Expect(answer == (c ? kRqmOk : kRqmNullClient), "rqmDestroyClient", answer);
        if (!c) break;
        size_t index = size_t(std::find(in.clients.begin(), in.clients.end(), c) - in.clients.begin());
        in.clients.erase(in.clients.begin() + long(index));
        DropClientObjects(in, index);
        break;
    }
    case 2: {
        RqmClient* c = PickClient(r, in);
        uint32_t kind = r.Pick(kKinds);
        hlxfuzz::Trace("create object of kind %u", kind);
        RqmStateObject* o = rqmCreateStateObject(c, kind);
        if (o) {
            size_t index = size_t(std::find(in.clients.begin(), in.clients.end(), c) - in.clients.begin());
            in.objects.push_back({o, index});
        }
        break;
    }
    case 3: {
        // The owner, or another client (which must leave it alone).
        size_t i = PickObject(r, in);
        if (i == SIZE_MAX) break;
        bool owner = r.Below(4) != 0;
        // The any-client pick may be null or happen to be the owner.
        RqmClient* c = owner ? in.clients[in.objects[i].client] : PickClient(r, in);
        hlxfuzz::Trace("destroy object %zu through %s", i, owner ? "its client" : "any client");
        uint32_t answer = rqmDestroyStateObject(c, in.objects[i].object);
        Expect(answer == kRqmOk, "rqmDestroyStateObject", answer);
        // Only a call through the owner destroys the object. After any other, the entry must stay,
        // since the object is still alive and later steps go on using it.
        if (c == in.clients[in.objects[i].client]) in.objects.erase(in.objects.begin() + long(i));
        break;
    }
    case 4:
    case 5: {
        size_t i = PickObject(r, in);
        RqmStateObject* o = i == SIZE_MAX || r.Below(16) == 0 ? nullptr : in.objects[i].object;
        uint32_t field = r.Below(2) ? r.Pick(kFields) : r.U16();
        uint32_t value = r.U32();
        hlxfuzz::Trace("set field %u = 0x%X", field, value);
        uint32_t answer = rqmSetStateField(o, field, value);
        // A null object outranks a field past the table, and the getter below must give the same
        // answer as the setter.
        uint32_t want = !o ? kRqmNullStateObject : field < kRqmFieldCount ? kRqmOk : kRqmFieldOutOfRange;
        Expect(answer == want, "rqmSetStateField", answer);
        uint32_t read = 0;
        answer = rqmGetStateField(o, field, &read);
        Expect(answer == want, "rqmGetStateField", answer);
        // A field may keep fewer bits than it was given but may not gain any: after setting 0x5,
        // reading 0x4 passes and reading 0x8 fails.
        if (answer == kRqmOk && (read & ~value) != 0) hlxfuzz::Fail("field %u read back bits never set", field);
        break;
    }
    case 6: {
        RqmClient* c = PickClient(r, in);
        uint32_t words[8];
        for (uint32_t& w : words) w = r.Pick(kBlobWords);
        // From 0 to 32 bytes, the whole of words at most, and often no multiple of four.
        uint32_t bytes = r.Below(33);
        hlxfuzz::Trace("intern blob of %u bytes", bytes);
        uint32_t id = rqmInternBlob(c, words, bytes);
        // A refusal is excused for a null client, for fewer than 4 bytes, or once the allocation
        // counter has reached failFrom.
        if (id == 0 && c && bytes >= 4 && h.allocations < h.failFrom)
            hlxfuzz::Fail("a blob of %u bytes was refused with memory to spare", bytes);
        if (id) in.blobIds.push_back(id);
        break;
    }
    case 7: {
        RqmClient* c = PickClient(r, in);
        uint32_t id = !in.blobIds.empty() && r.Below(4) ? in.blobIds[r.Below(uint32_t(in.blobIds.size()))] : r.U32();
        hlxfuzz::Trace("release blob %u", id);
        uint32_t answer = rqmReleaseBlob(c, id);
        Expect(answer == kRqmOk || answer == kRqmUnknownBlob, "rqmReleaseBlob", answer);
        break;
    }
    case 8:
    case 9: {
        // Any object through any client: a client binds what the back end hands it.
        RqmClient* c = PickClient(r, in);
        size_t i = PickObject(r, in);
        RqmStateObject* o = i == SIZE_MAX || r.Below(16) == 0 ? nullptr : in.objects[i].object;
        hlxfuzz::Trace("bind");
        // Cleared so that the checks below see only what this bind reserved and committed.
        h.reserved = h.advanced = 0;
        uint32_t answer = rqmBindStateObject(c, o);
        // With both null, the client's answer comes first.
        uint32_t want = !c ? kRqmNullBindClient : !o ? kRqmNullStateObject : kRqmOk;
        Expect(answer == want || (want == kRqmOk && answer == kRqmOutOfMemory), "rqmBindStateObject", answer);
        if (answer == kRqmOk && want == kRqmOk) CheckStream(h);
        // A bind that gives up must not leave part of its packets committed.
        if (answer == kRqmOutOfMemory && h.advanced != 0) hlxfuzz::Fail("a refused bind committed %u dwords", h.advanced);
        break;
    }
    case 10:
        // Half the time refusals begin within the next 64 allocations, possibly in the middle of a
        // call; otherwise memory is plentiful again.
        h.failFrom = r.Below(2) ? h.allocations + r.Below(64) : UINT32_MAX;
        hlxfuzz::Trace("allocations fail from %u", h.failFrom);
        break;
    default:
        // Stays in force for later binds until this step is drawn again.
        h.noRoom = r.Below(4) == 0;
        hlxfuzz::Trace("room in the stream: %s", h.noRoom ? "none" : "enough");
        Expect(rqmNoop(PickClient(r, in), r.U32(), r.U32(), r.U32(), r.U32()) == kRqmOk, "rqmNoop", 1);
        break;
    }
    hlxfuzz::CountCalls();
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    std::vector<uint32_t> words(std::begin(kFields), std::end(kFields));
    words.insert(words.end(), std::begin(kKinds), std::end(kKinds));
    return hlxfuzz::Join(words, {});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Input in;
    for (uint32_t i = 0; i < kStepsPerInput && !r.done(); ++i) Step(r, in);
    // Allocation works again for the teardown, so refusals chosen by the input don't reach into
    // it.
    in.host.failFrom = UINT32_MAX;
    // Objects and blobs still held are not released one by one: destroying the client has to give
    // back their blocks too, or the check below fails.
    for (RqmClient* c : in.clients) rqmDestroyClient(c);
    if (!in.host.live.empty()) hlxfuzz::Fail("%zu blocks of the host were never given back", in.host.live.size());
    return 0;
}
