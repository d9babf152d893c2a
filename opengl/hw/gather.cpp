/*
 * Copies the current vertex attributes into the vertex buffer's per-attribute arrays, at the slot
 * given by its vertex count. The enabled state is boiled down to one index, and that index both
 * picks a copy routine from a table built at compile time and decides which batch records are
 * linked into the active list, so the two must be given the same index. Where several texture
 * units are gathered, the list of enabled units has to be rebuilt before the copy or the linking
 * reads it. Material gathers run a base routine first and then add material values for the same
 * vertex. The gather routines leave the count alone.
 */
#include "opengl/hw/gather.h"

#include <array>
#include <utility>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr GLenum kNormalMap = 0x8511, kReflectionMap = 0x8512;
// The four generation bits sit side by side from the S bit upwards, so the multiplication moves a
// four-bit mask onto them. UsesVectorModes divides by the same constant to undo it.
constexpr uint32_t kGenAny = 0xFu * kTexEnableGenS;

// A vertex takes four floats in these arrays even when only three are written: vertex 3 starts at
// float 12. This matches the 16-byte stride set in hwLinkBatchList. The shininess arrays do not
// follow this layout.
float* At(HwVertexBuffer& b, uint32_t array, uint32_t i) { return b.arrays[array] + 4 * i; }

void Copy4(float* to, const float* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
}

