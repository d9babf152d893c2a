// Texel fetch: one procedure per stored layout and addressing form (2D,
// bordered 2D, 3D, bordered 3D), all made from one template so the
// per-texel path carries no format test. A fetch writes only the components
// its layout defines; the caller's other components keep what they held.
#include <algorithm>
#include <cstring>

#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/texel_fetch.h"
#include "opengl/textures/textures.h"

namespace {

// Which components a layout defines (and which of the border colour it takes).
// A depth layout fills all four with its depth (and takes the border
// colour's first component as a depth): the sampler resolves the depth
// texture mode and the comparison after filtering.
enum class Kind : uint8_t { Luminance, Alpha, Intensity, LuminanceAlpha, Rgb, Rgba, Depth };

// The single-precision value nearest 1 / (2^n - 1); the division is correctly
// rounded, so the constant is the nearest float.
constexpr float kUnit1 = 1.0f;
// The divisor is the largest value an n-bit field can hold, so a field of ones maps to 1 and zero
// maps to 0. The two-bit alpha of Bgra1010102 becomes 0, 1/3, 2/3 or 1.
constexpr float kUnit2 = 1.0f / 3.0f;
constexpr float kUnit4 = 1.0f / 15.0f;
constexpr float kUnit5 = 1.0f / 31.0f;
constexpr float kUnit6 = 1.0f / 63.0f;
constexpr float kUnit8 = 1.0f / 255.0f;
constexpr float kUnit10 = 1.0f / 1023.0f;
constexpr float kUnit16 = 1.0f / 65535.0f;

// Copies the bytes rather than casting the pointer, so a texel may sit at an unaligned address and
// strict aliasing holds. The value is taken in the host's byte order, which the shifts in the
// packed layouts rely on.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// In this reader and its siblings k counts components, not bytes; each scales it by its own
// component size. A byte of 128 becomes 128/255, about 0.502.
float Byte(const uint8_t* p, int k) { return float(p[k]) * kUnit8; }
// A 32-bit depth is a fraction of 2^32 - 1; double keeps its top bits.
float Word(const uint8_t* p, int k) { return float(double(Load<uint32_t>(p + 4 * k)) * (1.0 / 4294967295.0)); }
// Component k starts at byte 2 * k, so the fourth component of a 16-bit quad is read from bytes 6
// and 7.
float Short(const uint8_t* p, int k) { return float(Load<uint16_t>(p + 2 * k)) * kUnit16; }
// Passed through unscaled and unclamped, so a float texel can leave the 0 to 1 range that the
// integer readers keep to.
float Float(const uint8_t* p, int k) { return Load<float>(p + 4 * k); }
float Half(const uint8_t* p, int k) { return texHalfToFloat(Load<uint16_t>(p + 2 * k)); }

// The input is indexed as red, green, blue, alpha: luminance, intensity and depth take element 0,
// alpha takes element 3. Decoded values and border colours both come through here, which keeps the
// written components the same inside and outside a level.
template <Kind K>
void Put(float* out, const float* rgba) {
    switch (K) {
    case Kind::Luminance: out[0] = out[1] = out[2] = rgba[0]; break;
    case Kind::Alpha: out[3] = rgba[3]; break;
    case Kind::Intensity:
    case Kind::Depth: out[0] = out[1] = out[2] = out[3] = rgba[0]; break;
    case Kind::LuminanceAlpha:
        out[0] = out[1] = out[2] = rgba[0];
        out[3] = rgba[3];
        break;
    case Kind::Rgb: out[0] = rgba[0], out[1] = rgba[1], out[2] = rgba[2]; break;
    case Kind::Rgba: out[0] = rgba[0], out[1] = rgba[1], out[2] = rgba[2], out[3] = rgba[3]; break;
    }
}

// Layouts of one value (luminance, alpha or intensity) read by `Read`.
template <Kind K, int Bytes, float (*Read)(const uint8_t*, int)>
struct Single {
    static constexpr Kind kKind = K;
    static constexpr int kBytes = Bytes;
    // The one value is copied into all four slots because Put picks the slot by kind: an alpha
    // layout reads slot 3, the others slot 0.
    static void Decode(const uint8_t* p, float* out) {
        const float v = Read(p, 0);
        const float rgba[4] = {v, v, v, v};
        Put<K>(out, rgba);
    }
};

// Luminance is stored first and alpha second. Bytes is the size of the whole pair, not of one
// component, since Read steps the address by it for each texel.
template <int Bytes, float (*Read)(const uint8_t*, int)>
struct Pair {
    static constexpr Kind kKind = Kind::LuminanceAlpha;
    static constexpr int kBytes = Bytes;
    static void Decode(const uint8_t* p, float* out) {
        out[0] = out[1] = out[2] = Read(p, 0);
        out[3] = Read(p, 1);
    }
};

// Four-component layouts; Bgr swaps red and blue, X ignores the fourth.
template <int Bytes, float (*Read)(const uint8_t*, int), bool Bgr, bool X>
struct Quad {
    // An X layout counts as Rgb, so its border colour also leaves the caller's alpha alone,
    // matching Decode.
    static constexpr Kind kKind = X ? Kind::Rgb : Kind::Rgba;
    static constexpr int kBytes = Bytes;
    static void Decode(const uint8_t* p, float* out) {
        out[0] = Read(p, Bgr ? 2 : 0);
        out[1] = Read(p, 1);
        out[2] = Read(p, Bgr ? 0 : 2);
        // With X set, out[3] is not written; a caller that needs an opaque alpha must put it there
        // before the fetch.
        if (!X) out[3] = Read(p, 3);
    }
};

// Red is in the top five bits, green in the middle six, blue in the low five. 0xF800 gives red
// 31/31 with green and blue 0; 0x07E0 gives green 63/63 alone.
struct Rgb565 {
    static constexpr Kind kKind = Kind::Rgb;
    static constexpr int kBytes = 2;
    static void Decode(const uint8_t* p, float* out) {
        const uint32_t v = Load<uint16_t>(p);
        out[0] = float(v >> 11) * kUnit5;
        out[1] = float((v >> 5) & 0x3F) * kUnit6;
        out[2] = float(v & 0x1F) * kUnit5;
    }
};

// Alpha is the top nibble, followed by red, green and blue. 0x8F00 decodes to alpha 8/15, red
// 15/15, green 0 and blue 0.
struct Argb4444 {
    static constexpr Kind kKind = Kind::Rgba;
    static constexpr int kBytes = 2;
    static void Decode(const uint8_t* p, float* out) {
        const uint32_t v = Load<uint16_t>(p);
        out[3] = float(v >> 12) * kUnit4;
        out[0] = float((v >> 8) & 0xF) * kUnit4;
        out[1] = float((v >> 4) & 0xF) * kUnit4;
        out[2] = float(v & 0xF) * kUnit4;
    }
};

// The top bit is alpha, so it comes out as exactly 0 or 1; the colours follow as five bits each,
// red highest. 0xFC00 is opaque full red.
struct Argb1555 {
    static constexpr Kind kKind = Kind::Rgba;
    static constexpr int kBytes = 2;
    static void Decode(const uint8_t* p, float* out) {
        const uint32_t v = Load<uint16_t>(p);
        out[3] = float(v >> 15) * kUnit1;
        out[0] = float((v >> 10) & 0x1F) * kUnit5;
        out[1] = float((v >> 5) & 0x1F) * kUnit5;
        out[2] = float(v & 0x1F) * kUnit5;
    }
};

// Blue is in the low ten bits, then green, then red, with two bits of alpha on top. 0xC0000000 is
// therefore black with alpha 3/3.
struct Bgra1010102 {
    static constexpr Kind kKind = Kind::Rgba;
    static constexpr int kBytes = 4;
    static void Decode(const uint8_t* p, float* out) {
        const uint32_t v = Load<uint32_t>(p);
        out[0] = float((v >> 20) & 0x3FF) * kUnit10;
        out[1] = float((v >> 10) & 0x3FF) * kUnit10;
        out[2] = float(v & 0x3FF) * kUnit10;
        out[3] = float(v >> 30) * kUnit2;
    }
};

using L8 = Single<Kind::Luminance, 1, Byte>;
using A8 = Single<Kind::Alpha, 1, Byte>;
using I8 = Single<Kind::Intensity, 1, Byte>;
using LA8 = Pair<2, Byte>;
using Bgra8 = Quad<4, Byte, true, false>;
using Bgrx8 = Quad<4, Byte, true, true>;
using Rgba8 = Quad<4, Byte, false, false>;
using Rgbx8 = Quad<4, Byte, false, true>;
using BgraF32 = Quad<16, Float, true, false>;
using BgrxF32 = Quad<16, Float, true, true>;
using RgbaF32 = Quad<16, Float, false, false>;
using RgbxF32 = Quad<16, Float, false, true>;
using LF32 = Single<Kind::Luminance, 4, Float>;
using AF32 = Single<Kind::Alpha, 4, Float>;
using IF32 = Single<Kind::Intensity, 4, Float>;
using LAF32 = Pair<8, Float>;
using BgraF16 = Quad<8, Half, true, false>;
using BgrxF16 = Quad<8, Half, true, true>;
using RgbaF16 = Quad<8, Half, false, false>;
using RgbxF16 = Quad<8, Half, false, true>;
using LF16 = Single<Kind::Luminance, 2, Half>;
using AF16 = Single<Kind::Alpha, 2, Half>;
using IF16 = Single<Kind::Intensity, 2, Half>;
using LAF16 = Pair<4, Half>;
using Bgra16 = Quad<8, Short, true, false>;
using Bgrx16 = Quad<8, Short, true, true>;
using Rgba16 = Quad<8, Short, false, false>;
using Rgbx16 = Quad<8, Short, false, true>;
using L16 = Single<Kind::Luminance, 2, Short>;
using A16 = Single<Kind::Alpha, 2, Short>;
using I16 = Single<Kind::Intensity, 2, Short>;
using LA16 = Pair<4, Short>;
using Depth32 = Single<Kind::Depth, 4, Word>;
using Depth16 = Single<Kind::Depth, 2, Short>;

// Uses the kind of the layout being fetched, so a luminance level outside its edge shows the
// border's red in three components and leaves alpha untouched.
template <Kind K>
void Border(const TexObject* texture, float* out) {
    Put<K>(out, texture->params.borderColor);
}

const uint8_t* Storage(const TexLevel* level) { return static_cast<const uint8_t*>(level->data); }

// Block layouts: the decoders find the block of texel (s, t) in an image of
// the level's sizes; a 3D fetch first steps to its slice.
using DxtDecoder = void (*)(int32_t, int32_t, int32_t, int32_t, const void*, DxtTexel*);

// SliceShift is 0 for 8-byte blocks and 1 for 16-byte blocks. The kind is Rgba for DXT1 too, so
// both the decoded texel and the border colour write alpha.
template <DxtDecoder D, int SliceShift>
struct Dxt {
    static constexpr Kind kKind = Kind::Rgba;
    static constexpr DxtDecoder kDecoder = D;
    static size_t SliceBytes(const TexLevel* l) {
        // As the level's storage is laid out: a slice is at least one block.
        const size_t w = size_t(std::max(l->width, 4)), h = size_t(std::max(l->height, 4));
        // A 4 x 4 block of 16 texels takes 8 bytes, hence the half byte per texel. An 8 x 8 slice
        // is 32 bytes for Dxt1 and 64 for Dxt5; a 2 x 2 slice counts as 4 x 4 and takes 8 or 16.
        return (w * h / 2) << SliceShift;
    }
};
using Dxt1 = Dxt<texFetchDxt1Texel, 0>;
using Dxt3 = Dxt<texFetchDxt3Texel, 1>;
using Dxt5 = Dxt<texFetchDxt5Texel, 1>;

// Element (slice, row, col) of a level's storage, border included.
template <class L>
void Read(const TexLevel* l, size_t slice, size_t row, size_t col, float* out) {
    // Settled at compile time, and the branch not taken is never instantiated: a block layout
    // needs no kBytes or Decode, a linear one no SliceBytes.
    if constexpr (requires { L::kDecoder; }) {
        DxtTexel v;
        L::kDecoder(int32_t(col), int32_t(row), l->width, l->height, Storage(l) + slice * L::SliceBytes(l), &v);
        out[0] = v.red, out[1] = v.green, out[2] = v.blue, out[3] = v.alpha;
    } else {
        // texelsPerImage is the step between slices and width the step between rows, both in
        // texels. With width 10 and 100 texels per image, slice 2, row 3, column 4 is texel 234,
        // at byte 936 for a four-byte layout. The factors are widened first so the products are
        // not formed in 32 bits.
        const size_t at = slice * size_t(l->texelsPerImage) + row * size_t(l->width) + col;
        L::Decode(Storage(l) + at * L::kBytes, out);
    }
}

// Takes the row before the column, as the fetch forms do, and tests against the interior sizes.
bool Outside(const TexLevel* l, int32_t t, int32_t s) {
    return t < 0 || s < 0 || t >= l->innerHeight || s >= l->innerWidth;
}

// A bordered level's storage ends one texel past the interior on each side:
// indices further out read the border texel, never past the storage.
size_t HoldToBorder(int32_t i, int32_t inner) { return size_t(std::clamp(i, -1, inner) + 1); }

// Only declared here, so using an id without a specialisation below fails to compile. The ids are
// those of the first column of kTexelFormats, not positions in that table.
template <int32_t Id>
struct LayoutOf;
template <> struct LayoutOf<0> { using type = L8; };
template <> struct LayoutOf<1> { using type = A8; };
template <> struct LayoutOf<2> { using type = I8; };
template <> struct LayoutOf<3> { using type = LA8; };
template <> struct LayoutOf<4> { using type = Rgb565; };
template <> struct LayoutOf<5> { using type = Argb4444; };
template <> struct LayoutOf<6> { using type = Argb1555; };
template <> struct LayoutOf<7> { using type = Bgra8; };
template <> struct LayoutOf<8> { using type = Bgrx8; };
template <> struct LayoutOf<9> { using type = Rgba8; };
template <> struct LayoutOf<10> { using type = Rgbx8; };
template <> struct LayoutOf<11> { using type = Dxt1; };
template <> struct LayoutOf<12> { using type = Dxt3; };
template <> struct LayoutOf<13> { using type = Dxt5; };
// Id 14 is passed over: its table row, kDudv, carries no fetch procedures.
template <> struct LayoutOf<15> { using type = Depth32; };
template <> struct LayoutOf<16> { using type = Depth16; };
template <> struct LayoutOf<17> { using type = BgraF32; };
template <> struct LayoutOf<18> { using type = BgrxF32; };
template <> struct LayoutOf<19> { using type = RgbaF32; };
template <> struct LayoutOf<20> { using type = RgbxF32; };
template <> struct LayoutOf<21> { using type = LF32; };
template <> struct LayoutOf<22> { using type = AF32; };
template <> struct LayoutOf<23> { using type = IF32; };
template <> struct LayoutOf<24> { using type = LAF32; };
template <> struct LayoutOf<25> { using type = Bgra16; };
template <> struct LayoutOf<26> { using type = Bgrx16; };
template <> struct LayoutOf<27> { using type = Rgba16; };
template <> struct LayoutOf<28> { using type = Rgbx16; };
template <> struct LayoutOf<29> { using type = L16; };
template <> struct LayoutOf<30> { using type = A16; };
template <> struct LayoutOf<31> { using type = I16; };
template <> struct LayoutOf<32> { using type = LA16; };
template <> struct LayoutOf<33> { using type = BgraF16; };
template <> struct LayoutOf<34> { using type = BgrxF16; };
template <> struct LayoutOf<35> { using type = RgbaF16; };
template <> struct LayoutOf<36> { using type = RgbxF16; };
template <> struct LayoutOf<37> { using type = LF16; };
template <> struct LayoutOf<38> { using type = AF16; };
template <> struct LayoutOf<39> { using type = IF16; };
template <> struct LayoutOf<40> { using type = LAF16; };
template <> struct LayoutOf<42> { using type = Bgra1010102; };

}  // namespace

