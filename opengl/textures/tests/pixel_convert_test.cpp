// The span converters one stage at a time: the numbers each type packs and
// unpacks to (OpenGL's conversions with this driver's constants), packed
// field positions, half floats, bitmaps at any bit offset in both bit
// orders, byte swapping and zoom-step picking, format expansion and
// reduction in the colour buffer's units, and the direct converters.
#include "opengl/textures/pixel_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/pixel_layout.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// Builds the smallest descriptor the stage tests need: everything zero apart from the width, the
// two component counts and the types. Zoom steps, bit offsets and bit order therefore start as
// null or zero, and a test that exercises one of them sets it on the returned copy.
PixelXferDesc Row(int32_t width, uint32_t sourceComponents, uint32_t destComponents) {
    PixelXferDesc d{};
    d.width = width;
    d.source.components = sourceComponents;
    d.dest.components = destComponents;
    d.source.type = d.dest.type = GL_UNSIGNED_BYTE;  // type 0 is the driver's 5:6:5 code
    return d;
}

// Runs one stage over one span and returns what it wrote. The output has exactly outCount elements
// of T, so the caller must ask for at least as many as the width and component counts make the
// stage write. It starts at zero, which lets a test compare bytes the stage leaves alone. The
// descriptor is passed by value, so the caller's copy stays as it was.
template <typename T>
std::vector<T> Stage(PixSpanProc stage, PixelXferDesc d, const void* in, size_t outCount, GLContext* c = nullptr) {
    // A failed lookup is recorded here and the call below is skipped, so a null stage yields a
    // vector of zeros and a test failure instead of a crash.
    EXPECT_NE(stage, nullptr);
    std::vector<T> out(outCount);
    if (stage) stage(c, &d, in, out.data());
    return out;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& expected) {
    // The size check has to be fatal, since the loop indexes both vectors by got's size. ASSERT_EQ
    // can only return from a void function, hence the return type.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f) << i;
}

}  // namespace

TEST(PixelConvert, PackingComponents) {
    const float in[3] = {1.0f, 0.5f, 0.0f};
    const PixelXferDesc d = Row(3, 1, 1);
    // One half falls between two codes and goes up: 0.5 x 255 = 127.5 gives 128, and in the next
    // check 0.5 x 65535 = 32767.5 gives 32768.
    EXPECT_EQ(Stage<uint8_t>(pixFindPackStage(GL_UNSIGNED_BYTE), d, in, 3), (std::vector<uint8_t>{255, 128, 0}));
    EXPECT_EQ(Stage<uint16_t>(pixFindPackStage(GL_UNSIGNED_SHORT), d, in, 3), (std::vector<uint16_t>{65535, 32768, 0}));
    // Full scale for 32-bit types is a float constant a little below the integer limit: 1.0 packs
    // to 2304 below 2^32 here, and to 1152 below 2^31 for GL_INT. Keep these as exact expectations
    // and don't replace them with the integer maximum.
    EXPECT_EQ(Stage<uint32_t>(pixFindPackStage(GL_UNSIGNED_INT), Row(1, 1, 1), in, 1)[0], 0xFFFFF700u);
    EXPECT_EQ(Stage<int32_t>(pixFindPackStage(GL_INT), Row(1, 1, 1), in, 1)[0], 2147482496);
    const float signedIn[2] = {1.0f, -1.0f};
    // Signed bytes follow (255f - 1) / 2, so 1.0 gives 127 and -1.0 gives -128, using both ends of
    // the range. Shorts do the same with 65535.
    EXPECT_EQ(Stage<int8_t>(pixFindPackStage(GL_BYTE), Row(2, 1, 1), signedIn, 2), (std::vector<int8_t>{127, -128}));
    EXPECT_EQ(Stage<int16_t>(pixFindPackStage(GL_SHORT), Row(2, 1, 1), signedIn, 2),
              (std::vector<int16_t>{32767, -32768}));
    EXPECT_EQ(pixFindPackStage(GL_FLOAT), nullptr) << "floats need no stage";
}

