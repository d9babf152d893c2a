#include "opengl/core/matrix_stack.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/lighting.h"
#include "opengl/core/state_entry.h"
#include "opengl/core/transform.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {


TransformState& Xf(GLContext* c) { return c->transform; }

// The picker a cache serves: its place in pickerKeys, the back end's field
// (null: the default) and the default.
struct PickerSource {
    int slot;  // 0 matrix, 1 inverse
    MatrixPickProc field, fallback;
    MatrixPickProc picker() const { return field ? field : fallback; }
    // The field with bit 0 flipped: a cache not yet filled (key 0) matches
    // no field, the null one included, and the test needs no default resolved.
    uintptr_t key() const { return reinterpret_cast<uintptr_t>(field) ^ 1; }
};

PickerSource MatrixPicker(const GLContext* c) { return {0, c->backend.pickMatrixProcs, &gcPickMatrixProcs}; }
PickerSource InversePicker(const GLContext* c) { return {1, c->backend.pickInverseProcs, &gcPickInverseProcs}; }

inline bool Filled(const TransformState& x, PickerSource source) { return x.pickerKeys[source.slot] == source.key(); }

// A picker fills a record's procedures from its type alone, so one call per
// type tells what it stores; a record starting with null procedures shows
// which ones it leaves alone.
[[gnu::noinline]] void FillPicked(TransformState& x, PickedProcs& cache, PickerSource source) {
    const MatrixPickProc picker = source.picker();
    cache.completeRows = 0;
    cache.tailRows = 0;
    for (int32_t type = 0; type <= MATRIX_WINDOW_ORTHO; ++type) {
        MatrixRecord r{};
        r.type = type;
        picker(&r);
        cache.rows[type][0] = r.transform2;
        cache.rows[type][1] = r.transform3;
        cache.rows[type][2] = r.transform4;
        if (r.transform3 && r.transform4) (r.transform2 ? cache.completeRows : cache.tailRows) |= 1u << type;
    }
    x.pickerKeys[source.slot] = source.key();
    if (source.slot == 0)
        x.scaleTranslateField = (cache.completeRows >> MATRIX_SCALE_TRANSLATE & 1) ? x.pickerKeys[0] ^ 1 : kNoPickerField;
    // glLoadIdentity's short path: both caches filled, the matrix's identity
    // row whole and the inverse's the two named procedures.
    const bool shortIdentity = x.pickerKeys[0] && x.pickerKeys[1] &&
                               ((x.matrixProcs.completeRows & x.inverseProcs.tailRows) >> MATRIX_IDENTITY & 1);
    for (int i = 0; i < 2; ++i) x.identityFields[i] = shortIdentity ? x.pickerKeys[i] ^ 1 : kNoPickerField;
}

// A filled cache's row for a type the caller knows (one of the six). A
// complete row is one 24-byte copy, a row that leaves transform2 one 16-byte
// copy; otherwise each named procedure is stored.
static_assert(offsetof(MatrixRecord, transform4) == offsetof(MatrixRecord, transform2) + 2 * sizeof(TransformProc));
static_assert(offsetof(MatrixRecord, transform3) == offsetof(MatrixRecord, transform2) + sizeof(TransformProc));
inline void StoreRow(const PickedProcs& cache, MatrixRecord* m, int32_t type) {
    const TransformProc* row = cache.rows[type];
    if ((cache.completeRows >> type) & 1) [[likely]] {
        std::memcpy(&m->transform2, row, sizeof cache.rows[type]);
        return;
    }
    if ((cache.tailRows >> type) & 1) {
        std::memcpy(&m->transform3, row + 1, 2 * sizeof(TransformProc));
        return;
    }
    if (row[0]) m->transform2 = row[0];
    if (row[1]) m->transform3 = row[1];
    if (row[2]) m->transform4 = row[2];
}

// The row of a type the caller knows: the matrix entries that have just set
// the type pick without reading it back.
inline void PickKnown(TransformState& x, PickedProcs& cache, PickerSource source, MatrixRecord* m, int32_t type) {
    if (!Filled(x, source)) [[unlikely]]
        FillPicked(x, cache, source);
    StoreRow(cache, m, type);
}

inline void PickCached(TransformState& x, PickedProcs& cache, PickerSource source, MatrixRecord* m) {
    const int32_t type = m->type;
    if (type < MATRIX_GENERAL || type > MATRIX_WINDOW_ORTHO) return source.picker()(m);
    PickKnown(x, cache, source, m, type);
}