template <int32_t Id>
void TexFetch<Id>::Fetch2D(GLContext*, const TexLevel* level, const TexObject* texture, int32_t, int32_t t,
                           int32_t s, float* texel) {
    using L = typename LayoutOf<Id>::type;
    // The test must come before the casts below, since a negative index turned into size_t would
    // become a huge offset.
    if (Outside(level, t, s)) return Border<L::kKind>(texture, texel);
    Read<L>(level, 0, size_t(t), size_t(s), texel);
}

template <int32_t Id>
void TexFetch<Id>::Fetch2DBordered(GLContext*, const TexLevel* level, const TexObject*, int32_t, int32_t t,
                                   int32_t s, float* texel) {
    using L = typename LayoutOf<Id>::type;
    // Border colour plays no part here, as the stored border texels stand in for it. With an
    // interior width of 8, s = -1 reads column 0, s = 0 column 1, and s = 8 or beyond column 9.
    Read<L>(level, 0, HoldToBorder(t, level->innerHeight), HoldToBorder(s, level->innerWidth), texel);
}

template <int32_t Id>
void TexFetch<Id>::Fetch3D(GLContext*, const TexLevel* level, const TexObject* texture, int32_t r, int32_t t,
                           int32_t s, float* texel) {
    using L = typename LayoutOf<Id>::type;
    // The slice is held to the interior depth as well, so leaving the volume along r gives the
    // border colour just as leaving it along s or t does.
    if (Outside(level, t, s) || r < 0 || r >= level->innerDepth) return Border<L::kKind>(texture, texel);
    Read<L>(level, size_t(r), size_t(t), size_t(s), texel);
}