TEST(PixelConvert, UnpackingComponents) {
    const uint32_t uints[1] = {0xFFFFFFFFu};
    // The 32-bit trip is not symmetric: 0xFFFFFFFF unpacks to exactly 1.0, yet 1.0 packs to
    // 0xFFFFF700.
    EXPECT_EQ(Stage<float>(pixFindUnpackStage(GL_UNSIGNED_INT), Row(1, 1, 1), uints, 1)[0], 1.0f);
    const int8_t bytes[3] = {127, -128, 0};
    const std::vector<float> b = Stage<float>(pixFindUnpackStage(GL_BYTE), Row(3, 1, 1), bytes, 3);
    EXPECT_NEAR(b[0], 1.0f, 1e-6f);
    EXPECT_NEAR(b[1], -1.0f, 1e-6f);
    // Signed unpacking has no code for exact zero: byte 0 becomes 1/255, while 127 gives 255/255
    // and -128 gives -255/255.
    EXPECT_NEAR(b[2], 1.0f / 255.0f, 1e-7f) << "(2c + 1) / 255";
    const uint8_t ubytes[2] = {255, 51};
    const std::vector<float> u = Stage<float>(pixFindUnpackStage(GL_UNSIGNED_BYTE), Row(2, 1, 1), ubytes, 2);
    EXPECT_NEAR(u[0], 1.0f, 1e-6f);
    EXPECT_NEAR(u[1], 0.2f, 1e-6f);
    const uint16_t index[2] = {65535, 7};
    // Index unpacking changes the type and not the scale: 65535 stays 65535.0, where a colour
    // component of that value would become 1.0.
    EXPECT_EQ(Stage<float>(pixFindIndexUnpackStage(GL_UNSIGNED_SHORT), Row(2, 1, 1), index, 2),
              (std::vector<float>{65535.0f, 7.0f}));
    const int16_t signedIndex[1] = {-3};
    EXPECT_EQ(Stage<float>(pixFindIndexUnpackStage(GL_SHORT), Row(1, 1, 1), signedIndex, 1)[0], -3.0f);
}