// Whether glLoadIdentity's short path serves both picker fields as they are
// now: one 16-byte compare of the two fields against identityFields.
static_assert(offsetof(BackendProcs, pickInverseProcs) ==
              offsetof(BackendProcs, pickMatrixProcs) + sizeof(MatrixPickProc));
inline bool ShortIdentity(const GLContext* c) {
    const __m128i fields = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c->backend.pickMatrixProcs));
    const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(c->transform.identityFields));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(fields, want)) == 0xFFFF;
}

// The identity and the words after it: type MATRIX_IDENTITY, no ortho size,
// invertible (the identity is its own inverse), as five 16-byte stores.
struct TypeWords {
    int32_t type;
    uint16_t orthoWidth, orthoHeight;
    int32_t invertible;
    int32_t unused;  // the padding before transform2
};
static_assert(offsetof(MatrixRecord, orthoWidth) == offsetof(MatrixRecord, type) + 4);
static_assert(offsetof(MatrixRecord, invertible) == offsetof(MatrixRecord, type) + 8);
static_assert(offsetof(MatrixRecord, transform2) == offsetof(MatrixRecord, type) + sizeof(TypeWords));
inline void IdentityRecord(MatrixRecord* m) {
    gcMatrixIdentity(m);
    static constexpr TypeWords kIdentityWords = {MATRIX_IDENTITY, 0, 0, 1, 0};
    std::memcpy(reinterpret_cast<char*>(m) + offsetof(MatrixRecord, type), &kIdentityWords, sizeof kIdentityWords);
}

// The current context outside glBegin/glEnd with a usable current stack;
// null (GL_INVALID_OPERATION recorded inside a primitive) otherwise.
GLContext* Outside() {
    GLContext* c = gcStateContextInline();
    return c && c->transform.currentStack->top ? c : nullptr;
}

// Modelview and projection stacks are set up together with their entries,
// and only texture stacks carry texture dirty bits. The short paths of
// glLoadIdentity, glScale and glTranslate serve these two kinds alone, so
// they need neither a test for a missing top entry nor the texture step of
// the marks; texture stacks, the stacks of texture units the context lacks
// and the no-stack record take the general path.
constexpr uint32_t kShortPathStackBits = kTransformDirtyModelview | kTransformDirtyProjection;
inline bool ShortPathStack(const MatrixStack* s) { return (s->transformDirtyBits & kShortPathStackBits) != 0; }

// The picks of an entry just made the identity, filling the caches first.
[[gnu::noinline]] void PickIdentities(GLContext* c, MatrixStackEntry* e) {
    TransformState& x = Xf(c);
    PickKnown(x, x.matrixProcs, MatrixPicker(c), &e->matrix, MATRIX_IDENTITY);
    PickKnown(x, x.inverseProcs, InversePicker(c), &e->inverseTranspose, MATRIX_IDENTITY);
}

// The texture step of the matrix-changed marks. Only texture stacks have
// texture bits; the modelview and projection stacks stop at the first test.
[[gnu::always_inline]] inline void TextureMatrixChanged(GLContext* c, const MatrixStack* s) {
    if (s->textureDirtyBits == 0) [[likely]]
        return;
    // The unit that texture enables act on, not the one GL_TEXTURE selects.
    const uint32_t unit = c->gl.en.activeTexture;
    if (unit < kEnableTextureUnits && c->gl.en.textureEnables[unit] != 0) {
        gcMarkGroupInline(c, VALIDATE_TEXTURE);
        c->validation.sub.textureMatrixDirty |= s->textureDirtyBits;
    }
}

// The matrix-changed marks; `fragment` adds the fragment-program mark.
// `textureStep` false: the caller knows s is no texture stack.
template <bool textureStep = true>
[[gnu::always_inline]] inline void MatrixChanged(GLContext* c, const MatrixStack* s, bool fragment) {
    gcMarkGroupInline(c, VALIDATE_TRANSFORM);
    c->validation.transformDirty |= s->transformDirtyBits;
    if (fragment && (c->gl.en.enableFlags2 & kEnable2FragmentProgram)) {
        gcMarkGroupInline(c, VALIDATE_FRAGMENT_PROGRAM);
        c->gl.lighting.fragmentDirty |= kFragmentDirtyParameters;
    }
    if constexpr (textureStep) TextureMatrixChanged(c, s);
}

