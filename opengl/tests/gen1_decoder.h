// Test support: reads a first-generation command stream back as the chip
// would take it. Register writes by name (the bit-15 forms write one
// register many times), fillers, T&L memory writes as slots, stream pointers
// resolved to the memory they name, draws with each vertex fetched from the
// streams, inline vertices; type-3 opcodes it does not know are skipped by
// their count. A failing test prints text() to show what the stream held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hlxtest {

struct Gen1Item {
    enum Kind { Write, TclVector, TclScalar, Filler, Streams, Draw, Inline, Packet, Skipped, Error };
    Kind kind = Write;
    uint32_t at = 0;                   // word offset of the packet in the stream
    uint32_t reg = 0, value = 0;       // Write: one register and its value
    uint32_t slot = 0;                 // Tcl*: the selecting word in force
    // Tcl* data; Streams: descriptors; Draw: index words; Inline: vertex
    // words; Packet: the body of a blit (0x1B), fill (0x11), block-fill
    // (0x32) or fill-mask (0x26) packet, whose opcode is `value`.
    std::vector<uint32_t> words;
    uint32_t format = 0, control = 0;  // Draw, Inline
    // Draw: each vertex's words, the streams' elements in stream order.
    std::vector<std::vector<uint32_t>> vertices;
    std::string note;                  // Error: what went wrong
};

// The CPU address of `bytes` at a GPU address, or null when nothing is there.
using Gen1Resolver = std::function<const void*(uint32_t gpuAddress, uint32_t bytes)>;

struct Gen1Stream {
    std::vector<Gen1Item> items;

    std::string text() const;
    // Every register write in order (the bit-15 forms give one per value).
    std::vector<std::pair<uint32_t, uint32_t>> writes() const;
    // The value of the last write of `reg`; `found` tells whether there was one.
    uint32_t last(uint32_t reg, bool* found = nullptr) const;
    size_t count(Gen1Item::Kind kind) const;
    size_t errors() const { return count(Gen1Item::Error); }
};

Gen1Stream DecodeGen1(const uint32_t* words, size_t count, const Gen1Resolver& resolve = {});
// The register's name in the chip's map ("depthControl"), or its number.
std::string Gen1RegisterName(uint32_t reg);

}  // namespace hlxtest