// Each packed type's fields from the most significant bit down, through
// one pixel with a distinct value in every field.
TEST(PixelConvert, PackedFieldsBothWays) {
    struct Case {
        const char* name;
        GLenum type;
        // The packed pixel as a number. Types narrower than 32 bits use just its low bytes.
        uint32_t element;
        float rgba[4];  // each field's value over its maximum
    };
    // The 0x1234 rows show the three 4-bit orders. Plain 4_4_4_4 reads 1, 2, 3, 4 as red to alpha,
    // the REV form reads them from the low end as 4, 3, 2, 1, and code 3 has alpha on top, giving
    // 2, 3, 4, 1. Likewise 0x8001 puts its low bit in red for 1_5_5_5_REV but in blue for code 2.
    // Three-field types pad rgba with a 0 that is not compared.
    const Case cases[] = {
        {"3_3_2", GL_UNSIGNED_BYTE_3_3_2, 0xE0 | 0x08 | 0x01, {1.0f, 2 / 7.0f, 1 / 3.0f, 0}},
        {"2_3_3_REV", GL_UNSIGNED_BYTE_2_3_3_REV, 0x40 | 0x38 | 0x02, {2 / 7.0f, 1.0f, 1 / 3.0f, 0}},
        {"5_6_5", GL_UNSIGNED_SHORT_5_6_5, 0xF800 | 0x0020, {1.0f, 1 / 63.0f, 0, 0}},
        {"5_6_5_REV", GL_UNSIGNED_SHORT_5_6_5_REV, 0x001F | 0x8000, {1.0f, 0, 16 / 31.0f, 0}},
        {"code 0 (5:6:5)", kPixType565, 0x07E0, {0, 1.0f, 0, 0}},
        {"4_4_4_4", GL_UNSIGNED_SHORT_4_4_4_4, 0x1234, {1 / 15.0f, 2 / 15.0f, 3 / 15.0f, 4 / 15.0f}},
        {"4_4_4_4_REV", GL_UNSIGNED_SHORT_4_4_4_4_REV, 0x1234, {4 / 15.0f, 3 / 15.0f, 2 / 15.0f, 1 / 15.0f}},
        {"code 3 (A4 R4 G4 B4)", kPixType4444, 0x1234, {2 / 15.0f, 3 / 15.0f, 4 / 15.0f, 1 / 15.0f}},
        {"5_5_5_1", GL_UNSIGNED_SHORT_5_5_5_1, 0x0843, {1 / 31.0f, 1 / 31.0f, 1 / 31.0f, 1.0f}},
        {"1_5_5_5_REV", GL_UNSIGNED_SHORT_1_5_5_5_REV, 0x8001, {1 / 31.0f, 0, 0, 1.0f}},
        {"code 2 (A1 R5 G5 B5)", kPixType1555, 0x8001, {0, 0, 1 / 31.0f, 1.0f}},
        {"8_8_8_8", GL_UNSIGNED_INT_8_8_8_8, 0x11223344, {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
        {"8_8_8_8_REV", GL_UNSIGNED_INT_8_8_8_8_REV, 0x11223344,
         {0x44 / 255.0f, 0x33 / 255.0f, 0x22 / 255.0f, 0x11 / 255.0f}},
        {"10_10_10_2", GL_UNSIGNED_INT_10_10_10_2, (1u << 22) | (2u << 12) | (3u << 2) | 1u,
         {1 / 1023.0f, 2 / 1023.0f, 3 / 1023.0f, 1 / 3.0f}},
        {"2_10_10_10_REV", GL_UNSIGNED_INT_2_10_10_10_REV, (2u << 30) | (3u << 20) | (2u << 10) | 1u,
         {1 / 1023.0f, 2 / 1023.0f, 3 / 1023.0f, 2 / 3.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t comps = pixPackedComponents(k.type);
        const uint32_t bytes = pixBytesPerType(k.type);
        uint8_t element[4] = {};
        std::memcpy(element, &k.element, bytes);  // little-endian: the low bytes
        // A packed pixel counts as one source component and spreads into comps floats; packing
        // below takes comps floats back to one element.
        const std::vector<float> unpacked = Stage<float>(pixFindUnpackStage(k.type), Row(1, 1, comps), element, comps);
        for (uint32_t i = 0; i < comps; ++i) EXPECT_NEAR(unpacked[i], k.rgba[i], 1e-6f) << i;
        // Four bytes hold the widest element. Narrower types fill the first one or two, and only
        // those are copied into back, whose upper bytes stay zero for the comparison.
        const std::vector<uint8_t> packed = Stage<uint8_t>(pixFindPackStage(k.type), Row(1, comps, comps), k.rgba, 4);
        uint32_t back = 0;
        std::memcpy(&back, packed.data(), bytes);
        // The match is exact, so packing must round to the nearest code: 2 / 7.0f times 7 may land
        // a hair off 2 and still has to give 2.
        EXPECT_EQ(back, k.element);
    }
}

TEST(PixelConvert, SpareBitOfX555IsWrittenAsOne) {
    const float black[3] = {0, 0, 0};
    const std::vector<uint16_t> out = Stage<uint16_t>(pixFindPackStage(kPixTypeX555), Row(1, 3, 3), black, 1);
    EXPECT_EQ(out[0], 0x8000);
    // Here the spare bit is clear and the five red bits, 14 to 10, are all set. Reading ignores
    // the spare bit and yields three components, with no alpha made from it.
    const uint16_t in[1] = {0x7C00};
    const std::vector<float> rgb = Stage<float>(pixFindUnpackStage(kPixTypeX555), Row(1, 1, 3), in, 3);
    EXPECT_EQ(rgb, (std::vector<float>{1.0f, 0.0f, 0.0f}));
}

TEST(PixelConvert, HalfFloats) {
    struct Case {
        float value;
        uint16_t half;
    };
    // Values too large for a half, infinity included, become 0x7FFF plus the sign, not the IEEE
    // infinity code 0x7C00. Below the normal range the unit is 2^-24: 1.5 units tie between 1 and
    // 2 and go to 2, 2.5 also goes to 2, and 2^-15 is 512 units, so its negative is 0x8000 +
    // 0x200. At 1023.7 units the result rounds to 1024, whose code 0x0400 is already the first
    // normal half.
    const Case packs[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {70000.0f, 0x7FFF},
        {-70000.0f, 0xFFFF},
        {INFINITY, 0x7FFF},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0009765625f + 0.0004f, 0x3C01},  // truncated, not rounded, in the normal range
        {std::ldexp(1.0f, -24), 0x0001},  // the smallest subnormal half
        {std::ldexp(1.5f, -24), 0x0002},  // a tie goes to the even neighbour
        {std::ldexp(2.5f, -24), 0x0002},
        {std::ldexp(-1.0f, -15), 0x8200},
        {std::ldexp(1.0f, -26), 0x0000},  // a quarter unit rounds to zero
        {std::ldexp(1023.7f, -24), 0x0400},  // rounds up into the first normal
    };
    for (const Case& k : packs) {
        SCOPED_TRACE(k.value);
        EXPECT_EQ(pixFloatToHalf(k.value), k.half);
    }
    EXPECT_EQ(pixHalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(pixHalfToFloat(0x0000), 0.0f);
    // 0xC100 has the sign set, exponent 16 - 15 = 1 and mantissa 256/1024, so it reads as -(1.25 x
    // 2).
    EXPECT_EQ(pixHalfToFloat(0xC100), -2.5f);
    const uint16_t halves[2] = {0x3800, 0x4000};
    EXPECT_EQ(Stage<float>(pixFindUnpackStage(kPixTypeHalfFloat), Row(2, 1, 1), halves, 2),
              (std::vector<float>{0.5f, 2.0f}));
}

// Ten values written MSB-first from bit 3: five complete the first byte,
// five go to bits 7-3 of the second, whose bits 2-0 keep their value;
// LSB-first writes the mirror image; eight values from bit 0 one byte.
TEST(PixelConvert, BitmapPackingAtABitOffset) {
    const float row[10] = {1, 0, 1, 1, 0, 1, 1, 0, 0, 1};
    struct Case {
        const char* name;
        // The offset counts pixels from the end where the bit order starts, so bit 3 is mask 0x10
        // when MSB comes first and 0x08 when LSB does.
        uint32_t offset, lsbFirst;
        int32_t width;
        // The third byte lies beyond every row and must come back unchanged. So must the second in
        // the eight-pixel case, where the row ends exactly on a byte boundary.
        uint8_t before[3], after[3];
    };
    const Case cases[] = {
        {"MSB first at bit 3", 3, 0, 10, {0xFF, 0x05, 0xAA}, {0xE0 | 0x16, 0xC8 | 0x05, 0xAA}},
        {"LSB first at bit 3", 3, 1, 10, {0xFF, 0xA0, 0xAA}, {0x07 | 0x68, 0x13 | 0xA0, 0xAA}},
        {"eight from bit 0", 0, 0, 8, {0x00, 0x5A, 0xAA}, {0xB6, 0x5A, 0xAA}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PixelXferDesc d = Row(k.width, 1, 1);
        d.dest.bitOffset = k.offset;
        d.dest.lsbFirst = k.lsbFirst;
        uint8_t bytes[3];
        std::memcpy(bytes, k.before, 3);
        // Called directly because Stage would hand over a zeroed output, and this stage must merge
        // with bits already in memory. In the first case 0xFF keeps its top three bits, 0xE0, and
        // the pixels 1, 0, 1, 1, 0 add 0x16, giving 0xF6.
        pixFindIndexPackStage(GL_BITMAP)(nullptr, &d, row, bytes);
        EXPECT_EQ(bytes[0], k.after[0]);
        EXPECT_EQ(bytes[1], k.after[1]);
        EXPECT_EQ(bytes[2], k.after[2]);
    }
}

// Expanding reads the same bits back; LSB-first reads the bit-reversed
// bytes as MSB-first reads the plain ones; the picking form takes the bits
// its zoom steps point at.
TEST(PixelConvert, BitmapExpansion) {
    const uint8_t msb[2] = {0x16, 0xC8};  // bits 3.. of 0x16, then 0xC8
    const uint8_t lsb[2] = {0x68, 0x13};  // the same bytes bit-reversed
    const std::vector<float> expected = {1, 0, 1, 1, 0, 1, 1, 0, 0, 1};
    for (uint32_t order : {0u, 1u}) {
        PixelXferDesc d = Row(10, 1, 1);
        d.source.bitOffset = 3;
        d.source.lsbFirst = order;
        EXPECT_EQ(Stage<float>(&pixExpandBitmap, d, order ? lsb : msb, 10), expected) << order;
    }
    // Each step is the distance from one picked pixel to the next, starting at pixel 0: 0, then 0
    // + 1, 1 + 3 and 4 + 4. The last step leads past the fourth pixel and affects nothing.
    // Positions count from the bit offset, so pixel 8 is bit 11 in memory.
    uint16_t steps[4] = {1, 3, 4, 1};
    PixelXferDesc d = Row(4, 1, 1);
    d.source.bitOffset = 3;
    d.zoomSteps = steps;
    EXPECT_EQ(Stage<float>(&pixExpandBitmapSkipping, d, msb, 4), (std::vector<float>{1, 0, 0, 0}))
        << "bits 0, 1, 4 and 8 of the row";
}

TEST(PixelConvert, SwapRealignAndSkip) {
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The span is width times components elements of the given size: 2 x 2 two-byte elements make
    // 8 bytes, and the four-byte swap below covers the same 8 as 2 x 1.
    EXPECT_EQ(Stage<uint8_t>(pixFindSourcePrepStage(PixPrepKind::Swap, 2), Row(2, 2, 2), in, 8),
              (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7}));
    EXPECT_EQ(Stage<uint8_t>(pixFindSourcePrepStage(PixPrepKind::Swap, 4), Row(2, 1, 1), in, 8),
              (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    // Realigning moves bytes without reordering them: three two-byte components taken from one
    // byte further on arrive as the same six bytes.
    EXPECT_EQ(Stage<uint8_t>(pixFindSourcePrepStage(PixPrepKind::Realign, 2), Row(1, 3, 3), in + 1, 6),
              (std::vector<uint8_t>{2, 3, 4, 5, 6, 7}));
    uint16_t steps[2] = {3, 1};
    PixelXferDesc d = Row(2, 2, 2);
    d.zoomSteps = steps;
    EXPECT_EQ(Stage<uint8_t>(pixFindSourcePrepStage(PixPrepKind::Skip, 1), d, in, 4), (std::vector<uint8_t>{1, 2, 7, 8}))
        << "pixel 0, then three pixels on";
    // A single pixel needs no step to reach a next one, so zoomSteps stays null.
    EXPECT_EQ(Stage<uint8_t>(pixFindSourcePrepStage(PixPrepKind::SwapSkip, 2), Row(1, 1, 1), in, 2),
              (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(Stage<uint8_t>(pixFindDestSwapStage(2), Row(1, 1, 2), in, 4), (std::vector<uint8_t>{2, 1, 4, 3}));
    EXPECT_EQ(pixFindSourcePrepStage(PixPrepKind::Swap, 1), nullptr) << "single bytes have nothing to swap";

    // A packed pixel is one element, though its unpacked span has four
    // components: the swap covers the row's memory and no more.
    PixelXferDesc packed = Row(2, 4, 4);
    // These types are what make the count one element per pixel. Counted by components, the swap
    // would cover 2 x 4 elements of two bytes, 16 bytes, reading past the 8-byte input and writing
    // past the 4-byte output.
    packed.source.type = GL_UNSIGNED_SHORT_4_4_4_4;
    packed.dest.type = GL_UNSIGNED_SHORT_5_6_5;
    EXPECT_EQ(Stage<uint8_t>(pixFindSourcePrepStage(PixPrepKind::Swap, 2), packed, in, 4),
              (std::vector<uint8_t>{2, 1, 4, 3}));
    EXPECT_EQ(Stage<uint8_t>(pixFindDestSwapStage(2), packed, in, 4), (std::vector<uint8_t>{2, 1, 4, 3}));
}

// A 5:6:5 buffer: full scales 31, 63, 31 and 255 for the missing alpha.
TEST(PixelConvert, ExpansionAndReductionInColourBufferUnits) {
    SurfaceShape shape;
    shape.colorBits = 16;
    RasterContext r{shape};
    GLContext* c = r.get();
    const float bgr[3] = {1.0f, 0.5f, 0.25f};
    // With true, components come out in RGBA order and multiplied by the buffer's scales: red 0.25
    // x 31, green 0.5 x 63, blue 1 x 31. BGR has no alpha, so it is taken as 1 and becomes 255.
    // With false the same values stay in 0 to 1.
    EXPECT_EQ(Stage<float>(pixFindExpandStage(GL_BGR, true), Row(1, 3, 4), bgr, 4, c),
              (std::vector<float>{0.25f * 31, 0.5f * 63, 31.0f, 255.0f}));
    EXPECT_EQ(Stage<float>(pixFindExpandStage(GL_BGR, false), Row(1, 3, 4), bgr, 4, c),
              (std::vector<float>{0.25f, 0.5f, 1.0f, 1.0f}));
    const float la[2] = {0.5f, 0.25f};
    EXPECT_EQ(Stage<float>(pixFindExpandStage(GL_LUMINANCE_ALPHA, true), Row(1, 2, 4), la, 4, c),
              (std::vector<float>{15.5f, 31.5f, 15.5f, 63.75f}));
    // The pair format does not replicate luminance into grey: it goes to red, alpha stays in
    // alpha, and green and blue are zero.
    EXPECT_EQ(Stage<float>(pixFindExpandStage(kPixFormatLuminanceAlphaPair, false), Row(1, 2, 4), la, 4, c),
              (std::vector<float>{0.5f, 0.0f, 0.0f, 0.25f}));
    // RGBA is already in the target order and needs no scaling here, so there is no stage to run.
    EXPECT_EQ(pixFindExpandStage(GL_RGBA, false), nullptr);
    const float rgb[4] = {3, 4, 5, 6};
    EXPECT_EQ(Stage<float>(&pixAlphaZero, Row(1, 4, 4), rgb, 4), (std::vector<float>{3, 4, 5, 0}));

    // Half of each colour channel: a read's luminance sums them (held at
    // 1), a texture's takes red alone.
    const float grey[4] = {15.5f, 31.5f, 15.5f, 255.0f};
    // The second argument says the input is in buffer units, so each channel is first divided by
    // its scale: 15.5 / 31 and 31.5 / 63 are both 0.5. The third selects a read, which sums to 1.5
    // and is held at 1; without it red alone gives 0.5.
    EXPECT_EQ(Stage<float>(pixFindReduceStage(GL_LUMINANCE, true, true), Row(1, 4, 1), grey, 1, c)[0], 1.0f);
    EXPECT_NEAR(Stage<float>(pixFindReduceStage(GL_LUMINANCE, true, false), Row(1, 4, 1), grey, 1, c)[0], 0.5f, 1e-6f);
    ExpectNear(Stage<float>(pixFindReduceStage(GL_ABGR_EXT, true, false), Row(1, 4, 4), grey, 4, c),
               {1.0f, 0.5f, 0.5f, 0.5f});
    const float plain[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Without buffer units nothing is divided, so the values are merely reordered and can be
    // compared exactly.
    EXPECT_EQ(Stage<float>(pixFindReduceStage(GL_BGRA, false, true), Row(1, 4, 4), plain, 4, c),
              (std::vector<float>{0.3f, 0.2f, 0.1f, 0.4f}));
}

TEST(PixelConvert, Clamps) {
    const float in[3] = {-0.5f, 0.5f, 2.0f};
    // The source clamp covers width times source components, while the two destination clamps
    // below cover width times destination components. All three calls therefore span three floats
    // from different descriptors.
    EXPECT_EQ(Stage<float>(&pixClampSource, Row(3, 1, 1), in, 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(Stage<float>(&pixClampDestUnit, Row(1, 1, 3), in, 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    // This clamp only lifts negatives to zero; 2.0 passes through unchanged.
    EXPECT_EQ(Stage<float>(&pixClampDestRaise, Row(1, 1, 3), in, 3), (std::vector<float>{0.0f, 0.5f, 2.0f}));
}

TEST(PixelConvert, IndexAndRawPacking) {
    const float in[2] = {300.4f, 2.5f};
    // Indices are rounded, then masked: 300.4 becomes 300, 0x12C, whose low seven bits are 0x2C.
    // The half in 2.5 rounds up to 3, unlike the half-float packer, which sends ties to even.
    EXPECT_EQ(Stage<int8_t>(pixFindIndexPackStage(GL_BYTE), Row(2, 1, 1), in, 2), (std::vector<int8_t>{0x2C, 3}))
        << "300 masked to 7 bits";
    EXPECT_EQ(Stage<uint16_t>(pixFindIndexPackStage(GL_UNSIGNED_SHORT), Row(2, 1, 1), in, 2),
              (std::vector<uint16_t>{300, 3}));
    EXPECT_EQ(Stage<uint32_t>(pixFindRawPackStage(GL_UNSIGNED_INT), Row(2, 1, 1), in, 2),
              (std::vector<uint32_t>{300, 3}));
    const uint8_t raw[2] = {200, 7};
    // Raw unpacking reads GL_BYTE as unsigned, so 200 stays 200 and does not become -56.
    EXPECT_EQ(Stage<float>(pixFindRawUnpackStage(GL_BYTE), Row(2, 1, 1), raw, 2), (std::vector<float>{200.0f, 7.0f}));
}

TEST(PixelConvert, DirectConverters) {
    struct Case {
        const char* name;
        GLenum sourceFormat, sourceType, destFormat, destType;
        // Both are bytes in memory order, so a 16-bit pixel is listed low byte first: 0x8A3F
        // appears as 0x3F, 0x8A.
        std::vector<uint8_t> in, out;
    };
    // Narrowing drops low bits and does not round: 0x3C becomes 3, although 60/255 of 15 is about
    // 3.5. Luminance 0x84 gives 0x10 in five bits and 0x21 in six, making 0x8430. Widening repeats
    // the high bits, so a five-bit 31 fills all eight bits and 1 becomes 8. Alpha into X1R5G5B5 is
    // spread over all three colours, and the spare bit is set.
    const Case cases[] = {
        {"RGBA8 to A4R4G4B4", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, kPixType4444, {0xA5, 0x3C, 0xF0, 0x81}, {0x3F, 0x8A}},
        {"BGRA8 to A4R4G4B4", GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, kPixType4444, {0xF0, 0x3C, 0xA5, 0x81}, {0x3F, 0x8A}},
        {"luminance-alpha to A4R4G4B4", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GL_RGBA, kPixType4444, {0xC0, 0x30},
         {0xCC, 0x3C}},
        {"5_5_5_1 of 31s to BGRA8", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_BGRA, GL_UNSIGNED_BYTE, {0xFF, 0xFF},
         {255, 255, 255, 255}},
        {"5_5_5_1 red to BGRA8, alpha 0", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_BGRA, GL_UNSIGNED_BYTE, {0x00, 0x08},
         {0, 0, 8, 0}},
        {"5_5_5_1 to A1R5G5B5", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA, kPixType1555, {0x01, 0xF8},
         {0x00, 0xFC}},
        {"5_5_5_1 to A4R4G4B4", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA, kPixType4444, {0x01, 0xF8},
         {0x00, 0xFF}},
        {"RGB8 to X1R5G5B5", GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, kPixTypeX555, {0xFF, 0x00, 0x08}, {0x01, 0xFC}},
        {"alpha to X1R5G5B5", GL_ALPHA, GL_UNSIGNED_BYTE, GL_RGB, kPixTypeX555, {0x08}, {0x21, 0x84}},
        {"luminance to R5G6B5", GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_RGB, kPixType565, {0x84}, {0x30, 0x84}},
        {"BGR8 to R5G6B5", GL_BGR, GL_UNSIGNED_BYTE, GL_RGB, kPixType565, {0x00, 0x00, 0xFF}, {0x00, 0xF8}},
        {"RGBA8 to A1R5G5B5", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, kPixType1555, {0x00, 0x00, 0xFF, 0x80},
         {0x1F, 0x80}},
        {"RGB8 to BGRA8", GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, {1, 2, 3}, {3, 2, 1, 255}},
        {"BGR8 to RGBA8", GL_BGR, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE, {1, 2, 3}, {3, 2, 1, 255}},
        {"RGBA8 to BGRA8", GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, {1, 2, 3, 4}, {3, 2, 1, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PixSpanProc stage = pixFindDirectConverter(k.sourceFormat, k.sourceType, k.destFormat, k.destType);
        // The descriptor says one component whatever the formats are, so a converter must take its
        // pixel sizes from the pair it was looked up for and just the width from here.
        EXPECT_EQ(Stage<uint8_t>(stage, Row(1, 1, 1), k.in.data(), k.out.size()), k.out);
    }
    EXPECT_EQ(pixFindDirectConverter(GL_RED, GL_UNSIGNED_BYTE, GL_RGB, kPixType565), nullptr)
        << "one component into 5:6:5 only from luminance";
    EXPECT_EQ(pixFindDirectConverter(GL_ABGR_EXT, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(pixFindDirectConverter(GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA, kPixType4444), nullptr);
}

TEST(PixelConvert, RowCopies) {
    // 101 bytes are six 16-byte blocks and a tail of five, so a block copy must also finish the
    // remainder. Multiplying by 7 keeps all 101 values distinct modulo 256, which exposes a
    // misplaced or repeated block.
    std::vector<uint8_t> in(101);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
    PixelXferDesc d = Row(101, 1, 1);
    d.source.elementBytes = 1;
    // Both copies must give identical results for the same descriptor. The output is refilled each
    // time so the second cannot pass on bytes left by the first.
    for (PixSpanProc copy : {&pixCopyRow, &pixCopyRowSse}) {
        std::vector<uint8_t> out(104, 0xEE);
        copy(nullptr, &d, in.data(), out.data() + 3);  // an output start off the 16-byte grid
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 3, out.end()), in);
        EXPECT_EQ(out[0], 0xEE);
    }
}