// The part of a record the product rule reads, taken before the product
// overwrites it.
MatrixRecord TypeOf(const MatrixRecord& m) {
    MatrixRecord t{};
    t.type = m.type;
    t.orthoWidth = m.orthoWidth;
    t.orthoHeight = m.orthoHeight;
    return t;
}

// current = current x a, typed by the product rule.
void MultiplyTop(GLContext* c, const MatrixRecord& a) {
    MatrixRecord& top = Xf(c).currentStack->top->matrix;
    const MatrixRecord before = TypeOf(top);
    gcMatrixMultiply(&top, &a, &top);
    gcMatrixProductType(&top, &a, &before);
}

// Every multiplying entry: inverse stale, product, pick, marks.
void ApplyProduct(GLContext* c, const MatrixRecord& a) {
    MatrixStack* s = Xf(c).currentStack;
    MatrixStackEntry* e = s->top;
    e->inverseStale = 1;
    MultiplyTop(c, a);
    gcPickMatrix(c, &e->matrix);
    MatrixChanged(c, s, true);
}

enum class Op { Scale, Translate };

// Scale: columns 0-2 times x, y, z. Translate: column 3 += x column 0 +
// y column 1 + z column 2, all four rows.
template <Op op>
[[gnu::always_inline]] inline void ScaleOrTranslateElements(float* m, float x, float y, float z) {
    if constexpr (op == Op::Scale) {
        for (int r = 0; r < 4; ++r) {
            m[r] *= x;
            m[4 + r] *= y;
            m[8 + r] *= z;
        }
    } else {
        for (int r = 0; r < 4; ++r) m[12 + r] += x * m[r] + y * m[4 + r] + z * m[8 + r];
    }
}

// glScale and glTranslate on a matrix typed below MATRIX_SCALE_TRANSLATE (or
// of no known type), which keeps its type and picks by it.
template <Op op>
[[gnu::noinline]] void ScaleOrTranslateKeepingType(GLContext* c, float x, float y, float z) {
    MatrixStack* s = Xf(c).currentStack;
    MatrixStackEntry* e = s->top;
    e->inverseStale = 1;
    ScaleOrTranslateElements<op>(e->matrix.m, x, y, z);
    MatrixChanged(c, s, true);
    gcPickMatrix(c, &e->matrix);
}

// glScale and glTranslate on the current stack s, which has a top entry.
// Neither demotes a type below MATRIX_SCALE_TRANSLATE: from the identity, a
// scale-translate or a window ortho (the common case) the type becomes that
// constant, and its row is one copy. The pick comes after the marks: a cache
// to fill, or a row that takes more than one copy, leaves as a tail call, as
// does a type kept, so the common path needs no stack frame.
template <Op op, bool textureStep>
[[gnu::always_inline]] inline void ScaleOrTranslateOn(GLContext* c, MatrixStack* s, float x, float y, float z) {
    MatrixStackEntry* e = s->top;
    if (e->matrix.type < MATRIX_SCALE_TRANSLATE) [[unlikely]]
        return ScaleOrTranslateKeepingType<op>(c, x, y, z);
    e->inverseStale = 1;
    e->matrix.type = MATRIX_SCALE_TRANSLATE;
    ScaleOrTranslateElements<op>(e->matrix.m, x, y, z);
    MatrixChanged<textureStep>(c, s, true);
    const TransformState& t = Xf(c);
    if (t.scaleTranslateField != reinterpret_cast<uintptr_t>(c->backend.pickMatrixProcs)) [[unlikely]]
        return gcPickMatrix(c, &e->matrix);
    std::memcpy(&e->matrix.transform2, t.matrixProcs.rows[MATRIX_SCALE_TRANSLATE], 3 * sizeof(TransformProc));
}

template <Op op>
[[gnu::noinline]] void ScaleOrTranslateGeneral(GLContext* c, float x, float y, float z) {
    MatrixStack* s = Xf(c).currentStack;
    if (s->top) ScaleOrTranslateOn<op, true>(c, s, x, y, z);
}

template <Op op>
[[gnu::always_inline]] inline void ScaleOrTranslate(float x, float y, float z) {
    GLContext* c = gcStateContextInline();
    if (!c) return;
    MatrixStack* s = Xf(c).currentStack;
    if (!ShortPathStack(s)) [[unlikely]]
        return ScaleOrTranslateGeneral<op>(c, x, y, z);
    ScaleOrTranslateOn<op, false>(c, s, x, y, z);
}

