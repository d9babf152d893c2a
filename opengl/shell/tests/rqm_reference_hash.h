// Bob Jenkins' lookup2 in its published byte form, written here from the
// published algorithm and independently of the library: 12-byte blocks read
// little-endian into a, b and c, the length in bytes added to c, the last
// bytes into a, b and c from the top down. Over 4n bytes it must agree with
// the library's word form (4n added to c, the last words into a and b).
// It also finds words that hash alike, for the tests of colliding contents.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hlxtest {

class Lookup2 {
public:
    explicit Lookup2(uint32_t initval = 0) : c_(initval) {}

    // The hash of `length` bytes.
    static uint32_t Bytes(const uint8_t* k, uint32_t length, uint32_t initval = 0) {
        Lookup2 h(initval);
        uint32_t left = length;
        for (; left >= 12; left -= 12, k += 12) h.Block(k);
        return h.Finish(k, left, length);
    }
    static uint32_t Words(const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        return Bytes(bytes.data(), uint32_t(bytes.size()));
    }

    void Block(const uint8_t* k) {
        a_ += Le(k);
        b_ += Le(k + 4);
        c_ += Le(k + 8);
        Mix();
    }
    uint32_t Finish(const uint8_t* k, uint32_t left, uint32_t length) {
        c_ += length;
        // The low byte of c is left for the length.
        for (uint32_t i = left; i-- > 0;) {
            uint32_t byte = uint32_t(k[i]) << (8 * (i % 4));
            if (i >= 8) c_ += byte << 8;
            else if (i >= 4) b_ += byte;
            else a_ += byte;
        }
        Mix();
        return c_;
    }

private:
    static uint32_t Le(const uint8_t* k) {
        return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
    }
    void Mix() {
        uint32_t &a = a_, &b = b_, &c = c_;
        a -= b; a -= c; a ^= (c >> 13);
        b -= c; b -= a; b ^= (a << 8);
        c -= a; c -= b; c ^= (b >> 13);
        a -= b; a -= c; a ^= (c >> 12);
        b -= c; b -= a; b ^= (a << 16);
        c -= a; c -= b; c ^= (b >> 5);
        a -= b; a -= c; a ^= (c >> 3);
        b -= c; b -= a; b ^= (a << 10);
        c -= a; c -= b; c ^= (b >> 15);
    }

    uint32_t a_ = 0x9E3779B9, b_ = 0x9E3779B9, c_;
};

// Two different values of words[index] for which the whole word sequence
// hashes alike (a birthday search: about 80,000 tries for 32 bits).
inline std::optional<std::pair<uint32_t, uint32_t>> FindCollidingWord(std::vector<uint32_t> words, size_t index) {
    std::vector<uint8_t> bytes(words.size() * 4);
    auto put = [&](size_t i, uint32_t w) {
        for (int b = 0; b < 4; ++b) bytes[4 * i + size_t(b)] = uint8_t(w >> (8 * b));
    };
    for (size_t i = 0; i < words.size(); ++i) put(i, words[i]);
    const uint32_t length = uint32_t(bytes.size());
    // Blocks before the one holding the varied word do not change.
    Lookup2 prefix;
    size_t firstVaried = (index / 3) * 12;
    for (size_t at = 0; at < firstVaried; at += 12) prefix.Block(&bytes[at]);
    std::unordered_map<uint32_t, uint32_t> seen;
    for (uint32_t v = 1; v < (1u << 22); ++v) {
        put(index, v);
        Lookup2 h = prefix;
        size_t at = firstVaried;
        for (; length - at >= 12; at += 12) h.Block(&bytes[at]);
        uint32_t hash = h.Finish(&bytes[at], uint32_t(length - at), length);
        auto [it, fresh] = seen.emplace(hash, v);
        if (!fresh) return std::make_pair(it->second, v);
    }
    return std::nullopt;
}

}  // namespace hlxtest
