// Software floating point: integer shifts, additions and comparisons only.
#include "miniport/displays/hcu_float.h"

#include <utility>

namespace hlxqm {

namespace {

constexpr uint32_t kMantissaMask = 0x7FFFFF;
constexpr uint32_t kLeadingBit = 0x400000;
constexpr int32_t kBias = 128;

struct Parts {
    bool negative;
    int32_t exponent;
    uint64_t mantissa;
};

Parts split(HcuFloat a) {
    return {(a & 0x80000000u) != 0, static_cast<int32_t>((a >> 23) & 0xFF), a & kMantissaMask};
}

// Brings the mantissa's top bit to bit 22; exponents outside the field keep
// only its bits, as the hardware arithmetic did.
HcuFloat pack(bool negative, int32_t exponent, uint64_t mantissa) {
    if (mantissa == 0) return kFloatZero;
    while (mantissa >= (uint64_t{kLeadingBit} << 1)) {
        mantissa >>= 1;
        ++exponent;
    }
    while (mantissa < kLeadingBit) {
        mantissa <<= 1;
        --exponent;
    }
    return (negative ? 0x80000000u : 0) | ((static_cast<uint32_t>(exponent) & 0xFF) << 23) |
           static_cast<uint32_t>(mantissa & kMantissaMask);
}

// value x 2^shift as a signed integer (truncated toward zero).
int64_t scaled(HcuFloat a, int32_t shift) {
    Parts p = split(a);
    int32_t e = p.exponent - kBias + shift;
    int64_t m = static_cast<int64_t>(p.mantissa);
    if (e >= 0) m = e > 40 ? (m << 40) : (m << e);
    else m = e < -63 ? 0 : (m >> -e);
    return p.negative ? -m : m;
}

// A field of `fracBits` fraction bits and `width` bits in all; a negative
// value is stored as (2^(width-1-fracBits) + value) with the sign bit set.
uint32_t toFix(HcuFloat a, uint32_t width, uint32_t fracBits) {
    int64_t v = scaled(a, static_cast<int32_t>(fracBits));
    uint32_t sign = 1u << (width - 1);
    if (v >= 0) return static_cast<uint32_t>(v) & (sign - 1);
    return (static_cast<uint32_t>(static_cast<int64_t>(sign) + v) & (sign - 1)) | sign;
}

}  // namespace

HcuFloat FloatNeg(HcuFloat a) { return (a & kMantissaMask) ? a ^ 0x80000000u : a; }

HcuFloat FloatAdd(HcuFloat a, HcuFloat b) {
    Parts x = split(a), y = split(b);
    if (x.mantissa == 0) return b;
    if (y.mantissa == 0) return a;
    if (x.exponent < y.exponent) std::swap(x, y);
    int32_t gap = x.exponent - y.exponent;
    uint64_t ym = gap > 40 ? 0 : y.mantissa >> gap;
    if (x.negative == y.negative) return pack(x.negative, x.exponent, x.mantissa + ym);
    if (x.mantissa >= ym) return pack(x.negative, x.exponent, x.mantissa - ym);
    return pack(y.negative, x.exponent, ym - x.mantissa);
}

HcuFloat FloatSub(HcuFloat a, HcuFloat b) { return FloatAdd(a, FloatNeg(b)); }

// The two 23-bit mantissas lose 14 bits between them before the product so
// that it fits 32 bits; they lose them in turn, starting with the one whose
// low bit is set.
HcuFloat FloatMul(HcuFloat a, HcuFloat b) {
    Parts x = split(a), y = split(b);
    if (x.mantissa == 0 || y.mantissa == 0) return kFloatZero;
    uint64_t* turn[2] = {&x.mantissa, &y.mantissa};
    uint32_t first = (x.mantissa & 1) ? 0 : 1;
    for (uint32_t i = 0; i < 14; ++i) *turn[(first + i) & 1] >>= 1;
    return pack(x.negative != y.negative, x.exponent + y.exponent - kBias + 14, x.mantissa * y.mantissa);
}

HcuFloat FloatDiv(HcuFloat a, HcuFloat b) {
    Parts x = split(a), y = split(b);
    if (x.mantissa == 0 || y.mantissa == 0) return kFloatZero;
    uint32_t bits = x.mantissa < y.mantissa ? 23 : 22;
    uint64_t q = (x.mantissa << bits) / y.mantissa;
    return pack(x.negative != y.negative, x.exponent - y.exponent + kBias - static_cast<int32_t>(bits), q);
}

int32_t FloatCompare(HcuFloat a, HcuFloat b) {
    if (a == b) return 0;
    Parts x = split(a), y = split(b);
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    int32_t order = x.exponent != y.exponent ? (x.exponent > y.exponent ? 1 : -1)
                                             : (x.mantissa > y.mantissa ? 1 : (x.mantissa < y.mantissa ? -1 : 0));
    return x.negative ? -order : order;
}

HcuFloat FloatFromUnsigned(uint32_t n) { return pack(false, kBias, n); }

HcuFloat FloatFromSigned(int32_t n) {
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return pack(n < 0, kBias, magnitude);
}

int32_t FloatToInt(HcuFloat a) { return static_cast<int32_t>(scaled(a, 0)); }

uint32_t FloatFraction256(HcuFloat a) {
    Parts p = split(a);
    if (p.exponent >= kBias) return 0;
    int32_t drop = kBias - p.exponent;  // bits below the binary point
    if (drop > 40) return 0;
    uint64_t fraction = p.mantissa & ((uint64_t{1} << drop) - 1);
    // fraction / 2^drop x 256, rounded half up
    uint64_t v = ((fraction << 9) >> drop);
    return static_cast<uint32_t>((v + 1) >> 1);
}

uint32_t FloatToFix4_11(HcuFloat a) { return toFix(a, 15, 11); }
uint32_t FloatToFix1_11(HcuFloat a) { return toFix(a, 12, 11); }
uint32_t FloatToFix2_11(HcuFloat a) { return toFix(a, 13, 11); }
uint32_t FloatToFix12_1(HcuFloat a) { return toFix(a, 13, 1); }
uint32_t FloatToFix11_1(HcuFloat a) { return toFix(a, 12, 1); }

}  // namespace hlxqm