// glLoadIdentity on the current stack s, which has a top entry.
template <bool textureStep>
[[gnu::always_inline]] inline void LoadIdentityOn(GLContext* c, MatrixStack* s) {
    MatrixStackEntry* e = s->top;
    IdentityRecord(&e->matrix);
    IdentityRecord(&e->inverseTranspose);
    e->inverseStale = 0;
    e->rescaleFactor = 1.0f;
    MatrixChanged<textureStep>(c, s, true);
    // Both records are the identity now: their rows need no type read back.
    // Filling a cache, or a picker whose identity rows take more than one
    // copy each, is the rare case, out of line as a tail call, so the common
    // path needs no stack frame.
    if (!ShortIdentity(c)) [[unlikely]]
        return PickIdentities(c, e);
    const TransformState& x = Xf(c);
    std::memcpy(&e->matrix.transform2, x.matrixProcs.rows[MATRIX_IDENTITY], 3 * sizeof(TransformProc));
    std::memcpy(&e->inverseTranspose.transform3, &x.inverseProcs.rows[MATRIX_IDENTITY][1], 2 * sizeof(TransformProc));
}

[[gnu::noinline]] void LoadIdentityGeneral(GLContext* c) {
    MatrixStack* s = Xf(c).currentStack;
    if (s->top) LoadIdentityOn<true>(c, s);
}

template <typename T>
MatrixRecord FromArgument(const T* v, bool transpose) {
    MatrixRecord a{};
    for (int i = 0; i < 16; ++i) a.m[transpose ? 4 * (i % 4) + i / 4 : i] = static_cast<float>(v[i]);
    a.type = MATRIX_GENERAL;
    return a;
}

template <typename T>
void Load(const T* v, bool transpose) {
    GLContext* c = Outside();
    if (!c || !v) return;
    MatrixStack* s = Xf(c).currentStack;
    s->top->inverseStale = 1;
    const MatrixRecord a = FromArgument(v, transpose);
    std::memcpy(s->top->matrix.m, a.m, sizeof a.m);
    s->top->matrix.type = MATRIX_GENERAL;
    // Procedures are picked by the validation pass before the matrix draws.
    MatrixChanged(c, s, !transpose);
}

template <typename T>
void Mult(const T* v, bool transpose) {
    GLContext* c = Outside();
    if (!c || !v) return;
    const MatrixRecord a = FromArgument(v, transpose);
    ApplyProduct(c, a);
}

void Rotate(float angle, float x, float y, float z) {
    GLContext* c = Outside();
    if (!c) return;
    MatrixRecord a{};
    NormalizeProc normalize = c->backend.normalizeVector ? c->backend.normalizeVector : &gcVec3Normalize;
    gcRotationMatrix(&a, normalize, angle, x, y, z);
    ApplyProduct(c, a);
}

void IdentityEntry(GLContext* c, MatrixStackEntry* e, bool withCombined) {
    IdentityRecord(&e->matrix);
    IdentityRecord(&e->inverseTranspose);
    if (withCombined) gcMatrixIdentity(&e->combined);
    gcPickMatrix(c, &e->matrix);
    gcPickInverse(c, &e->inverseTranspose);
    e->inverseStale = 0;
    e->rescaleFactor = 1.0f;
}

void InitStack(MatrixStack& s, void* base, int32_t maxDepth, uint32_t transformBits, uint32_t textureBits) {
    s.top = static_cast<MatrixStackEntry*>(base);
    s.maxDepth = maxDepth;
    s.depth = 0;
    s.transformDirtyBits = transformBits;
    s.textureDirtyBits = textureBits;
}

// Blocks carry spare room (one more modelview entry, 32 clip-pool bytes) so
// their start can move up to 32 bytes for the SIMD transforms.
template <typename T>
T* Align32(void* block) {
    auto a = (reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t{31};
    return reinterpret_cast<T*>(a);
}

uint32_t TextureUnits(const GLContext* c) { return std::min(c->limits.maxTextureUnits, kMatrixTextureUnits); }

}  // namespace

const MatrixStack gcNoMatrixStack{};

uint32_t gcVertexUnitLimit(const GLContext* context) {
    const uint32_t n = context->limits.maxVertexUnits;
    return n == 0 || n > kMatrixVertexUnits ? kMatrixVertexUnits : n;
}

