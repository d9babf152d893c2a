/*
 * Writes the command words that copy or fill rectangles of video memory, either with the 2D engine
 * or by drawing a textured quad. The emit functions reserve space in the context's command buffer
 * and move its cursor, while the screen functions hand the shell a BlitBlock whose fill callback
 * writes the same words into a command block. Both ways meet in BlitRows and
 * gen1BuildTexturedBlitPacket. A copy with reversed rows on the 2D engine needs one packet a row,
 * so it is cut into parts of at most 256 rows.
 */
#include "opengl/gen1/blit.h"

#include <algorithm>
#include <bit>

#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/video_memory.h"

namespace {

// The 2D engine's registers.
constexpr uint32_t kBlitClip = 0x5B3;
constexpr uint32_t kBlitControl = 0x51B;
constexpr uint32_t kBlitFillColor = 0x51F;
constexpr uint32_t kSourceOffsetPitch = 0x56B;  // offset, pitch
constexpr uint32_t kSourceTiling = 0x5C1;
constexpr uint32_t kDestinationOffsetPitch = 0x501;
constexpr uint32_t kDestinationTiling = 0x5C0;
constexpr uint32_t kWaitControl = 0x5C8;
constexpr uint32_t kCacheControl = 0xC95;
constexpr uint32_t kCacheFlush = 0xC97;
constexpr uint32_t kClipEnable = 0x9BC;
constexpr uint32_t kUnitSize0 = 0x774;  // texture unit 0's size and pitch words

// Control words: source copy, and the solid fill of copyBufferRect.
constexpr uint32_t kCopyControl = 0x12CC30F3;
constexpr uint32_t kFillControl = 0x12F030DA;
constexpr uint32_t kControlUnclipped = 0x40000000;  // no clip word: the whole surface
constexpr uint32_t kBlitPacket = 0xC0021B00;        // source corner, destination corner, size
constexpr uint32_t kFillPacket = 0xC0011100;        // two corners
// Clip 2, control 2, source pair 3, source tiling 2, destination pair 3 and destination tiling 2.
// Without a clip word only 12 are used, so this is an upper bound.
constexpr uint32_t kBlitHeadWords = 14;
constexpr uint32_t kBlitRowWords = 4;
// Clip 2, destination pair 3, tiling 2, colour 2, control 2, then the packet word and two corners.
constexpr uint32_t kFillWords = 14;
// A command block of the shell holds 8 KB at least: the rows of one
// reversed blit per block.
constexpr uint32_t kBlockRows = 256;

// The textured copy: inline quad of x, y, z, s, t a corner.
constexpr uint32_t kTexQuadPacket = 0xC0152500;
constexpr uint32_t kTexQuadFormat = 0x80000080;
constexpr uint32_t kTexQuadControl = 0x40136;
// The copy (50 words at most) and its restore (21).
constexpr uint32_t kTexturedWords = 72;

// Command words are integers, so a float coordinate goes in as its bit pattern and is not
// converted.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Packs two coordinates into one word, x or width in the high half: 10 and 20 give 0x000A0014. The
// masks keep a negative low value from spilling into the high half.
uint32_t Field16(LONG high, LONG low) {
    return (static_cast<uint32_t>(high) & 0xFFFF) << 16 | (static_cast<uint32_t>(low) & 0xFFFF);
}

// Width and height of the copy: the smaller of the two rectangles, never negative.
void CopySize(const CopyRequest* r, LONG* width, LONG* height) {
    // The 2D copy does not scale: a 100 by 50 source and an 80 by 60 destination copy 80 by 50.
    // Inverted rectangles give 0.
    const RECT& s = r->source->rect;
    const RECT& d = r->destination->rect;
    *width = std::max<LONG>(0, std::min(s.right - s.left, d.right - d.left));
    *height = std::max<LONG>(0, std::min(s.bottom - s.top, d.bottom - d.top));
}

bool Reversed(const CopyRequest* r) { return (r->flags & gen1blit::kReverseRows) != 0; }

// The register part of a blit; rows [first, first + count) of the copy follow.
uint32_t* BlitRows(uint32_t* out, const CopyRequest* r, LONG first, LONG count) {
    const SurfaceDesc& s = *r->source;
    const SurfaceDesc& d = *r->destination;
    // The clip word is written only when the source carries one, and the control word below sets
    // kControlUnclipped in exactly the other case. The two conditions must stay in step.
    if (s.useWriteMask) out = gen1Write(out, kBlitClip, s.writeMask);
    const uint32_t linear = (s.tiling & 3) == 0 ? 1 : 0;
    out = gen1Write(out, kBlitControl,
                kCopyControl | linear << 3 | (gen1BlitFormatCode(d.surfaceKind) & 15) << 8 |
                    (s.useWriteMask ? 0u : kControlUnclipped));
    out = gen1WritePair(out, kSourceOffsetPitch, s.gpuOffset, static_cast<uint32_t>(s.pitchBytes));
    out = gen1Write(out, kSourceTiling, static_cast<uint32_t>(s.tiling) & 3);
    out = gen1WritePair(out, kDestinationOffsetPitch, d.gpuOffset, static_cast<uint32_t>(d.pitchBytes));
    out = gen1Write(out, kDestinationTiling, static_cast<uint32_t>(d.tiling) & 3);
    LONG width = 0, height = 0;
    CopySize(r, &width, &height);
    // An unreversed copy is a single packet over the whole rectangle, so first and count are
    // ignored here and callers may pass 0 for both.
    if (!Reversed(r)) {
        *out++ = kBlitPacket;
        *out++ = Field16(s.rect.left, s.rect.top);
        *out++ = Field16(d.rect.left, d.rect.top);
        *out++ = Field16(width, height);
        return out;
    }
    // Source rows go down while destination rows go up: with a height of 100, source row 0 lands
    // on row 99 and row 99 on row 0. The height is that of the whole copy, so a part starting at
    // row 256 still lands in the right place.
    for (LONG i = first; i < first + count; ++i) {
        *out++ = kBlitPacket;
        *out++ = Field16(s.rect.left, s.rect.top + i);
        *out++ = Field16(d.rect.left, d.rect.top + height - i - 1);
        *out++ = Field16(width, 1);
    }
    return out;
}

LONG Rows(const CopyRequest* r) {
    LONG width = 0, height = 0;
    CopySize(r, &width, &height);
    return height;
}

// The texture format word of a source: the format code, 0x40 for power-of-two
// sizes (0xC0 otherwise), log2 of width and height rounded up in bits 8-15.
uint32_t TextureFormatWord(const SurfaceDesc& s) {
    // Sizes below 1 are raised to 1, since w - 1 would wrap round for 0.
    const auto w = static_cast<uint32_t>(std::max(1, s.width)), h = static_cast<uint32_t>(std::max(1, s.height));
    const bool powers = std::has_single_bit(w) && std::has_single_bit(h);
    // The bit width of size - 1 is the rounded-up logarithm: 256 gives 8, 640 gives 10 and 480
    // gives 9. A size of 1 gives 0.
    const uint32_t lw = std::bit_width(w - 1), lh = std::bit_width(h - 1);
    return gen1BlitFormatCode(s.surfaceKind) | (powers ? 0x40u : 0xC0u) | (lw & 15) << 8 | (lh & 15) << 12;
}

uint32_t PitchField(const SurfaceDesc& s) {
    return (static_cast<uint32_t>(s.pitchBytes) & 0x1FF8) | (static_cast<uint32_t>(s.tiling) & 3) << 16;
}

// Here y is in the high half and x in the low one, the opposite of Field16. Each has 11 bits, so
// coordinates have to stay below 2048.
uint32_t Corner11(LONG x, LONG y) {
    return (static_cast<uint32_t>(y) & 0x7FF) << 16 | (static_cast<uint32_t>(x) & 0x7FF);
}

// The request of a command block: the shell hands the fill its descriptor,
// which leads this record.
struct BlitBlock {
    // Has to remain the first member, because the fill callbacks cast the descriptor's address
    // back to the whole block. SubmitBlock asserts this at compile time.
    CommandBlockDesc desc;
    const CopyRequest* request;
    LONG first, count;
    int32_t sampleMode;
};

uint32_t* FillBlit(DrawablePrivate*, uint32_t* out, const CommandBlockDesc* desc) {
    const auto* block = reinterpret_cast<const BlitBlock*>(desc);
    return BlitRows(out, block->request, block->first, block->count);
}

uint32_t* FillTexturedBlit(DrawablePrivate*, uint32_t* out, const CommandBlockDesc* desc) {
    const auto* block = reinterpret_cast<const BlitBlock*>(desc);
    // A copy without a write mask turns the clip enable off first, just as gen1EmitTexturedBlit
    // does. The builder makes no use of its context argument, so null can be passed from here,
    // where no context is at hand.
    if (!block->request->destination->useWriteMask) out = gen1Write(out, kClipEnable, 0);
    return gen1BuildTexturedBlitPacket(nullptr, out, block->request, block->sampleMode);
}

// The block lives on this stack frame, so the fill callback has to run before
// icdSubmitCommandBlock returns. The request is only pointed to, not copied, and must last as
// long.
bool SubmitBlock(DrawablePrivate* d, CommandBlockFill fill, CopyRequest* r, LONG first, LONG count) {
    BlitBlock block{};
    block.desc.rect = &r->destination->rect;
    block.desc.flags = r->flags;
    block.desc.stamp = r->stampSlot;
    block.request = r;
    block.first = first;
    block.count = count;
    block.sampleMode = d->fsaaMode;
    static_assert(offsetof(BlitBlock, desc) == 0);
    return icdSubmitCommandBlock(d, fill, &block.desc);
}

// Guards the public functions, which treat an incomplete request differently: the builders write
// nothing, the emit functions return true and the screen functions return false.
bool Valid(const CopyRequest* r) { return r && r->source && r->destination; }

}  // namespace