void Copy3(float* to, const float* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// The cube-map form: s and t in words 0-1, the third coordinate in word 3;
// word 2 is not written.
void CopyCube(float* to, const float* from, uint32_t third) {
    // The caller passes 2 to put r in the last word, as a cube map needs, or 3 to keep q there.
    to[0] = from[0];
    to[1] = from[1];
    to[3] = from[third];
}

// Colour C, normal N, coordinates T, secondary colour S, blending B, cube-map form X.
template <bool C, bool N, uint32_t T, bool S, uint32_t B, bool X>
void Gather(GLContext* c, const GcState* cur) {
    HwVertexBuffer& b = c->vertexBuffer;
    const uint32_t i = b.count;
    if constexpr (C) Copy4(At(b, kHwArrayColor, i), cur->currentColor);
    if constexpr (S) Copy4(At(b, kHwArraySecondaryColor, i), cur->currentSecondaryColor);
    if constexpr (N) Copy3(At(b, kHwArrayNormal, i), cur->cur.normal);
    // T is 0 for no coordinates, 1 for unit 0 alone and 2 for the units listed by
    // hwListEnabledUnits. The first form never reads that list.
    if constexpr (T == 1) {
        if constexpr (X) CopyCube(At(b, kHwArrayTexture0, i), cur->currentTexCoord[0], 2);
        else Copy4(At(b, kHwArrayTexture0, i), cur->currentTexCoord[0]);
    }
    if constexpr (T == 2) {
        const HwGatherState& g = c->gatherState;
        for (uint32_t k = 0; k < g.unitCount; ++k) {
            const uint32_t u = g.units[k];
            // cubeThirdWord is indexed by list position k, not by unit number u, so a cube-map
            // unit can store r while a neighbour in the same vertex stores q.
            if constexpr (X) CopyCube(At(b, kHwArrayTexture0 + u, i), cur->currentTexCoord[u], g.cubeThirdWord[k]);
            else Copy4(At(b, kHwArrayTexture0 + u, i), cur->currentTexCoord[u]);
        }
    }
    if constexpr (B >= 1) Copy4(At(b, kHwArrayWeights, i), cur->currentWeights);
    // Blending level 2 adds the second stream's position, and its normal only when normals are
    // gathered at all. GatheredSlots applies the same condition.
    if constexpr (B == 2) {
        Copy4(At(b, kHwArrayStreamPosition, i), c->gl.streamPositions[1]);
        if constexpr (N) Copy3(At(b, kHwArrayStreamNormal, i), c->gl.streamNormals[1]);
    }
}

// Unit 0 samples a 3D texture: units 0 and 1 keep s, t and q, and unit 2's
// entry carries unit 0's r in word 0, so the chip sees three coordinates.
void GatherUnit0Texture3D(GLContext* c, const GcState* cur) {
    HwVertexBuffer& b = c->vertexBuffer;
    const uint32_t i = b.count;
    Copy4(At(b, kHwArrayColor, i), cur->currentColor);
    Copy4(At(b, kHwArraySecondaryColor, i), cur->currentSecondaryColor);
    Copy3(At(b, kHwArrayNormal, i), cur->cur.normal);
    CopyCube(At(b, kHwArrayTexture0, i), cur->currentTexCoord[0], 3);
    CopyCube(At(b, kHwArrayTexture0 + 1, i), cur->currentTexCoord[1], 3);
    float* unit2 = At(b, kHwArrayTexture0 + 2, i);
    unit2[0] = cur->currentTexCoord[0][2];
    unit2[1] = 0.0f;
    unit2[3] = cur->currentTexCoord[0][3];
    Copy4(At(b, kHwArrayWeights, i), cur->currentWeights);
    Copy4(At(b, kHwArrayStreamPosition, i), c->gl.streamPositions[1]);
    Copy3(At(b, kHwArrayStreamNormal, i), c->gl.streamNormals[1]);
    // The codes are written again with every vertex, and only for units 0 and 2; unit 1's record
    // is left as it is.
    b.records[kHwSetBatch][kHwSlotTexture0].componentCode = 2;
    b.records[kHwSetBatch][kHwSlotTexture0 + 2].componentCode = 2;
}

// The groups an index other than kHwGatherUnit0Texture3D stands for.
struct GatherParts {
    bool color, normal, secondary;
    uint32_t texture, blend;
    bool cube;
    // Secondary colour and blending do not count here. Index 24, weights alone, therefore has no
    // routine, and its batch list holds the position only.
    constexpr bool Empty() const { return !color && !normal && texture == 0; }
};

// Undoes the sum at the end of hwGatherIndex. Index 47 gives base 11, so colour, normal and
// texture form 2; 47 / 12 = 3 is odd, so secondary colour; 47 / 24 = 1, so weights; 47 / 72 = 0,
// so no cube form. Change both functions together.
constexpr GatherParts PartsOf(uint32_t index) {
    const uint32_t base = index % 12;
    return {(base & 1) != 0, ((base >> 1) & 1) != 0, (index / 12) % 2 != 0, base >> 2, (index / 24) % 3,
            index / 72 != 0};
}

// The routine of one index. No colour, normal or coordinates: nothing to
// gather. Secondary colour without colour (lighting on) is not gathered.
// Secondary colour with a normal (colour sum with lighting off while host
// texgen needs normals) copies exactly its groups like every other index.
template <uint32_t I>
constexpr HwGatherProc EntryOf() {
    if constexpr (I == kHwGatherUnit0Texture3D) {
        return &GatherUnit0Texture3D;
    } else {
        constexpr GatherParts p = PartsOf(I);
        // Combinations without effect fold onto a simpler routine: index 73, cube form with colour
        // but no coordinates, shares the routine of index 1.
        if constexpr (p.Empty()) return nullptr;
        else return &Gather<p.color, p.normal, p.texture, p.secondary && p.color, p.blend, p.cube && p.texture != 0>;
    }
}

template <size_t... I>
constexpr auto BuildTable(std::index_sequence<I...>) {
    // The pack expands in ascending order, so an entry's position equals its index.
    return std::array<HwGatherProc, sizeof...(I)>{EntryOf<I>()...};
}

uint32_t UnitCount(const GLContext* c) {
    return c->limits.maxTextureUnits < kGcMaxTextureUnits ? c->limits.maxTextureUnits : kGcMaxTextureUnits;
}

bool UsesVectorModes(const GLContext* c, uint32_t u) {
    // After the division bit 0 stands for S, which lines bit k up with genMode[k]. A mode counts
    // only while generation is enabled for its coordinate.
    const uint32_t coords = (c->gl.en.textureEnables[u] / kTexEnableGenS) & 0xF;
    for (uint32_t k = 0; k < 4; ++k) {
        const GLenum mode = c->textures.units[u].genMode[k];
        if ((coords & (1u << k)) && (mode == kNormalMap || mode == kReflectionMap)) return true;
    }
    return false;
}

void CopyMaterials(HwVertexBuffer& b, uint32_t i, const MaterialRecord& m, uint32_t firstColor,
                   uint32_t fourthColor, uint32_t shininess) {
    // Ambient, diffuse and specular go to three consecutive arrays, so the array numbers after
    // firstColor must stay in that order. Emission has its own array number, and shininess is a
    // single float per vertex, hence the plain index i.
    Copy4(At(b, firstColor, i), m.ambient);
    Copy4(At(b, firstColor + 1, i), m.diffuse);
    Copy4(At(b, firstColor + 2, i), m.specular);
    Copy4(At(b, fourthColor, i), m.emission);
    b.arrays[shininess][i] = m.shininess;
}

void FrontMaterial(HwVertexBuffer& b, uint32_t i, const GcState* cur) {
    CopyMaterials(b, i, cur->frontMaterial, kHwArrayFrontMaterial1, kHwArrayFrontMaterial4, kHwArrayFrontShininess);
}

void BackMaterial(HwVertexBuffer& b, uint32_t i, const GcState* cur) {
    CopyMaterials(b, i, cur->backMaterial, kHwArrayBackMaterial1, kHwArrayBackMaterial4, kHwArrayBackShininess);
}

// The array behind each record slot a gather or glVertex fills.
struct SlotArray {
    uint32_t slot, array;
};
// Row order is the order of the linked list. Position comes first and is always selected, so the
// list always gets a head.
constexpr SlotArray kGatheredSlots[] = {
    {kHwSlotPosition, kHwArrayPosition},
    {kHwSlotWeights, kHwArrayWeights},
    {kHwSlotNormal, kHwArrayNormal},
    {kHwSlotColor, kHwArrayColor},
    {kHwSlotSecondaryColor, kHwArraySecondaryColor},
    {kHwSlotTexture0 + 0, kHwArrayTexture0 + 0},
    {kHwSlotTexture0 + 1, kHwArrayTexture0 + 1},
    {kHwSlotTexture0 + 2, kHwArrayTexture0 + 2},
    {kHwSlotTexture0 + 3, kHwArrayTexture0 + 3},
    {kHwSlotTexture0 + 4, kHwArrayTexture0 + 4},
    {kHwSlotTexture0 + 5, kHwArrayTexture0 + 5},
    {kHwSlotTexture0 + 6, kHwArrayTexture0 + 6},
    {kHwSlotTexture0 + 7, kHwArrayTexture0 + 7},
    {kHwSlotStreamPosition, kHwArrayStreamPosition},
    {kHwSlotStreamNormal, kHwArrayStreamNormal},
};

// Bit per record slot: what the gather of `index` fills, the position always.
uint32_t GatheredSlots(const GLContext* c, uint32_t index) {
    // This has to mirror what EntryOf's routine writes: a slot linked here but not gathered would
    // point at array contents the gather never filled.
    uint32_t slots = 1u << kHwSlotPosition;
    auto add = [&slots](uint32_t slot) { slots |= 1u << slot; };
    if (index == kHwGatherUnit0Texture3D) {
        constexpr uint32_t kUnit0Texture3D[] = {kHwSlotColor,       kHwSlotSecondaryColor, kHwSlotNormal,
                                                kHwSlotTexture0,    kHwSlotTexture0 + 1,   kHwSlotTexture0 + 2,
                                                kHwSlotWeights,     kHwSlotStreamPosition, kHwSlotStreamNormal};
        for (uint32_t slot : kUnit0Texture3D) add(slot);
        return slots;
    }
    const GatherParts p = PartsOf(index);
    if (p.Empty()) return slots;
    if (p.color) add(kHwSlotColor);
    if (p.color && p.secondary) add(kHwSlotSecondaryColor);
    if (p.normal) add(kHwSlotNormal);
    if (p.texture == 1) add(kHwSlotTexture0);
    if (p.texture == 2) {
        const HwGatherState& g = c->gatherState;
        for (uint32_t k = 0; k < g.unitCount && k < kGcMaxTextureUnits; ++k) add(kHwSlotTexture0 + g.units[k]);
    }
    if (p.blend >= 1) add(kHwSlotWeights);
    if (p.blend == 2) add(kHwSlotStreamPosition);
    if (p.blend == 2 && p.normal) add(kHwSlotStreamNormal);
    return slots;
}

}  // namespace