void gcPickMatrix(GLContext* context, MatrixRecord* m) {
    TransformState& x = Xf(context);
    PickCached(x, x.matrixProcs, MatrixPicker(context), m);
}

void gcPickInverse(GLContext* context, MatrixRecord* m) {
    TransformState& x = Xf(context);
    PickCached(x, x.inverseProcs, InversePicker(context), m);
}

bool gcAllocMatrixStacks(GLContext* context) {
    TransformState& x = Xf(context);
    const ContextLimits& l = context->limits;
    // A context's record comes zero-filled: until gcInitMatrixStacks sets
    // the stacks up the matrix entries find the no-stack record, and no
    // short path is open before the caches are filled.
    x.currentStack = gcNoStack();
    x.identityFields[0] = x.identityFields[1] = x.scaleTranslateField = kNoPickerField;
    bool ok = true;
    for (void*& block : x.modelviewBlocks) {
        block = context->ws.alloc(l.maxModelviewStackDepth + 1, sizeof(MatrixStackEntry));
        ok = ok && block;
    }
    x.projectionBlock = context->ws.alloc(std::max(l.maxProjectionStackDepth, 1u), sizeof(MatrixStackEntry));
    ok = ok && x.projectionBlock;
    for (uint32_t u = 0; u < TextureUnits(context); ++u) {
        x.textureBlocks[u] = context->ws.alloc(std::max(l.maxTextureStackDepth, 1u), sizeof(MatrixStackEntry));
        ok = ok && x.textureBlocks[u];
    }
    x.clipVertexCount = 2 * l.maxClipPlanes + 12;
    x.clipVertexBlock = context->ws.allocZeroed(x.clipVertexCount * sizeof(SwVertex) + 32);
    ok = ok && x.clipVertexBlock;
    return ok;
}

void gcFreeMatrixStacks(GLContext* context) {
    TransformState& x = Xf(context);
    for (void* block : x.modelviewBlocks) context->ws.free(block);
    context->ws.free(x.projectionBlock);
    for (void* block : x.textureBlocks) context->ws.free(block);
    context->ws.free(x.clipVertexBlock);
    x = TransformState{};
}

void gcInitMatrixStacks(GLContext* context) {
    TransformState& x = Xf(context);
    const ContextLimits& l = context->limits;
    x.currentVertexUnit = 0;
    x.activeVertexUnits = 1;
    x.vertexUnitMask = 1;
    for (uint32_t& stream : x.blendStreamSource) stream = 0;
    x.matrixMode = GL_MODELVIEW;
    x.currentStack = gcNoStack();
    if (!x.projectionBlock) return;  // creation failed; nothing to fill
    gcSetDepthRange(context, 0.0, 1.0);

    const uint32_t units = gcVertexUnitLimit(context);
    for (uint32_t i = 0; i < units; ++i) {
        MatrixStack& s = x.modelviewStacks[i];
        InitStack(s, Align32<MatrixStackEntry>(x.modelviewBlocks[i]), static_cast<int32_t>(l.maxModelviewStackDepth),
                  kTransformDirtyModelview, 0);
        IdentityEntry(context, s.top, true);
    }
    gcMarkGroup(context, VALIDATE_TRANSFORM);
    context->validation.transformDirty |= kTransformDirtyModelview;

    InitStack(x.projectionStack, x.projectionBlock, static_cast<int32_t>(l.maxProjectionStackDepth),
              kTransformDirtyProjection, 0);
    IdentityEntry(context, x.projectionStack.top, false);

    const uint32_t saved = x.currentVertexUnit;
    for (uint32_t i = 0; i < units; ++i) {
        x.currentVertexUnit = i;
        gcUpdateCombinedMatrix(context, &x.modelviewStacks[i].top->combined);
    }
    x.currentVertexUnit = saved;

    for (uint32_t u = 0; u < TextureUnits(context); ++u) {
        MatrixStack& s = x.textureStacks[u];
        InitStack(s, x.textureBlocks[u], static_cast<int32_t>(l.maxTextureStackDepth), 1u << u, 1u << u);
        IdentityEntry(context, s.top, false);
    }
    if (x.clipVertexBlock) {
        x.clipVertexPool = Align32<SwVertex>(x.clipVertexBlock);
        for (uint32_t i = 0; i < x.clipVertexCount; ++i) x.clipVertexPool[i].flags = 0xC000;  // 4 components
    }
    x.currentStack = &x.modelviewStacks[0];
}

