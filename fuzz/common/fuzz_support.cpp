#include "fuzz/common/fuzz_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace hlxfuzz {
namespace {

// Where sizes, counts and signed/unsigned conversions change meaning.
constexpr uint32_t kBoundaryWords[] = {
    0,      1,       2,          3,          4,          0x7F,       0x80,       0xFF,      0x100,
    0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x00001000, 0x00100000,
};
// Answers keep at most this many words for later requests: enough to carry
// every handle or address one answer holds.
constexpr size_t kSeenLimit = 64;
// Words of a record taken from the input; the rest repeats them.
constexpr size_t kOwnWords = 24;

FailureHook g_failureHook = nullptr;
uint64_t g_calls = 0;

void PrintCalls() { std::fprintf(stderr, "fuzz: %llu calls through the door\n", static_cast<unsigned long long>(g_calls)); }

// One of `from`, or noise when it is empty.
uint32_t PickOrNoise(Reader& r, const std::vector<uint32_t>& from) { return from.empty() ? r.U32() : r.Pick(from); }

}  // namespace

void WordSources::Remember(const void* bytes, size_t size) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (size >= 4) std::memcpy(&latest, b, 4);
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        uint32_t w;
        std::memcpy(&w, b + i, 4);
        if (w == 0) continue;
        if (seen.size() >= kSeenLimit) seen.erase(seen.begin());
        seen.push_back(w);
    }
}

uint32_t MakeWord(Reader& r, const WordSources& s) {
    switch (r.U8() % 12) {
        case 0:
        case 1: return r.U32();
        case 2: return r.U8() % 33;
        case 3:
        case 4: return r.Pick(kBoundaryWords);
        case 5: return PickOrNoise(r, s.handles);
        case 6: return PickOrNoise(r, s.addresses) + (r.U8() & 0x3C);
        case 7: return PickOrNoise(r, s.seen);
        case 8: return s.latest;  // what a caller got back is what it passes on
        case 9: return PickOrNoise(r, s.codes);
        case 10: return PickOrNoise(r, s.sizes);
        default: return 0;
    }
}

uint32_t MakeSize(Reader& r, const WordSources& s, uint32_t exact, uint32_t huge) {
    switch (r.U8() % 8) {
        case 0: return 0;
        case 1: return 1;
        case 2: return exact ? exact - 1 - std::min<uint32_t>(exact - 1, r.U8() % 4) : 0;
        case 3: return exact;
        case 4: return exact + 1 + r.U8() % 16;
        case 5: return huge - r.Below(2) * (huge / 2);
        case 6: return s.sizes.empty() ? exact : r.Pick(s.sizes);
        default: return r.U16() % 4096;
    }
}

void FillWords(Reader& r, const WordSources& s, void* out, size_t bytes) {
    auto* b = static_cast<uint8_t*>(out);
    if (bytes == 0) return;
    std::memset(b, 0, bytes);
    // A few words from the input, then the same words again: a long record
    // costs the input no more than a short one.
    const size_t own = std::min<size_t>(bytes / 4, 1 + r.U8() % kOwnWords);
    for (size_t i = 0; i < own && !r.done(); ++i) {
        uint32_t w = MakeWord(r, s);
        std::memcpy(b + 4 * i, &w, 4);
    }
    for (size_t i = own * 4; i + 4 <= bytes && own; i += 4) std::memcpy(b + i, b + i - own * 4, 4);
}

std::vector<uint32_t> Join(std::span<const uint32_t> codes, std::span<const uint32_t> sizes) {
    std::vector<uint32_t> words(codes.begin(), codes.end());
    words.insert(words.end(), sizes.begin(), sizes.end());
    return words;
}

std::string DictionaryText(std::vector<uint32_t> words) {
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string text;
    char line[48];
    for (uint32_t w : words) {
        std::snprintf(line, sizeof line, "w%08X=\"\\x%02X\\x%02X\\x%02X\\x%02X\"\n", w, w & 0xFF, (w >> 8) & 0xFF,
                      (w >> 16) & 0xFF, w >> 24);
        text += line;
    }
    return text;
}

void CountCalls(uint64_t n) {
    // The engine may leave through exit() (libFuzzer at the end of its time):
    // the total is printed then.
    static bool registered = std::atexit(&PrintCalls) == 0;
    (void)registered;
    g_calls += n;
}

uint64_t DoorCalls() { return g_calls; }

void Trace(const char* format, ...) {
    static const bool on = std::getenv("HLX_FUZZ_TRACE") != nullptr;
    if (!on) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void SetFailureHook(FailureHook hook) { g_failureHook = hook; }

void Fail(const char* format, ...) {
    std::fprintf(stderr, "fuzz: broken promise: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    if (g_failureHook) g_failureHook();
    std::abort();
}

}  // namespace hlxfuzz