void hwLinkBatchList(GLContext* c, uint32_t index) {
    HwVertexBuffer& b = c->vertexBuffer;
    AttribArrayRecord* batch = b.records[kHwSetBatch];
    // All links are cleared first, which drops those of an earlier index and leaves the last
    // record chosen below ending the list. Index 5, for example, links position, colour and
    // texture 0.
    for (uint32_t slot = 0; slot < kHwAttribSlots; ++slot) batch[slot].next = nullptr;
    const uint32_t slots = GatheredSlots(c, index);
    AttribArrayRecord* last = nullptr;
    for (const SlotArray& row : kGatheredSlots) {
        if (!(slots & (1u << row.slot))) continue;
        AttribArrayRecord& r = batch[row.slot];
        r.sourceStride = 16;
        r.data = b.arrays[row.array];
        if (last) last->next = &r;
        else b.activeList = &r;
        last = &r;
    }
}

const std::array<HwGatherProc, kHwGatherEntries> hwGatherTable =
    BuildTable(std::make_index_sequence<kHwGatherEntries>{});

bool hwSecondaryColorInUse(const GLContext* c) {
    return (c->gl.enables & kEnableColorSum) || (c->gl.en.enableFlags2 & kEnable2TextureEnv);
}

uint32_t hwGatherIndex(const GLContext* c) {
    const uint32_t units = UnitCount(c);
    const uint32_t* enables = c->gl.en.textureEnables;
    // This outranks all other state: lighting, blending and the remaining units have no influence
    // on the index once unit 0 has 3D texturing enabled.
    if (units && (enables[0] & kTexEnable3D)) return kHwGatherUnit0Texture3D;
    const HwGatherState& g = c->gatherState;
    const uint32_t on = c->gl.enables;
    const bool lighting = on & kEnableLighting;
    bool anyTarget = false, otherUnitTarget = false, allHwGen = true, softwareGen = false, cube = false;
    bool hwVector = false, anyHwGen = false;
    for (uint32_t u = 0; u < units; ++u) {
        const uint32_t bit = 1u << u;
        // These two tests come before the target check, so a unit with no texture target enabled
        // can still set them.
        if (g.hwGenUnits & bit) anyHwGen = true;
        if ((g.hwVectorGenUnits & bit) && UsesVectorModes(c, u)) hwVector = true;
        if (!(enables[u] & kTexEnableTargets)) continue;
        anyTarget = true;
        if (u) otherUnitTarget = true;
        if (enables[u] & kTexEnableCubeMap) cube = true;
        if (!(g.hwGenUnits & bit)) allHwGen = false;
        if ((enables[u] & kGenAny) && !(g.hwGenUnits & bit)) softwareGen = true;
    }
    const uint32_t C = (!lighting || (on & kEnableColorMaterial) || hwVector) ? 1 : 0;
    const uint32_t N = (lighting || softwareGen || hwVector) ? 1 : 0;
    // Form 2 needs both a target on a unit above 0 and an enabled unit outside hwGenUnits. With
    // units 0 and 1 enabled and only unit 0 in hwGenUnits it is 2; if both are in it, it is 1.
    const uint32_t T = !anyTarget ? 0 : (otherUnitTarget && !allHwGen) ? 2 : 1;
    const uint32_t S = (!lighting && hwSecondaryColorInUse(c)) ? 1 : 0;
    const uint32_t B = !(on & kEnableVertexBlend) ? 0 : g.blendStreams > 1 ? 2 : 1;
    // One unit in hwGenUnits is enough to turn the cube form off for the whole vertex.
    const uint32_t X = (cube && !anyHwGen) ? 1 : 0;
    // Each factor is the product of the value counts before it (2, 2, 3, 2, 3), so no two
    // combinations collide and the largest sum is 143. Unlit drawing with a 2D texture on unit 0,
    // no generated coordinates and colour sum gives 1 + 4 + 12 = 17.
    return C + 2 * N + 4 * T + 12 * S + 24 * B + 72 * X;
}

