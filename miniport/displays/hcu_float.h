// `HcuFloat`: the 32-bit software floating-point number of the controller and
// display objects (the kernel code uses no floating-point unit). Bits 0-22
// hold the mantissa with its leading 1 stored in bit 22, bits 23-30 the
// exponent e, bit 31 the sign; the value is mantissa x 2^(e - 128).
#pragma once

#include <cstdint>

namespace hlxqm {

using HcuFloat = uint32_t;
constexpr HcuFloat kFloatZero = 0x40000000;  // mantissa 0 at exponent 128
constexpr HcuFloat kFloatOne = 0x35400000;

HcuFloat FloatAdd(HcuFloat a, HcuFloat b);
HcuFloat FloatSub(HcuFloat a, HcuFloat b);
HcuFloat FloatMul(HcuFloat a, HcuFloat b);
HcuFloat FloatDiv(HcuFloat a, HcuFloat b);
HcuFloat FloatNeg(HcuFloat a);
// -1, 0 or 1.
int32_t FloatCompare(HcuFloat a, HcuFloat b);
HcuFloat FloatFromUnsigned(uint32_t n);
HcuFloat FloatFromSigned(int32_t n);
// Integer part, truncated toward zero.
int32_t FloatToInt(HcuFloat a);
// Fractional part x 256, rounded half up; 0 for exponents of 128 and above.
uint32_t FloatFraction256(HcuFloat a);
// Two's-complement fixed-point fields; a value outside a field keeps only the field's bits.
uint32_t FloatToFix4_11(HcuFloat a);
uint32_t FloatToFix1_11(HcuFloat a);
uint32_t FloatToFix2_11(HcuFloat a);
uint32_t FloatToFix12_1(HcuFloat a);
uint32_t FloatToFix11_1(HcuFloat a);

// The nearest `HcuFloat` of a constant, at compile time.
consteval HcuFloat FloatConst(double v) {
    if (v == 0) return kFloatZero;
    bool negative = v < 0;
    if (negative) v = -v;
    int32_t exponent = 128;
    while (v >= 1 << 23) v /= 2, ++exponent;
    while (v < 1 << 22) v *= 2, --exponent;
    uint64_t mantissa = static_cast<uint64_t>(v + 0.5);
    if (mantissa >> 23) mantissa >>= 1, ++exponent;
    return (negative ? 0x80000000u : 0) | static_cast<uint32_t>(exponent) << 23 | (mantissa & 0x7FFFFF);
}

}  // namespace hlxqm
