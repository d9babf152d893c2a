/*
 * Walks an array of command words once, front to back, and turns each packet into one or more
 * items in a single ordered list. Two pieces of state carry over from packet to packet: the last
 * words written to the slot registers, which label the T&L data that follows, and the last stream
 * pointers, which a later draw uses to fetch its vertices. The order of packets therefore decides
 * what an item holds. Malformed packets become Error items in the same list, and only a packet
 * that runs past the end stops the walk. The text and query functions scan the finished list and
 * decode nothing further.
 */
#include "opengl/tests/gen1_decoder.h"

#include <cstdio>
#include <cstring>

namespace hlxtest {
namespace {

struct Name {
    uint32_t reg;
    const char* name;
};
// Lookup is linear and takes the first match, so the entries need no order. The range 0x715 to
// 0x726 is absent because Gen1RegisterName computes those names; an entry added here for that
// range would win over the computed one.
constexpr Name kNames[] = {
    {0x5C8, "waitControl"},      {0x705, "renderControl"},     {0x706, "fogColor"},
    {0x707, "misc707"},          {0x708, "misc708"},           {0x709, "depthOffset"},
    {0x70A, "depthPitch"},       {0x70B, "depthControl"},      {0x70C, "depthExtra1"},
    {0x70D, "depthExtra2"},      {0x70E, "enableControl"},     {0x70F, "rbControl"},
    {0x710, "colorOffset"},      {0x711, "scissorMax"},        {0x712, "colorPitch"},
    {0x713, "setupControl"},     {0x714, "setupControl2"},     {0x731, "stippleControl0"},
    {0x732, "stippleControl1"},  {0x733, "stippleRow"},        {0x734, "lineStipple"},
    {0x735, "lineStipple2"},     {0x758, "windowOffset"},      {0x75F, "stencilRef"},
    {0x760, "polygonOffsetWord"}, {0x761, "colorWriteMask"},   {0x766, "viewportXScale"},
    {0x767, "viewportXOffset"},  {0x768, "viewportYScale"},    {0x769, "viewportYOffset"},
    {0x76A, "viewportZScale"},   {0x76B, "viewportZOffset"},   {0x76C, "polygonOffsetFactor"},
    {0x76D, "polygonOffsetUnits"}, {0x76E, "lineWidth"},       {0x880, "tclVectorSlot"},
    {0x881, "tclVectorData"},    {0x882, "tclScalarSlot"},     {0x883, "tclScalarData"},
    {0x895, "tclOutput0"},       {0x896, "tclOutput1"},        {0x899, "tclControl"},
    {0x89A, "matrixMode"},       {0x9B0, "scissorMin"},        {0xB59, "miscControl"},
    {0xC8C, "depthExtraCopy1"},  {0xC8D, "depthExtraCopy2"},   {0xC98, "featureC98"},
    {0x9A5, "feature9A5"},       {0xC94, "featureC94"},        {0xCA4, "pixelCounter"},
};

std::string Hex(uint32_t v) {
    // The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator.
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// DecodeGen1 fills this as an aggregate, so the order of the members matters. It borrows both the
// words and the resolver, which must outlive run().
struct Decoder {
    const uint32_t* w;
    size_t n;
    const Gen1Resolver& resolve;
    Gen1Stream out;
    uint32_t vectorSlot = 0, scalarSlot = 0;
    // The streams of the last 0x2F packet: descriptor and GPU address.
    std::vector<std::pair<uint32_t, uint32_t>> streams;

    void error(uint32_t at, std::string note) {
        Gen1Item e;
        e.kind = Gen1Item::Error;
        e.at = at;
        e.note = std::move(note);
        out.items.push_back(std::move(e));
    }

    // Without bit 15 the values go to consecutive registers: header 0x00010766 has a count of 2
    // and writes 0x766, then 0x767. With bit 15 they all go to the one register named. The items
    // share the offset of the packet's header.
    void type0(size_t at, uint32_t header, uint32_t count) {
        const uint32_t reg = header & 0x7FFF;
        const bool one = (header & 0x8000) != 0;
        // Only the bit-15 form of the data registers is gathered into one Tcl item; a plain write
        // to 0x881 or 0x883 stays an ordinary Write.
        if (one && (reg == 0x881 || reg == 0x883)) {
            Gen1Item t;
            t.kind = reg == 0x881 ? Gen1Item::TclVector : Gen1Item::TclScalar;
            t.at = static_cast<uint32_t>(at);
            t.slot = reg == 0x881 ? vectorSlot : scalarSlot;
            t.words.assign(w + at + 1, w + at + 1 + count);
            out.items.push_back(std::move(t));
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            Gen1Item item;
            item.at = static_cast<uint32_t>(at);
            // The kind is left at its default, Write.
            item.reg = one ? reg : reg + i;
            item.value = w[at + 1 + i];
            // Remembered for the data packets that follow, while the write itself still appears as
            // an item.
            if (item.reg == 0x880) vectorSlot = item.value;
            if (item.reg == 0x882) scalarSlot = item.value;
            out.items.push_back(item);
        }
    }

    void streamPointers(size_t at, uint32_t body) {
        Gen1Item s;
        s.kind = Gen1Item::Streams;
        s.at = static_cast<uint32_t>(at);
        // A new pointer packet replaces the whole set; nothing of the earlier one remains for
        // later draws.
        streams.clear();
        const uint32_t* p = w + at + 1;
        const uint32_t k = body ? p[0] : 0;
        uint32_t i = 1;
        // Streams come in pairs that share one descriptor word, followed by one address each. With
        // k = 3 the body is six words: the count, descriptors 0 and 1, address 0, address 1,
        // descriptor 2, address 2. An odd last stream uses only the low half of its word.
        for (uint32_t stream = 0; stream < k; stream += 2) {
            // A short packet leaves an Error item in place of the Streams item.
            if (i >= body) return error(s.at, "stream packet shorter than its stream count");
            const uint32_t descriptors = p[i++];
            for (uint32_t half = 0; half < 2 && stream + half < k; ++half) {
                if (i >= body) return error(s.at, "stream packet shorter than its stream count");
                const uint32_t d = half ? descriptors >> 16 : descriptors & 0xFFFF;
                streams.push_back({d, p[i++]});
                s.words.push_back(d);
            }
        }
        out.items.push_back(std::move(s));
    }

    // The words of vertex `index` across the streams; false when a stream
    // does not reach it.
    bool fetch(uint32_t index, std::vector<uint32_t>* vertex) {
        for (const auto& [d, address] : streams) {
            // Both fields count words, hence the factor 4 below. Descriptor 0x0302 means 2 words
            // per element and a stride of 3, so vertex 5 is read 60 bytes after the stream's
            // address. A stride of zero gives every vertex the same element.
            const uint32_t size = d & 0xFF, stride = d >> 8;
            const uint32_t element = stride ? index : 0;
            const uint32_t gpu = address + 4 * element * (stride ? stride : size);
            // With no resolver, every stream counts as unmapped, so a draw that has streams and at
            // least one vertex yields an Error item.
            const void* at = resolve ? resolve(gpu, 4 * size) : nullptr;
            if (!at) return false;
            const size_t first = vertex->size();
            vertex->resize(first + size);
            std::memcpy(vertex->data() + first, at, 4 * size);
        }
        return true;
    }

    void draw(size_t at, uint32_t body) {
        Gen1Item d;
        d.kind = Gen1Item::Draw;
        d.at = static_cast<uint32_t>(at);
        // The check also keeps the range copied below valid: it starts after the format and
        // control words and is empty when body is 2.
        if (body < 2) return error(d.at, "draw packet without format and control");
        d.format = w[at + 1];
        d.control = w[at + 2];
        d.words.assign(w + at + 3, w + at + 1 + body);
        // Control 0x00030014 gives 3 vertices and walk 1.
        const uint32_t count = d.control >> 16, walk = (d.control >> 4) & 3;
        for (uint32_t v = 0; v < count; ++v) {
            uint32_t index = v;
            // Walk 1 takes 16-bit indices from the packet, two to a word with the low half first:
            // words 0x00010000 and 0x00000002 give 0, 1, 2. For other walk values the vertex
            // number itself is the index.
            if (walk == 1) {
                if (v / 2 >= d.words.size()) return error(d.at, "draw packet shorter than its index count");
                index = (d.words[v / 2] >> (16 * (v & 1))) & 0xFFFF;
            }
            std::vector<uint32_t> vertex;
            // Unlike a short index list, which drops the Draw item, a failed fetch keeps it with
            // the vertices read so far. The Error item comes just before it in the list.
            if (!fetch(index, &vertex)) {
                error(d.at, "vertex " + std::to_string(index) + " lies outside the mapped streams");
                break;
            }
            d.vertices.push_back(std::move(vertex));
        }
        out.items.push_back(std::move(d));
    }

    void inlineVertices(size_t at, uint32_t body) {
        Gen1Item v;
        v.kind = Gen1Item::Inline;
        v.at = static_cast<uint32_t>(at);
        if (body < 2) return error(v.at, "inline packet without format and control");
        v.format = w[at + 1];
        v.control = w[at + 2];
        v.words.assign(w + at + 3, w + at + 1 + body);
        out.items.push_back(std::move(v));
    }

    void run() {
        size_t at = 0;
        while (at < n) {
            const uint32_t header = w[at];
            const uint32_t type = header >> 30;
            // A filler is a single word with no body, so its count bits must not be read as a
            // length.
            if (type == 2) {
                Gen1Item f;
                f.kind = Gen1Item::Filler;
                f.at = static_cast<uint32_t>(at);
                out.items.push_back(f);
                ++at;
                continue;
            }
            // Type 1 has a fixed body of two values, because its header bits hold two register
            // numbers instead of a count. For the other types the field stores the length less
            // one, so a body has at least one word.
            const uint32_t body = type == 1 ? 2 : ((header >> 16) & 0x3FFF) + 1;
            // The handlers rely on this check: they read within body without looking at n. Past
            // this point no next header can be located, so decoding ends here.
            if (at + 1 + body > n) {
                error(static_cast<uint32_t>(at), "packet " + Hex(header) + " runs past the stream");
                return;
            }
            if (type == 0) {
                type0(at, header, body);
            } else if (type == 1) {
                // The mask clears bit 15, so the first half is always a plain write of one
                // register.
                type0(at, header & 0x7FF, 1);
                Gen1Item second;
                second.at = static_cast<uint32_t>(at);
                // Eleven bits reach at most 0x7FF, below the slot registers at 0x880 and 0x882, so
                // this write needs no slot tracking.
                second.reg = (header >> 11) & 0x7FF;
                second.value = w[at + 2];
                out.items.push_back(second);
            } else {
                switch ((header >> 8) & 0xFF) {
                case 0x2F: streamPointers(at, body); break;
                case 0x28: draw(at, body); break;
                case 0x25: inlineVertices(at, body); break;
                case 0x11:
                case 0x1B:
                case 0x26:
                case 0x32: {
                    Gen1Item p;
                    p.kind = Gen1Item::Packet;
                    p.at = static_cast<uint32_t>(at);
                    p.value = (header >> 8) & 0xFF;
                    p.words.assign(w + at + 1, w + at + 1 + body);
                    out.items.push_back(std::move(p));
                    break;
                }
                // An unknown opcode keeps only its header; the advance by body below still lands
                // on the next packet.
                default: {
                    Gen1Item s;
                    s.kind = Gen1Item::Skipped;
                    s.at = static_cast<uint32_t>(at);
                    s.value = header;
                    out.items.push_back(s);
                }
                }
            }
            at += 1 + body;
        }
    }
};

}  // namespace

std::string Gen1RegisterName(uint32_t reg) {
    for (const Name& n : kNames)
        if (n.reg == reg) return n.name;
    // Three units of six consecutive registers, with units counted from 0 and words from 1: 0x71C
    // is 7 past the start and becomes "unit1word2".
    if (reg >= 0x715 && reg <= 0x726) return "unit" + std::to_string((reg - 0x715) / 6) + "word" +
                                              std::to_string((reg - 0x715) % 6 + 1);
    return Hex(reg);
}

Gen1Stream DecodeGen1(const uint32_t* words, size_t count, const Gen1Resolver& resolve) {
    Decoder d{words, count, resolve, {}, 0, 0, {}};
    d.run();
    // A member of a local is not moved implicitly on return, so without std::move the whole item
    // list would be copied.
    return std::move(d.out);
}

// Gives one line per item, led by the word offset of its packet, so items from the same packet
// show the same offset. A draw shows how many vertices were fetched, which is below the count in
// its control word when a fetch failed.
std::string Gen1Stream::text() const {
    std::string s;
    for (const Gen1Item& i : items) {
        s += "@" + std::to_string(i.at) + " ";
        switch (i.kind) {
        case Gen1Item::Write: s += Gen1RegisterName(i.reg) + " <- " + Hex(i.value); break;
        case Gen1Item::TclVector:
        case Gen1Item::TclScalar:
            s += std::string(i.kind == Gen1Item::TclVector ? "vector" : "scalar") + " slot " + Hex(i.slot) + ":";
            for (uint32_t v : i.words) s += " " + Hex(v);
            break;
        case Gen1Item::Filler: s += "filler"; break;
        case Gen1Item::Streams:
            s += "streams";
            for (uint32_t v : i.words) s += " " + Hex(v);
            break;
        case Gen1Item::Draw:
            s += "draw format " + Hex(i.format) + " control " + Hex(i.control) + ", " +
                 std::to_string(i.vertices.size()) + " vertices fetched";
            break;
        case Gen1Item::Inline:
            s += "inline format " + Hex(i.format) + " control " + Hex(i.control) + ", " +
                 std::to_string(i.words.size()) + " words";
            break;
        case Gen1Item::Packet:
            s += "packet " + Hex(i.value) + ":";
            for (uint32_t v : i.words) s += " " + Hex(v);
            break;
        case Gen1Item::Skipped: s += "skipped " + Hex(i.value); break;
        case Gen1Item::Error: s += "ERROR " + i.note; break;
        }
        s += "\n";
    }
    return s;
}

// Data gathered into TclVector and TclScalar items is not included; the writes that select their
// slots are.
std::vector<std::pair<uint32_t, uint32_t>> Gen1Stream::writes() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Gen1Item& i : items)
        if (i.kind == Gen1Item::Write) out.push_back({i.reg, i.value});
    return out;
}

// Returns 0 when the register was not written, so a caller that must tell this from a written 0
// has to pass `found`.
uint32_t Gen1Stream::last(uint32_t reg, bool* found) const {
    uint32_t value = 0;
    bool seen = false;
    for (const Gen1Item& i : items)
        if (i.kind == Gen1Item::Write && i.reg == reg) {
            value = i.value;
            seen = true;
        }
    if (found) *found = seen;
    return value;
}

size_t Gen1Stream::count(Gen1Item::Kind kind) const {
    size_t n = 0;
    for (const Gen1Item& i : items) n += i.kind == kind;
    return n;
}

}  // namespace hlxtest