void hwListEnabledUnits(GLContext* c) {
    HwGatherState& g = c->gatherState;
    g.unitCount = 0;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        const uint32_t enables = c->gl.en.textureEnables[u];
        if (!(enables & kTexEnableTargets)) continue;
        // The list is packed: with units 0 and 2 enabled it holds 0 and 2 at positions 0 and 1.
        // This entry must be stored before the next line advances unitCount.
        g.cubeThirdWord[g.unitCount] = (enables & kTexEnableCubeMap) ? 2 : 3;
        g.units[g.unitCount++] = static_cast<uint8_t>(u);
    }
}

void hwGatherFrontMaterial(GLContext* c, const GcState* cur) {
    // The base routine is called without a null test, so it must be set even for an index whose
    // table entry is null.
    c->gatherState.base(c, cur);
    FrontMaterial(c->vertexBuffer, c->vertexBuffer.count, cur);
}

void hwGatherTwoSidedMaterial(GLContext* c, const GcState* cur) {
    c->gatherState.base(c, cur);
    FrontMaterial(c->vertexBuffer, c->vertexBuffer.count, cur);
    BackMaterial(c->vertexBuffer, c->vertexBuffer.count, cur);
}

void hwFillBufferedAttributes(GLContext* c) {
    HwVertexBuffer& b = c->vertexBuffer;
    const GcState* cur = &c->gl;
    // Gives the vertices already buffered, 0 to count - 1, the material current now, replacing
    // what their material arrays held. The slot at count is not touched, and an empty buffer is
    // left unchanged.
    for (uint32_t i = 0; i < b.count; ++i) {
        FrontMaterial(b, i, cur);
        if (cur->lightModelTwoSide) BackMaterial(b, i, cur);
    }
}
