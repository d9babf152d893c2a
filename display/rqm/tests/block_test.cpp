#include <gtest/gtest.h>

#include "display/rqm/block.h"

namespace rqm {
namespace {

constexpr uint32_t kLocal = 1u << kKindLocal;
constexpr uint32_t kAgp = 1u << kKindAgp;
constexpr uint32_t kGart = 1u << kKindPciGart;

TEST(RqmBlockPlacement, PoolCodesAndDirections) {
    RqmMemClient display1{};
    display1.key = 1;
    RqmMemClient display2{};
    display2.key = 2;
    struct Case {
        const RqmMemClient* client;
        uint32_t flags;
        uint32_t result;
        uint32_t alloc;
    };
    const Case kCases[] = {
        {&display1, 0x001, 0, kLocal | kAllocTop},                 // local, ordinary category: top
        {&display1, 0x501, 0, kLocal | kAllocBottom},              // primary of display 1
        {&display2, 0x501, 0, kLocal | kAllocTop},                 // primary of display 2
        {&display1, 0x001 | (1u << 26), 0, kLocal | kAllocBottom},
        {&display1, 0x001 | (1u << 16), 0, kLocal | kAllocBottom},
        {&display1, 0x001 | (3u << 16), 0, kLocal | kAllocTop},    // both bits: as neither
        {&display1, 0x002, 0, kAgp | kAllocBottom},
        {&display1, 0x003 | (1u << 17), 0, kGart | kAllocTop},
        {&display1, 0x00E, 0, kAgp | kLocal | kGart | kAllocTop},
        {&display1, 0x04E, 0, kAgp | kGart | kAllocBottom},        // non-local usage never gets local
        {&display1, 0x041, 102, 0},
        {&display1, 0x000, 102, 0},
        {&display1, 0x006, 102, 0},
        {&display1, 0x002 | (1u << 27), 102, 0},                   // slots are local only
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " display " << c.client->key);
        uint32_t alloc = 0;
        EXPECT_EQ(RqmPlaceBlock(c.client, c.flags, &alloc), c.result);
        if (c.result == 0) {
            EXPECT_EQ(alloc, c.alloc);
        }
    }
}

TEST(RqmBlockPlacement, SurfaceGeometry) {
    struct Case {
        uint32_t flags, type, width, height, bpp;
        uint32_t pitch, alignedHeight, size, base;
    };
    constexpr Case kCases[] = {
        {0x101, 0, 100, 100, 16, 256, 100, 25600, 1024},         // category 1: pitch by 64
        {0x101, 0, 100, 100, 15, 256, 100, 25600, 1024},         // 15 bits count as 16
        {0x001 | (1u << 26), 0, 10, 3, 32, 256, 3, 768, 4096},  // bit 26: pitch 256, base 4096
        {0x301, 7, 5, 5, 8, 16, 8, 128, 1024},                   // category 3 by 16; type 7 height by 4
        {0x002, 2, 64, 9, 32, 256, 16, 4096, 4096},              // type 2: pitch 256, height 8; AGP base 4096
        {0x001, 8, 3, 1, 32, 64, 32, 2048, 2048},                // type 8
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " type " << c.type);
        uint32_t pa = RqmPitchAlignment(c.flags, c.type, 0);
        uint32_t ha = RqmHeightAlignment(c.flags, c.type, c.bpp, 0, 0);
        uint32_t pitch = 0, ah = 0;
        EXPECT_EQ(RqmSurfaceSize(c.width, c.height, c.bpp, pa, ha, &pitch, &ah), c.size);
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(ah, c.alignedHeight);
        EXPECT_EQ(RqmBlockAlignment(c.flags, c.type, 0), c.base);
    }
    // Requested alignments win, except the base of a fixed placement.
    EXPECT_EQ(RqmPitchAlignment(0x101, 0, 8), 8u);
    EXPECT_EQ(RqmBlockAlignment(0x001, 0, 64), 64u);
    EXPECT_EQ(RqmBlockAlignment(0x001 | (1u << 29), 0, 0x123000), 1024u);
    // Tiled primaries of the large configuration align heights by bits per pixel.
    EXPECT_EQ(RqmHeightAlignment(0x501, 0, 8, 8, 0), 32u);
    EXPECT_EQ(RqmHeightAlignment(0x501, 0, 32, 8, 0), 16u);
    uint32_t pitch = 0, ah = 0;
    EXPECT_EQ(RqmSurfaceSize(0xFFFFFFFF, 0xFFFFFFFF, 32, 64, 1, &pitch, &ah), 0u);  // overflow
}

}  // namespace
}  // namespace rqm