void gcMatrixProductType(MatrixRecord* product, const MatrixRecord* applied, const MatrixRecord* current) {
    const int32_t c = current->type;
    switch (applied->type) {
    case MATRIX_GENERAL:
        product->type = MATRIX_GENERAL;
        break;
    case MATRIX_AFFINE:
        product->type = c == MATRIX_GENERAL ? MATRIX_GENERAL : MATRIX_AFFINE;
        break;
    case MATRIX_AFFINE_XY:
        product->type = std::min<int32_t>(c, MATRIX_AFFINE_XY);
        break;
    case MATRIX_SCALE_TRANSLATE:
        product->type = std::min<int32_t>(c, MATRIX_SCALE_TRANSLATE);
        break;
    case MATRIX_IDENTITY:
        product->type = c;
        if (c == MATRIX_WINDOW_ORTHO) {
            product->orthoWidth = current->orthoWidth;
            product->orthoHeight = current->orthoHeight;
        }
        break;
    case MATRIX_WINDOW_ORTHO:
        if (c == MATRIX_IDENTITY) {
            product->type = MATRIX_WINDOW_ORTHO;
            product->orthoWidth = applied->orthoWidth;
            product->orthoHeight = applied->orthoHeight;
        } else {
            product->type = std::min<int32_t>(c, MATRIX_SCALE_TRANSLATE);
        }
        break;
    default:
        break;  // an unknown type leaves the product's as it was
    }
}

void gcUpdateMatrixInverse(GLContext* context, MatrixStackEntry* entry) {
    gcInvertMatrix(&entry->inverseTranspose, &entry->matrix);
    gcPickInverse(context, &entry->inverseTranspose);
    // The inverse's third row is the inverse transpose's third column.
    const float* s = entry->inverseTranspose.m;
    const float length = std::sqrt(s[8] * s[8] + s[9] * s[9] + s[10] * s[10]);
    entry->rescaleFactor = length != 0.0f ? 1.0f / length : 1.0f;
    entry->inverseStale = 0;
}

void gcUpdateCombinedMatrix(GLContext* context, MatrixRecord* combined) {
    TransformState& x = Xf(context);
    const MatrixRecord modelview = TypeOf(x.modelviewStacks[x.currentVertexUnit].top->matrix);
    const MatrixRecord projection = TypeOf(x.projectionStack.top->matrix);
    gcMatrixProductType(combined, &modelview, &projection);
    gcPickMatrix(context, combined);
    if (context->backend.pickVertexTransformProcs) context->backend.pickVertexTransformProcs(context);
}

void gcMatrixMode(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (!c || c->transform.currentStack == gcNoStack()) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    TransformState& x = Xf(c);
    auto modelview = [&](uint32_t unit) {
        if (unit >= gcVertexUnitLimit(c)) return gcSetError(GL_INVALID_ENUM);
        x.currentVertexUnit = unit;
        x.currentStack = &x.modelviewStacks[unit];
        x.matrixMode = GL_MODELVIEW;
    };
    if (mode == GL_MODELVIEW) return modelview(0);
    if (mode == GL_MODELVIEW1_ARB) return modelview(1);
    if (mode >= GL_MODELVIEW2_ARB && mode <= GL_MODELVIEW31_ARB) return modelview(2 + mode - GL_MODELVIEW2_ARB);
    if (mode == GL_PROJECTION) {
        x.currentStack = &x.projectionStack;
        x.matrixMode = GL_PROJECTION;
        return;
    }
    if (mode == GL_TEXTURE) {
        x.currentStack = &x.textureStacks[std::min(x.textureMatrixUnit, kMatrixTextureUnits - 1)];
        x.matrixMode = GL_TEXTURE;
        return;
    }
    if (mode >= GL_MATRIX0_ARB && mode <= GL_MATRIX31_ARB) {
        // Program matrices belong to the vertex-program state; the stack
        // the matrix entries act on stays as it was.
        x.currentProgramMatrix = mode - GL_MATRIX0_ARB;
        x.matrixMode = mode;
        return;
    }
    gcSetError(GL_INVALID_ENUM);
}

void gcLoadIdentity() {
    GLContext* c = gcStateContextInline();
    if (!c) return;
    MatrixStack* s = Xf(c).currentStack;
    if (!ShortPathStack(s)) [[unlikely]]
        return LoadIdentityGeneral(c);
    LoadIdentityOn<false>(c, s);
}