template <int32_t Id>
void TexFetch<Id>::Fetch3DBordered(GLContext*, const TexLevel* level, const TexObject*, int32_t r, int32_t t,
                                   int32_t s, float* texel) {
    using L = typename LayoutOf<Id>::type;
    // The shift by one applies to the slice too: r = -1 reads stored slice 0, and the first
    // interior slice is stored slice 1.
    Read<L>(level, HoldToBorder(r, level->innerDepth), HoldToBorder(t, level->innerHeight),
            HoldToBorder(s, level->innerWidth), texel);
}

// The member bodies are in this source file, so other files can link only to the ids instantiated
// here. A new layout needs its LayoutOf entry, a line in this list and a table row naming the same
// id.
template struct TexFetch<0>;
template struct TexFetch<1>;
template struct TexFetch<2>;
template struct TexFetch<3>;
template struct TexFetch<4>;
template struct TexFetch<5>;
template struct TexFetch<6>;
template struct TexFetch<7>;
template struct TexFetch<8>;
template struct TexFetch<9>;
template struct TexFetch<10>;
template struct TexFetch<11>;
template struct TexFetch<12>;
template struct TexFetch<13>;
template struct TexFetch<15>;
template struct TexFetch<16>;
template struct TexFetch<17>;
template struct TexFetch<18>;
template struct TexFetch<19>;
template struct TexFetch<20>;
template struct TexFetch<21>;
template struct TexFetch<22>;
template struct TexFetch<23>;
template struct TexFetch<24>;
template struct TexFetch<25>;
template struct TexFetch<26>;
template struct TexFetch<27>;
template struct TexFetch<28>;
template struct TexFetch<29>;
template struct TexFetch<30>;
template struct TexFetch<31>;
template struct TexFetch<32>;
template struct TexFetch<33>;
template struct TexFetch<34>;
template struct TexFetch<35>;
template struct TexFetch<36>;
template struct TexFetch<37>;
template struct TexFetch<38>;
template struct TexFetch<39>;
template struct TexFetch<40>;
template struct TexFetch<42>;

float texHalfToFloat(uint16_t h) {
    // Without this test the rebias below would turn zero into 2^-15, because its exponent field of
    // 0 would become 112.
    if (h == 0) return 0.0f;
    // 112 is the difference between the two exponent biases, 127 and 15, and the mantissa moves up
    // from 10 bits to 23. 0x3C00 has exponent 15, which becomes 127, giving 1.0; 0xC000 has the
    // sign set and exponent 16, giving -2.0.
    const uint32_t bits = (uint32_t(h >> 15) << 31) | ((((uint32_t(h) >> 10) & 0x1F) + 112) << 23) |
                          ((uint32_t(h) & 0x3FF) << 13);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
