// What every fuzz target shares: the entry a fuzz engine calls, a reader that
// turns the engine's bytes into choices, the words a hostile caller puts in a
// record, and the report of a broken promise. Each target is one program per
// door; the engine is libFuzzer under clang or our seeded driver under GCC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace hlxfuzz {

// Bytes in, choices out. Past the end every read is zero, so a short input is
// still a complete (if dull) run.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    uint8_t U8() { return done() ? 0 : *p_++; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }
    // One byte picks among up to 256 choices, two bytes beyond that.
    uint32_t Below(uint32_t n) {
        if (n <= 1) return 0;
        return (n <= 256 ? U8() : U16()) % n;
    }
    template <typename T, size_t N>
    const T& Pick(const T (&table)[N]) {
        return table[Below(N)];
    }
    template <typename T>
    const T& Pick(const std::vector<T>& table) {
        return table[Below(static_cast<uint32_t>(table.size()))];
    }
    void Bytes(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) o[i] = U8();
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Words a caller can put in a record besides plain noise: handles it holds,
// addresses it knows, words an earlier answer gave back, and the door's own
// codes and record sizes.
struct WordSources {
    std::vector<uint32_t> handles;
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> seen;      // words of earlier answers in this input
    uint32_t latest = 0;             // the first word of the last answer that had one
    std::vector<uint32_t> codes;     // the door's function codes
    std::vector<uint32_t> sizes;     // the door's record sizes
    // Keeps the first words of an answer for later requests (bounded).
    void Remember(const void* bytes, size_t size);
};

uint32_t MakeWord(Reader& r, const WordSources& s);
// A buffer size around `exact`: 0, 1, short, exact, long, a record size, or
// huge (at most `huge`).
uint32_t MakeSize(Reader& r, const WordSources& s, uint32_t exact, uint32_t huge);
// Fills `words` dwords with MakeWord.
void FillWords(Reader& r, const WordSources& s, void* out, size_t bytes);

// The target's dictionary: its codes and record sizes, as 4-byte
// little-endian tokens (the same values its reader picks from).
std::vector<uint32_t> DictionaryWords();
std::vector<uint32_t> Join(std::span<const uint32_t> codes, std::span<const uint32_t> sizes);
// The dictionary in libFuzzer's format, one token per line.
std::string DictionaryText(std::vector<uint32_t> words);

// Calls made through the door under test (IOCTLs, escapes, gl* calls); a
// long run reports the total when it ends.
void CountCalls(uint64_t n = 1);
uint64_t DoorCalls();

// With HLX_FUZZ_TRACE set in the environment, a line per call made (for
// reading what a saved input does).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A broken promise of the door under test: prints the message and aborts,
// so the engine keeps the input (the seeded driver prints and saves it).
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
using FailureHook = void (*)();
void SetFailureHook(FailureHook hook);

}  // namespace hlxfuzz