// The three 16-bit layouts share code 4. A kind that is not in the table gives 0, which callers
// put into their control words without a check.
uint32_t gen1BlitFormatCode(int32_t kind) {
    struct Row {
        int32_t kind;
        uint32_t code;
    };
    static constexpr Row kCodes[] = {
        {kSurface1555, 4}, {kSurface565, 4}, {kSurface4444, 4}, {kSurface8888, 6}, {kSurface8Alt, 7}, {kSurfaceOverlay8, 2},
    };
    for (const Row& row : kCodes)
        if (row.kind == kind) return row.code;
    return 0;
}

// Tells how many words BlitRows may need. An unreversed copy takes 18 whatever its height, while
// 256 reversed rows take 1038 words, or 4152 bytes, which fits the 8 KB block.
uint32_t gen1BlitWords(const CopyRequest* r, uint32_t rows) {
    return Reversed(r) ? kBlitHeadWords + kBlitRowWords * rows : kBlitHeadWords + kBlitRowWords;
}

// Writes the copy in one piece without checking for room, so the caller has to provide
// gen1BlitWords for the full number of rows.
uint32_t* gen1BuildBlitPacket(uint32_t* out, const CopyRequest* r) {
    if (!Valid(r)) return out;
    return BlitRows(out, r, 0, Rows(r));
}