void gcLoadMatrixf(const GLfloat* m) { Load(m, false); }
void gcLoadMatrixd(const GLdouble* m) { Load(m, false); }
void gcLoadTransposeMatrixf(const GLfloat* m) { Load(m, true); }
void gcLoadTransposeMatrixd(const GLdouble* m) { Load(m, true); }
void gcMultMatrixf(const GLfloat* m) { Mult(m, false); }
void gcMultMatrixd(const GLdouble* m) { Mult(m, false); }
void gcMultTransposeMatrixf(const GLfloat* m) { Mult(m, true); }
void gcMultTransposeMatrixd(const GLdouble* m) { Mult(m, true); }

void gcRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { Rotate(angle, x, y, z); }
void gcRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
    Rotate(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void gcScalef(GLfloat x, GLfloat y, GLfloat z) { ScaleOrTranslate<Op::Scale>(x, y, z); }
void gcScaled(GLdouble x, GLdouble y, GLdouble z) {
    ScaleOrTranslate<Op::Scale>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void gcTranslatef(GLfloat x, GLfloat y, GLfloat z) { ScaleOrTranslate<Op::Translate>(x, y, z); }
void gcTranslated(GLdouble x, GLdouble y, GLdouble z) {
    ScaleOrTranslate<Op::Translate>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void gcFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GLContext* c = Outside();
    if (!c) return;
    MatrixRecord a{};
    if (!gcFrustumMatrix(&a, l, r, b, t, n, f)) return gcSetError(GL_INVALID_VALUE);
    ApplyProduct(c, a);
}

void gcOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GLContext* c = Outside();
    if (!c) return;
    MatrixRecord a{};
    if (!gcOrthoMatrix(&a, l, r, b, t, n, f, c->viewport[2], c->viewport[3])) return gcSetError(GL_INVALID_VALUE);
    ApplyProduct(c, a);
}

void gcPushMatrix() {
    GLContext* c = Outside();
    if (!c) return;
    MatrixStack* s = Xf(c).currentStack;
    if (s->depth + 1 >= s->maxDepth) return gcSetError(GL_STACK_OVERFLOW);
    ++s->depth;
    ++s->top;
    *s->top = s->top[-1];
}

void gcPopMatrix() {
    GLContext* c = Outside();
    if (!c) return;
    MatrixStack* s = Xf(c).currentStack;
    if (s->depth - 1 < 0) return gcSetError(GL_STACK_UNDERFLOW);
    --s->top;
    --s->depth;
    MatrixChanged(c, s, false);
}

void gcFillMatrixDispatch(DispatchTable& table) {
    table.cells[kSlot_MatrixMode] = dispCell(&gcMatrixMode);
    table.cells[kSlot_LoadIdentity] = dispCell(&gcLoadIdentity);
    table.cells[kSlot_LoadMatrixf] = dispCell(&gcLoadMatrixf);
    table.cells[kSlot_LoadMatrixd] = dispCell(&gcLoadMatrixd);
    table.cells[kSlot_MultMatrixf] = dispCell(&gcMultMatrixf);
    table.cells[kSlot_MultMatrixd] = dispCell(&gcMultMatrixd);
    table.cells[kSlot_Rotatef] = dispCell(&gcRotatef);
    table.cells[kSlot_Rotated] = dispCell(&gcRotated);
    table.cells[kSlot_Scalef] = dispCell(&gcScalef);
    table.cells[kSlot_Scaled] = dispCell(&gcScaled);
    table.cells[kSlot_Translatef] = dispCell(&gcTranslatef);
    table.cells[kSlot_Translated] = dispCell(&gcTranslated);
    table.cells[kSlot_Frustum] = dispCell(&gcFrustum);
    table.cells[kSlot_Ortho] = dispCell(&gcOrtho);
    table.cells[kSlot_PushMatrix] = dispCell(&gcPushMatrix);
    table.cells[kSlot_PopMatrix] = dispCell(&gcPopMatrix);
    table.cells[kSlotLoadTransposeMatrixf] = dispCell(&gcLoadTransposeMatrixf);
    table.cells[kSlotLoadTransposeMatrixd] = dispCell(&gcLoadTransposeMatrixd);
    table.cells[kSlotMultTransposeMatrixf] = dispCell(&gcMultTransposeMatrixf);
    table.cells[kSlotMultTransposeMatrixd] = dispCell(&gcMultTransposeMatrixd);
}