bool gen1EmitBlit(GLContext* c, const void* request) {
    const auto* r = static_cast<const CopyRequest*>(request);
    if (!Valid(r)) return true;
    const LONG rows = Rows(r);
    if (!Reversed(r)) {
        gen1ReserveCommandSpace(c, gen1BlitWords(r, 1), 0);
        // A null cursor after the reservation means there is no space to write to. The copy is
        // then dropped and the function still returns true.
        if (c->cb.cursor) c->cb.cursor = BlitRows(c->cb.cursor, r, 0, rows);
        return true;
    }
    // A reversed blit goes in parts the command buffer always holds.
    for (LONG first = 0; first < rows; first += static_cast<LONG>(kBlockRows)) {
        // 600 rows go out as 256, 256 and 88. Every part repeats the register words, so no part
        // depends on those written by an earlier one.
        const LONG count = std::min<LONG>(kBlockRows, rows - first);
        gen1ReserveCommandSpace(c, gen1BlitWords(r, static_cast<uint32_t>(count)), 0);
        if (!c->cb.cursor) return true;
        c->cb.cursor = BlitRows(c->cb.cursor, r, first, count);
    }
    return true;
}

// Points the colour buffer at the destination and texture unit 0 at the source, then draws one
// quad. It takes 48 words at most and overwrites 3D state that only gen1EmitTexturedBlit puts
// back, and only on request.
uint32_t* gen1BuildTexturedBlitPacket(GLContext*, uint32_t* out, const CopyRequest* r, int32_t sampleMode) {
    if (!Valid(r)) return out;
    const SurfaceDesc& s = *r->source;
    const SurfaceDesc& d = *r->destination;
    const bool flipped = Reversed(r);
    out = gen1Write(out, kCacheFlush, 3);
    out = gen1Write(out, kWaitControl, 0x30000);
    const auto format = static_cast<uint32_t>(d.surfaceKind);
    // The format sits in bits 10 to 13. Here it is the surface kind itself, not the code from
    // gen1BlitFormatCode that the texture word uses.
    uint32_t colorControl = (format & 15) << 10 | (format == kSurface8888 ? 0 : 0x8000u);
    if (d.useWriteMask) colorControl |= 0x2;
    // One header covers seven consecutive registers, so the order of the words matters. It is the
    // order in which gen1EmitTexturedBlit restores them: enable control, colour control, colour
    // offset, lower right scissor corner, pitch and the two setup words.
    out[0] = gen1Header(gen1reg::kEnableControl, 7);
    out[1] = 0x1010;
    out[2] = colorControl;
    // The low four bits of the offset are dropped here. In the texture offset word below, the same
    // place carries the source's tiling in bits 2 and 3.
    out[3] = d.gpuOffset & ~15u;
    out[4] = Corner11(d.rect.right, d.rect.bottom);
    out[5] = PitchField(d);
    out[6] = 0x1800001E;
    out[7] = 0x20101;
    out += 8;
    out = gen1Write(out, gen1reg::kScissorMin, Corner11(d.rect.left, d.rect.top));
    if (d.useWriteMask) out = gen1Write(out, gen1reg::kColorWriteMask, d.writeMask);
    out[0] = gen1Header(gen1reg::kUnitWords0, 5);
    out[1] = flipped ? 0x19000003 : 0x11000003;
    out[2] = TextureFormatWord(s);
    out[3] = (s.gpuOffset & ~15u) | (static_cast<uint32_t>(s.tiling) & 3) << 2;
    out[4] = 0;
    out[5] = 0;
    out += 6;
    // Width and height are stored less 1 and the pitch less 32. A 640 by 480 source with a pitch
    // of 2560 bytes gives 0x01DF027F and 0x9E0.
    out = gen1WritePair(out, kUnitSize0,
                    (static_cast<uint32_t>(s.width - 1) & 0x7FF) | (static_cast<uint32_t>(s.height - 1) & 0x7FF) << 16,
                    static_cast<uint32_t>(s.pitchBytes - 32) & 0x3FE0);
    // The offset is in texels and is added to both edges, so it shifts the source area without
    // changing its size. Sample modes other than 3 and 4 leave it at 0.
    float offset = 0.0f;
    if ((r->flags & gen1blit::kSampleOffset) && (sampleMode == 3 || sampleMode == 4))
        offset = sampleMode == 3 ? 0.375f : 0.5f;
    // Texture coordinates over the source's size; a flipped copy reads the
    // source rows from the bottom.
    const float sw = static_cast<float>(std::max(1, s.width)), sh = static_cast<float>(std::max(1, s.height));
    // A source rectangle from 0 to 320 on a surface 640 wide gives 0 to 0.5. Both rectangles are
    // used in full, so unlike the 2D blit this copy stretches when their sizes differ.
    const float s0 = (static_cast<float>(s.rect.left) + offset) / sw, s1 = (static_cast<float>(s.rect.right) + offset) / sw;
    float t0 = (static_cast<float>(s.rect.top) + offset) / sh, t1 = (static_cast<float>(s.rect.bottom) + offset) / sh;
    if (flipped) std::swap(t0, t1);
    const auto x0 = static_cast<float>(d.rect.left), x1 = static_cast<float>(d.rect.right);
    const auto y0 = static_cast<float>(d.rect.top), y1 = static_cast<float>(d.rect.bottom);
    // The corners run round the rectangle from the top left: top right, bottom right, bottom left.
    // Any other order would twist the quad.
    const float corners[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
    *out++ = kTexQuadPacket;
    *out++ = kTexQuadFormat;
    *out++ = kTexQuadControl;
    // Each corner becomes five words with z fixed at 0, so the four make 20.
    for (const auto& p : corners) {
        *out++ = Bits(p[0]);
        *out++ = Bits(p[1]);
        *out++ = Bits(0.0f);
        *out++ = Bits(p[2]);
        *out++ = Bits(p[3]);
    }
    return out;
}

bool gen1EmitTexturedBlit(GLContext* c, void*, const void* request) {
    const auto* r = static_cast<const CopyRequest*>(request);
    if (!Valid(r)) return true;
    gen1ReserveCommandSpace(c, kTexturedWords, 0);
    if (!c->cb.cursor) return true;
    uint32_t* out = c->cb.cursor;
    if (!r->destination->useWriteMask) out = gen1Write(out, kClipEnable, 0);
    // Without a drawable the sample mode is 0, which means no sample offset.
    out = gen1BuildTexturedBlitPacket(c, out, r, c->drawable ? c->drawable->fsaaMode : 0);
    // The copy wrote these registers without touching the shadow, so the shadow still holds the
    // context's values and can be written back as it is. Without kRestoreState the registers keep
    // the copy's values.
    if (r->flags & gen1blit::kRestoreState) {
        const RegisterShadow& s = gen1Backend(c)->shadow;
        out[0] = gen1Header(gen1reg::kEnableControl, 7);
        const uint32_t words[7] = {s.enableControl, s.rbControl, s.colorOffset, s.scissorMax,
                                   s.colorPitch,    s.setupControl, s.setupControl2};
        for (int k = 0; k < 7; ++k) out[1 + k] = words[k];
        out += 8;
        out = gen1Write(out, gen1reg::kScissorMin, s.scissorMin);
        // Restored under the same condition under which the builder wrote it. Otherwise the
        // register still holds the context's mask.
        if (r->destination->useWriteMask) out = gen1Write(out, gen1reg::kColorWriteMask, s.colorWriteMask);
        out[0] = gen1Header(gen1reg::kUnitWords0, 5);
        for (int k = 0; k < 5; ++k) out[1 + k] = s.unit[0][k];
        out += 6;
        // The size and pitch words took the place of unit 0's first two
        // further words, which a cube map's faces live in.
        out = gen1WritePair(out, kUnitSize0, s.unitExtra[0][0], s.unitExtra[0][1]);
    }
    c->cb.cursor = out;
    return true;
}

// Sends the 2D copy as shell command blocks. For reversed rows it stops at the first block that
// fails, with the earlier blocks already submitted, so a false result can follow a partly finished
// copy. Zero reversed rows submit nothing and return true.
bool gen1ScreenBlitRect(DrawablePrivate* d, CopyRequest* r) {
    if (!d || !Valid(r)) return false;
    if (!Reversed(r)) return SubmitBlock(d, &FillBlit, r, 0, 0);
    const LONG rows = Rows(r);
    bool ok = true;
    for (LONG first = 0; first < rows && ok; first += static_cast<LONG>(kBlockRows))
        ok = SubmitBlock(d, &FillBlit, r, first, std::min<LONG>(kBlockRows, rows - first));
    return ok;
}

// A single block is enough even for reversed rows, because the flip is done by the quad's texture
// coordinates and not row by row.
bool gen1ScreenTexturedBlitRect(DrawablePrivate* d, CopyRequest* r) {
    if (!d || !Valid(r)) return false;
    return SubmitBlock(d, &FillTexturedBlit, r, 0, 0);
}

// Fills a rectangle of one drawable buffer with a solid value. The four numbers of rect are two
// corners, not a corner and a size. Null arguments or a missing cursor leave the buffer as it is.
void gen1CopyBufferRect(GLContext* c, void* drawableWord, void* surfaceWord, const int32_t* rect, uint32_t value) {
    auto* d = static_cast<DrawablePrivate*>(drawableWord);
    auto* buffer = static_cast<DrawableBuffer*>(surfaceWord);
    if (!c || !d || !buffer || !rect) return;
    SurfaceDesc view{};
    icdDescribeBuffer(d, buffer, &view);
    // The last argument matches the two patches that may be logged below; reservations in this
    // file that log none pass 0.
    gen1ReserveCommandSpace(c, kFillWords, 2);
    if (!c->cb.cursor) return;
    const bool eightBit = buffer->bitsPerPixel == 8;
    bool everyChannel = false;
    if (eightBit) {
        everyChannel = (c->gl.indexMask & 0xFF) == 0xFF;
    } else {
        const uint8_t* m = c->gl.colorMask;
        // A missing alpha channel counts as writable, so a cleared alpha mask does not matter on a
        // format without alpha bits. Only when all channels are written does the control word get
        // kControlUnclipped; otherwise the write mask sent below applies.
        everyChannel = m[0] && m[1] && m[2] && (m[3] || c->formatRecord.alphaBits == 0);
    }
    const uint32_t format = eightBit ? 2u : static_cast<uint32_t>(buffer->surfaceKind) & 15;
    uint32_t* out = c->cb.cursor;
    out = gen1Write(out, kBlitClip, view.writeMask);
    // Skips the register header to keep the address of the offset word itself, which is the word
    // the patch list has to find.
    uint32_t* destination = out + 1;
    out = gen1WritePair(out, kDestinationOffsetPitch, buffer->gpuOffset,
                    static_cast<uint32_t>(buffer->pitchBytes) & 0x3FFF);
    if (gen1Backend(c)->alwaysPatch) gen1LogPatch(c, patch::kBlitDestination, destination);
    out = gen1Write(out, kDestinationTiling, static_cast<uint32_t>(buffer->tiling) & 3);
    out = gen1Write(out, kBlitFillColor, value);
    out = gen1Write(out, kBlitControl, kFillControl | format << 8 | (everyChannel ? kControlUnclipped : 0));
    *out++ = kFillPacket;
    auto corner = [](int32_t x, int32_t y) {
        return (static_cast<uint32_t>(y) & 0x3FFF) << 16 | (static_cast<uint32_t>(x) & 0x3FFF);
    };
    uint32_t* corners = out;
    *out++ = corner(rect[0], rect[1]);
    *out++ = corner(rect[2], rect[3]);
    // Logged with the address of the first corner word, so both corners must stay next to each
    // other in the stream.
    if (gen1DrawableOnScreen(c)) gen1LogPatch(c, patch::kRectangle, corners);
    c->cb.cursor = out;
}

// Does nothing when the fast paths are off. The 6 reserved words are three register writes of 2
// words each.
void gen1FlushRenderCaches(GLContext* c) {
    if (c->options.fastPathsOff) return;
    gen1ReserveCommandSpace(c, 6, 0);
    if (!c->cb.cursor) return;
    uint32_t* out = c->cb.cursor;
    // Rewrites the depth offset with the value it already has according to the shadow, so the
    // context's state does not change.
    out = gen1Write(out, gen1reg::kDepthOffset, gen1Backend(c)->shadow.depthOffset);
    out = gen1Write(out, kCacheControl, 5);
    out = gen1Write(out, kCacheFlush, 15);
    c->cb.cursor = out;
}
