/*
 * Carries out the vertex-array draw calls by one of three routes: the back end's own entry right
 * after a validation, a software vertex batch, or glBegin, one glArrayElement per element and
 * glEnd. Validation works out which attributes the state needs, binds each to its array or its
 * current value and picks the range fetch. A draw then fills the batch, transforms and clip-tests
 * it and calls a render proc; a locked range stays in the batch until it is marked stale. Whatever
 * a batch cannot hold is emulated. A second set of entry points compiles the draws into display
 * lists.
 */
#include "opengl/core/draw_arrays.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_fetch.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/selection.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

constexpr uint32_t kSlotArrayElementEXT = 336, kSlotDrawArraysEXT = 338, kSlotDrawRangeElements = 456;
constexpr uint32_t kSlotMultiDrawArrays = 487, kSlotMultiDrawElements = 488;
constexpr uint32_t kSlotDrawElementArrayKVL = 577, kSlotDrawRangeElementArrayKVL = 578;
constexpr uint32_t kArrayFlagSourcesBound = 0x1;
constexpr uint32_t kTextureUnits = 8;

using ProcArrayElement = Gl11Proc_ArrayElement;

// ---- Context reads --------------------------------------------------------

uint32_t Generation(const GLContext* c) {
    // The adapter of the bound drawable decides; the context's own number serves only while no
    // drawable is bound.
    return c->drawable ? static_cast<uint32_t>(c->drawable->adapter.generation) : c->generation;
}

bool HardwareVertexPath(const GLContext* c) {
    return !c->draw.softwarePathNeeded && c->options.hwVertexPathEnabled != 0;
}

bool ValidType(GLenum type) { return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT; }

// The type must have been checked before, since whatever is not a byte or a short is read as 32
// bits. Element 3 of a GL_UNSIGNED_SHORT list is read from bytes 6 and 7.
uint32_t ReadIndex(GLenum type, const void* indices, uint32_t i) {
    switch (type) {
    case GL_UNSIGNED_BYTE: return static_cast<const uint8_t*>(indices)[i];
    case GL_UNSIGNED_SHORT: return static_cast<const uint16_t*>(indices)[i];
    default: return static_cast<const uint32_t*>(indices)[i];
    }
}

// ---- The BeginState step ----------------------------------------------------

enum class Begin { Stop, Go, Validated };

// Common first step of the execute forms. Pending validation is run and reported as Validated,
// which is the one result that lets a caller hand the draw to the back end. A state that is
// neither pending nor valid, such as inside glBegin, raises GL_INVALID_OPERATION and stops the
// draw.
Begin BeginStep(GLContext* c) {
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        // Written after the validation, so it replaces whatever the back end left in beginState,
        // and the next draw does not validate again.
        c->beginState = kBeginOutsideValid;
        return Begin::Validated;
    }
    if (c->beginState != kBeginOutsideValid) {
        gcSetError(GL_INVALID_OPERATION);
        return Begin::Stop;
    }
    return Begin::Go;
}

// The back end's cell of a slot, unless it is the generic entry itself (a
// context whose back end draws nothing in hardware): then the call goes on here.
template <typename Proc>
Proc BackendCell(const GLContext* c, uint32_t slot, Proc self) {
    // Null tells the caller to carry on with the generic code, either because there is no back-end
    // table or because its cell holds the calling function itself.
    if (!c->backendDispatch) return nullptr;
    auto p = reinterpret_cast<Proc>(c->backendDispatch->cells[slot]);
    return p == self ? nullptr : p;
}

// ---- Emulation: glBegin, glArrayElement per element, glEnd on the own table --

template <typename Next>
void Emulate(GLContext* c, GLenum mode, uint32_t count, Next next) {
    // Goes through the context's own table, so glBegin, the elements and glEnd take the forms
    // installed there. Each cell is read just before its use, after the calls that precede it, so
    // a cell replaced by glBegin is picked up.
    const DispatchTable& own = c->immediateTable;
    reinterpret_cast<Gl11Proc_Begin>(own.cells[kSlot_Begin])(mode);
    auto element = reinterpret_cast<ProcArrayElement>(own.cells[kSlot_ArrayElement]);
    for (uint32_t i = 0; i < count; ++i) element(static_cast<GLint>(next(i)));
    reinterpret_cast<Gl11Proc_End>(own.cells[kSlot_End])();
}

// The sum is formed unsigned, where wrapping is defined. First 10 with count 3 issues elements 10,
// 11 and 12.
void EmulateRange(GLContext* c, GLenum mode, GLint first, GLsizei count) {
    Emulate(c, mode, static_cast<uint32_t>(count), [first](uint32_t i) { return static_cast<uint32_t>(first) + i; });
}

void EmulateIndices(GLContext* c, GLenum mode, GLsizei count, GLenum type, const void* indices) {
    Emulate(c, mode, static_cast<uint32_t>(count), [=](uint32_t i) { return ReadIndex(type, indices, i); });
}

// ---- The software batch -------------------------------------------------------

// The transform for the vertex array's component count (1, 2 or 4 for two,
// three or four components).
uint32_t ArrayTransformIndex(const GLContext* c) {
    // Each size has a bit of its own, which is what lets glBegin/glEnd OR several sizes together.
    // A size outside 2 to 4 is treated as four components.
    static constexpr uint32_t kTransformIndex[5] = {4, 4, 1, 2, 4};
    const int32_t size = c->arrays.arrayDescs[kArrayVertex0].size;
    return kTransformIndex[(size >= 2 && size <= 4) ? size : 4];
}

// Projective texture coordinates on the second generation: the rasteriser
// divides by q only for units that can have a q other than 1.
void MarkProjectiveUnits(GLContext* c, SwVertexBatch& b) {
    const ClientArrayState& a = c->arrays;
    for (uint32_t u = 0; u < kTextureUnits; ++u) {
        const uint32_t bit = kArrayBitTexCoord << u;
        // Cleared before the needed test, so a unit the state no longer uses does not keep a mark
        // from an earlier batch.
        b.projective[u][0] = b.projective[u][1] = 0;
        if (!(c->draw.neededAttribMask & bit)) continue;
        // With an array, q can differ from 1 only when a fourth component is supplied; without one
        // the current coordinate repeats for each vertex. An array of size 2 gives 0, size 4 gives
        // 1, and a disabled array with a current q of 0.5 gives 1.
        const bool projective = (a.enabledArrays & bit) ? a.arrayDescs[kArrayTexCoord0 + u].size > 3
                                                        : c->gl.currentTexCoord[u][3] != 1.0f;
        b.projective[u][0] = projective ? 1 : 0;
    }
}

// Fills the shared batch with n elements from first, starting at vertex 0. The order matters: the
// fetch supplies what the transform reads, and the transform must have run before clipAnd is
// tested. The caller must have grown the vertex buffer to n.
void FillBatch(GLContext* c, int32_t first, uint32_t n) {
    SwVertexBatch& b = c->sw.batch;
    b.destStart = 0;
    b.vertexCount = n;
    // The batch is shared with glBegin/glEnd, which leaves the OR of every
    // size it stored in the index; arrays hold one size.
    b.transformIndex = ArrayTransformIndex(c);
    c->draw.arrayFetchRange(c, 0, first, static_cast<int32_t>(n));
    if (SwBatchProc transform = c->sw.transformProcs[b.transformIndex]) transform(c, &b);
    if (Generation(c) == 2) MarkProjectiveUnits(c, b);
    // When all vertices are already outside one plane the user planes are not tested; BatchVisible
    // refuses such a batch on clipAnd alone.
    if (!(b.clipAnd & kSwClipCodeMask)) {
        if (c->gl.en.clipPlaneEnables && c->sw.userClipProcs[b.transformIndex])
            c->sw.userClipProcs[b.transformIndex](c, &b);
        else
            b.userClipAnd = 0;
    }
    if (c->draw.arrayDrawHook) c->draw.arrayDrawHook(c, &b);
}

// Nothing is drawn when every vertex is outside one plane; clipping render
// procs only when some vertex is outside one.
bool BatchVisible(const SwVertexBatch& b, bool* clipped) {
    // AND keeps the planes that all vertices are outside of, OR those that at least one is. For
    // two vertices with clip bits 01 and 11 the AND is 01 and nothing is drawn; for 01 and 10 the
    // AND is 0 and the OR is 11, so the batch is drawn with clipping.
    if ((b.clipAnd | b.userClipAnd) & kSwClipCodeMask) return false;
    *clipped = ((b.clipOr | b.userClipOr) & kSwClipCodeMask) != 0;
    return true;
}

// firstVertex is a position in the batch, not an array element. Mode indexes the proc table, so it
// must have been checked against GL_POLYGON. The clip words describe the whole batch, so part of a
// locked range may take the clipping proc because of vertices it does not draw.
void DrawBatch(GLContext* c, GLenum mode, uint32_t firstVertex, uint32_t count) {
    SwVertexBatch& b = c->sw.batch;
    b.firstVertex = firstVertex;
    b.drawCount = count;
    bool clipped = false;
    if (BatchVisible(b, &clipped)) c->sw.renderArrayProcs[mode][clipped](c, &b);
}

void DrawBatchIndexed(GLContext* c, GLenum mode, uint32_t count, const uint32_t* indices) {
    SwVertexBatch& b = c->sw.batch;
    // The indices may reach any vertex of the batch, so the whole batch is given as the vertex
    // range and the number of indices goes in separately.
    b.firstVertex = 0;
    b.drawCount = b.vertexCount;
    bool clipped = false;
    if (BatchVisible(b, &clipped)) c->sw.renderIndexedProcs[mode][clipped](c, &b, count, indices);
}

// An enabled array that never got storage cannot be fetched as a range;
// the element path draws without it, forming no address from its null pointer.
bool NeededArrayWithoutStorage(const GLContext* c) {
    const GcDrawState& d = c->draw;
    // Only attributes the state needs are looked at, and only those bound to an array's
    // conversion: one that repeats its current value does not need a pointer.
    for (uint32_t i = 0; i < d.neededCount; ++i) {
        const VertexArrayDesc& desc = c->arrays.arrayDescs[d.neededAttribs[i]];
        if (desc.rangeFetchProc && desc.activeProc && desc.activeProc != desc.currentProc && !desc.pointer)
            return true;
    }
    return false;
}

// Makes the batch hold elements first .. first + n - 1; false when it cannot.
bool LoadBatch(GLContext* c, int64_t first, uint64_t n) {
    // The last element must still fit an int32. First 2147483647 is accepted with n = 1 and
    // refused with n = 2. The limit on n is tested before the sum, which keeps the 64-bit addition
    // from overflowing.
    if (first < 0 || n == 0 || n > std::numeric_limits<uint32_t>::max() ||
        first > std::numeric_limits<int32_t>::max() ||
        first + static_cast<int64_t>(n) - 1 > std::numeric_limits<int32_t>::max())
        return false;
    if (NeededArrayWithoutStorage(c)) return false;
    // The buffer must be large enough before FillBatch, which writes all n vertices without a
    // check of its own. A failed growth sends the draw to emulation.
    if (!swGrowVertexBuffer(c, &c->sw.batch, static_cast<uint32_t>(n))) return false;
    FillBatch(c, static_cast<int32_t>(first), static_cast<uint32_t>(n));
    return true;
}

// The locked range in the batch, refilled when the arrays or state changed.
bool LoadLockedBatch(GLContext* c) {
    ClientArrayState& a = c->arrays;
    // FinishBinding sets the stale mark whenever the sources are bound again. It is cleared only
    // after a successful load, so a failed one is tried again at the next locked draw. A lock of
    // zero elements fails in LoadBatch and is emulated.
    if (!(a.arrayFlags & ARRAY_FLAG_LOCK_STALE)) return true;
    if (!LoadBatch(c, a.lockFirst, static_cast<uint32_t>(a.lockCount))) return false;
    a.arrayFlags &= ~ARRAY_FLAG_LOCK_STALE;
    return true;
}

// Draws the indices from a batch that holds elements base .. base + n - 1.
// Returns false, drawing nothing, when an index lies outside that range or
// the rebased copy cannot be allocated: the caller then emulates.
bool DrawIndicesFromBatch(GLContext* c, GLenum mode, GLsizei count, GLenum type, const void* indices, int64_t base,
                          uint64_t n) {
    // Render procs take positions in the batch, so the indices are copied with base subtracted.
    // The whole list is checked before anything is drawn, which keeps a later fallback to
    // emulation from drawing some primitives twice.
    if (!c->ws.alloc) return false;
    auto* rebased = static_cast<uint32_t*>(c->ws.alloc(static_cast<size_t>(count), sizeof(uint32_t)));
    if (!rebased) return false;
    bool inside = true;
    for (uint32_t i = 0; i < static_cast<uint32_t>(count) && inside; ++i) {
        // Signed 64-bit arithmetic lets an index below base come out negative instead of wrapping.
        // With base 100 and n = 50, index 120 becomes position 20, index 99 becomes -1 and index
        // 150 becomes 50; the last two are outside and end the loop.
        const int64_t position = static_cast<int64_t>(ReadIndex(type, indices, i)) - base;
        inside = position >= 0 && static_cast<uint64_t>(position) < n;
        rebased[i] = static_cast<uint32_t>(position);
    }
    if (inside) DrawBatchIndexed(c, mode, static_cast<uint32_t>(count), rebased);
    // Released on both outcomes; the render proc has finished with the list by now.
    c->ws.free(rebased);
    return inside;
}

bool Emulating(const GLContext* c) {
    // Either flag rules out the batch: one is set by gcComputeNeededAttributes and
    // gcArrayFlagsFixup, the other by BindCommon when the position array is not live.
    return (c->arrays.arrayFlags & (ARRAY_FLAG_EMULATE | ARRAY_FLAG_NO_VERTEX_ARRAY)) != 0;
}

bool Locked(const GLContext* c) { return (c->arrays.arrayFlags & ARRAY_FLAG_LOCKED) != 0; }

// The indexed draw after the checks: emulation, the locked batch, or emulation.
void DrawIndices(GLContext* c, GLenum mode, GLsizei count, GLenum type, const void* indices) {
    // Without a lock the range the indices cover is unknown here, and they are not scanned for it,
    // so only a locked draw tries the batch.
    if (!Emulating(c) && Locked(c)) {
        const ClientArrayState& a = c->arrays;
        if (LoadLockedBatch(c) &&
            DrawIndicesFromBatch(c, mode, count, type, indices, a.lockFirst, static_cast<uint32_t>(a.lockCount)))
            return;
    }
    EmulateIndices(c, mode, count, type, indices);
}

void DrawRangeIndices(GLContext* c, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                      const void* indices) {
    if (Emulating(c)) return EmulateIndices(c, mode, count, type, indices);
    // Loading start to end here would overwrite the locked elements while the stale flag still
    // calls them current. A locked draw therefore uses the locked range and ignores start and end.
    if (Locked(c)) return DrawIndices(c, mode, count, type, indices);
    // In 64 bits: start 0 and end 0xFFFFFFFF is 2^32 elements, which no batch holds.
    const uint64_t n = uint64_t{end} - start + 1;
    // Start 10 and end 19 load ten elements. An index outside the range the application promised
    // is not an error: the draw is emulated instead, which reads each element by its own index.
    if (LoadBatch(c, start, n) && DrawIndicesFromBatch(c, mode, count, type, indices, start, n)) return;
    EmulateIndices(c, mode, count, type, indices);
}

bool ElementArrayEnabled(const GLContext* c) { return (c->arrays.enabledArrays & kArrayBitElement) != 0; }

// An element array enabled before any glElementPointerKVL has no indices to
// read: the draw is refused rather than reading through a null pointer. The
// setters accept only the three unsigned types, so a pointer implies a type.
bool NoIndices(const VertexArrayDesc& e) { return e.pointer == nullptr; }

// ---- Fetch and binding ---------------------------------------------------------

const float kStream1Current[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Sets where an attribute lands in SwVertex, which proc fetches a range of it, and which proc and
// value stand in when no array supplies it. currentValue points into the context's state and is
// not a copy, so the descriptor refers to the value in force later as well. Ids outside the chain
// get just the generic range fetch.
void PrepareDescriptor(GLContext* c, uint32_t id) {
    VertexArrayDesc& d = c->arrays.arrayDescs[id];
    GcState& g = c->gl;
    d.rangeFetchProc = &gcFetchRangeGeneric;
    if (id == kArrayVertex0) {
        d.vertexOffset = offsetof(SwVertex, object);
        d.rangeFetchProc = &gcFetchRangeVertex;
        // A position has no current value. The null leaves activeProc null without a live array,
        // and gcFetchArrayRange then skips the attribute.
        d.currentProc = nullptr;
    } else if (id == kArrayVertex1) {
        d.vertexOffset = offsetof(SwVertex, blendObject);
        d.currentProc = &gcCopyCurrent4;
        d.currentValue = kStream1Current;
    } else if (id == kArrayNormal0 || id == kArrayNormal1) {
        d.vertexOffset = id == kArrayNormal0 ? offsetof(SwVertex, normal) : offsetof(SwVertex, blendNormal);
        d.currentProc = &gcCopyCurrent3;
        // Both normal streams fall back to the one current normal; they differ only in their place
        // in the vertex.
        d.currentValue = g.cur.normal;
    } else if (id >= kArrayTexCoord0 && id < kArrayTexCoord0 + kTextureUnits) {
        const uint32_t u = id - kArrayTexCoord0;
        // Units lie one after another, four floats each: unit 2 starts 32 bytes after unit 0.
        d.vertexOffset = static_cast<uint32_t>(offsetof(SwVertex, texCoord) + u * sizeof(float[4]));
        d.currentProc = &gcCopyCurrent4;
        d.currentValue = g.currentTexCoord[u];
    } else if (id == kArrayWeights) {
        d.vertexOffset = offsetof(SwVertex, weights);
        d.rangeFetchProc = &gcFetchRangeWeights;
        d.currentProc = &gcCopyCurrent4;
        d.currentValue = g.currentWeights;
    } else if (id == kArrayColor) {
        d.vertexOffset = offsetof(SwVertex, color);
        d.currentProc = &gcCopyCurrent4;
        d.currentValue = g.currentColor;
    } else if (id == kArraySecondaryColor) {
        d.vertexOffset = offsetof(SwVertex, secondaryColor);
        d.currentProc = &gcCopyCurrent4;
        d.currentValue = g.currentSecondaryColor;
    } else if (id == kArrayFogCoord) {
        d.vertexOffset = offsetof(SwVertex, fogCoord);
        d.currentProc = &gcCopyCurrent1;
        d.currentValue = &g.cur.fogCoord;
    }
}

// activeProc of one attribute: the array's conversion when the array is
// live, else its current value.
void BindOne(GLContext* c, uint32_t id, uint32_t live) {
    VertexArrayDesc& d = c->arrays.arrayDescs[id];
    // Must come first, because the choice below reads the currentProc it sets.
    PrepareDescriptor(c, id);
    // The bit in live means enabled and needed. An enabled array without a conversion falls back
    // to the current value, as does an array the state does not use.
    const bool useArray = (live & (1u << id)) && d.convertProc;
    d.activeProc = useArray ? d.convertProc : d.currentProc;
}

// Gathers what the fetch procs need, since they receive this record and not the context. The two
// weight fields are renewed by gcFetchArrayRange at each fetch; the others stay as they were at
// binding.
void UpdateFetchState(GLContext* c) {
    FetchState& f = c->draw.fetch;
    for (int k = 0; k < 4; ++k) f.colorRange[k] = c->limits.framebufferColorRange[k];
    f.vertexSizeFormat = c->arrays.vertexSizeFormat;
    f.vertexStride = sizeof(SwVertex);
    f.flagsOffset = offsetof(SwVertex, flags);
    f.weightSumUnity = (c->gl.enables & kEnableWeightSumUnity) != 0;
    f.activeVertexUnits = c->transform.activeVertexUnits;
    f.vertexUnitLimit = c->arrays.vertexUnitLimit;
}

// Fetches position, colour and texture unit 0 in one specialised proc; set B adds unit 1. It
// covers no other attribute, so gcBindArraySources installs it only when the live arrays are
// exactly one of these sets.
template <bool SetB>
void FetchFast(GLContext* c, uint32_t dest, int32_t first, int32_t count) {
    const ClientArrayState& a = c->arrays;
    const FastFetchArrays arrays{&a.arrayDescs[kArrayVertex0], &a.arrayDescs[kArrayTexCoord0],
                                 &a.arrayDescs[kArrayColor], SetB ? &a.arrayDescs[kArrayTexCoord0 + 1] : nullptr};
    // Looked up at each fetch from the context's CPU feature bits, so the binding does not depend
    // on them.
    const FastFetchProcs& procs = gcSelectFastFetch(c->cpuFeatures);
    auto* vertex = reinterpret_cast<uint8_t*>(c->sw.batch.vertices + dest);
    (SetB ? procs.setB : procs.setA)(&c->draw.fetch, &arrays, vertex, first, count);
}

// Steps shared by both binders: the position's size word, the live set and
// the conversion of every attribute that always has a source.
uint32_t BindCommon(GLContext* c) {
    ClientArrayState& a = c->arrays;
    static constexpr uint32_t kSizeFormat[5] = {0, 0, 0x4000, 0x8000, 0xC000};
    const int32_t size = a.arrayDescs[kArrayVertex0].size;
    // Two, three and four components give 0x4000, 0x8000 and 0xC000; any other size is taken as
    // four. UpdateFetchState copies this word, so it must be written before that call.
    a.vertexSizeFormat = (size >= 2 && size <= 4) ? kSizeFormat[size] : 0xC000;
    // An array counts only when it is enabled and the current state needs it, so neededAttribMask
    // must be up to date before binding.
    const uint32_t live = a.enabledArrays & c->draw.neededAttribMask;
    BindOne(c, kArrayVertex0, live);
    // Without a live position array there is nothing to batch: the flag makes Emulating true and
    // sends the draws through glArrayElement.
    if (live & kArrayBitVertex) a.arrayFlags &= ~ARRAY_FLAG_NO_VERTEX_ARRAY;
    else a.arrayFlags |= ARRAY_FLAG_NO_VERTEX_ARRAY;
    for (uint32_t id : {uint32_t{kArrayNormal0}, uint32_t{kArrayColor}, uint32_t{kArraySecondaryColor},
                        uint32_t{kArrayFogCoord}})
        BindOne(c, id, live);
    for (uint32_t u = 0; u < kTextureUnits; ++u) BindOne(c, kArrayTexCoord0 + u, live);
    // Variants have an enable mask of their own and no current value here, so they do not go
    // through BindOne.
    for (uint32_t v = 0; v < 32; ++v) {
        VertexArrayDesc& d = a.arrayDescs[kArrayVariant0 + v];
        if ((a.enabledVariantArrays & (1u << v)) && d.convertProc) d.activeProc = d.convertProc;
    }
    UpdateFetchState(c);
    return live;
}

void FinishBinding(GLContext* c) {
    // New sources make a locked batch out of date, so the next locked draw has to load it again.
    c->arrays.arrayFlags &= ~kArrayFlagSourcesBound;
    c->arrays.arrayFlags |= ARRAY_FLAG_LOCK_STALE;
}

void AddNeeded(GcDrawState& d, uint32_t id) {
    // The sizeof is the number of entries only as long as each is one byte, so the entry type must
    // stay that size. An attribute beyond the end is dropped.
    if (d.neededCount < sizeof d.neededAttribs) d.neededAttribs[d.neededCount++] = static_cast<uint8_t>(id);
}

// ---- Display-list compile helpers ----------------------------------------------

uint32_t ForwarderSlot(ElementProc proc) {
    // Searches the forwarder table backwards, from the function a descriptor holds to the slot it
    // belongs to. Slot 0 stands for not found, so a real match must have another number.
    for (const ImmForwarder& f : kImmForwarders)
        if (f.proc == dispCell(proc)) return f.slot;
    return 0;
}

void CompileElement(const VertexArrayDesc& d, int32_t index, uint32_t argument) {
    const uint32_t slot = ForwarderSlot(d.elementProc);
    if (!slot) return;  // an array without a form (nothing set yet)
    // The index is widened before the multiplication, which keeps a large index times stride out
    // of 32-bit overflow. Index 5 with a stride of 12 reads at byte 60.
    const auto* address = static_cast<const uint8_t*>(d.pointer) + ptrdiff_t(index) * d.effectiveStride;
    dlCompileElement(slot, argument, address);
}

// Stores a draw as glBegin, one dlArrayElement per vertex and glEnd, so the array data is read
// while the list is compiled. A null indices pointer selects consecutive elements starting at
// first, in which case type is not used.
void CompileRange(GLenum mode, uint32_t count, const GLenum type, const void* indices, GLint first) {
    // Compiled and run at once inside glBegin/glEnd, the draw is refused
    // (the guard raises that) and only stored: its glEnd would close the
    // open primitive.
    GLContext* c = gcCurrentContext();
    const GLenum listMode = c->listMode;
    const bool refused = listMode == GL_COMPILE_AND_EXECUTE && c->beginState == kBeginInside;
    dlRecordDrawGuard();
    if (refused) c->listMode = GL_COMPILE;
    dlBegin(mode);
    for (uint32_t i = 0; i < count; ++i)
        dlArrayElement(indices ? static_cast<GLint>(ReadIndex(type, indices, i)) : first + static_cast<GLint>(i));
    dlEnd();
    // Put back so that the rest of a compile-and-execute list is run again as well as stored.
    c->listMode = listMode;
}

}  // namespace

// ---- Execute forms -----------------------------------------------------------------

GLenum gcDrawArraysError(GLenum mode, GLint first, GLsizei count) {
    // Shared by the execute and compile forms; 0 means no error. A bad value outranks a bad mode,
    // so count -1 with an unknown mode reports GL_INVALID_VALUE.
    if (first < 0 || count < 0) return GL_INVALID_VALUE;
    return mode > GL_POLYGON ? GL_INVALID_ENUM : 0;
}

GLenum gcDrawElementsError(GLenum mode, GLsizei count, GLenum type) {
    // Same order as for glDrawArrays: the count first, then mode and type together.
    if (count < 0) return GL_INVALID_VALUE;
    return mode > GL_POLYGON || !ValidType(type) ? GL_INVALID_ENUM : 0;
}

namespace {

// One element of every enabled array through the immediate entry points the
// descriptors keep.
void IssueElement(const ClientArrayState& a, GLint index) {
    // Attributes are sent in a fixed order, with the stream-0 position last. Each goes through the
    // function its descriptor keeps, at pointer plus index times effectiveStride.
    const uint32_t on = a.enabledArrays;
    // Only a negative stride is refused, so an element may start at any
    // byte: one that is misaligned for its type is copied out before the
    // typed forms read it.
    alignas(8) uint8_t aligned[32 * sizeof(GLdouble)];
    // The copy buffer is shared by all attributes, so a returned address is good only until the
    // next call; each one is consumed before another is asked for.
    auto address = [&](uint32_t id) -> const void* {
        const VertexArrayDesc& d = a.arrayDescs[id];
        const uint8_t* at = static_cast<const uint8_t*>(d.pointer) + ptrdiff_t(index) * d.effectiveStride;
        // Types between GL_BYTE and GL_DOUBLE find their size in the table; others count as one
        // byte and are passed on where they lie.
        const uint32_t unit = d.type >= GL_BYTE && d.type <= GL_DOUBLE ? kBytesPerType[d.type - GL_BYTE] : 1;
        const size_t bytes = size_t{unit} * static_cast<uint32_t>(d.size);
        // Three GLfloats at an address ending in 2 fail the test, as 2 is not a multiple of 4, and
        // their 12 bytes are copied. The buffer holds 256 bytes; a larger element is passed on in
        // place.
        if (unit <= 1 || reinterpret_cast<uintptr_t>(at) % unit == 0 || bytes > sizeof aligned) return at;
        std::memcpy(aligned, at, bytes);
        return aligned;
    };
    // An enabled array that never got storage has no element to fetch: it
    // sends nothing, and no address is formed from its null pointer.
    auto one = [&](uint32_t id) {
        if (a.arrayDescs[id].pointer) a.arrayDescs[id].elementProc(address(id));
    };
    auto withArg = [&](uint32_t id, uint32_t argument) {
        if (!a.arrayDescs[id].pointer) return;
        // The descriptor has one function type for all attributes. Those sent this way take a
        // stream, unit, size or variant id before the address, so the pointer is cast to the
        // two-argument type before the call.
        reinterpret_cast<ElementProcWithArg>(dispCell(a.arrayDescs[id].elementProc))(argument, address(id));
    };
    // Only two streams have descriptors here, so a larger streamCount is cut to two.
    for (uint32_t s = 0; s < a.streamCount && s < 2; ++s)
        if (on & (kArrayBitNormal << s)) withArg(kArrayNormal0 + s, GL_VERTEX_STREAM0_KVL + s);
    if (on & kArrayBitColor) one(kArrayColor);
    for (uint32_t u = 0; u < kTextureUnits; ++u)
        if (on & (kArrayBitTexCoord << u)) withArg(kArrayTexCoord0 + u, GL_TEXTURE0 + u);
    if (on & kArrayBitEdgeFlag) one(kArrayEdgeFlag);
    if (on & kArrayBitFogCoord) one(kArrayFogCoord);
    if (on & kArrayBitSecondaryColor) one(kArraySecondaryColor);
    if (on & kArrayBitWeight) withArg(kArrayWeights, static_cast<uint32_t>(a.arrayDescs[kArrayWeights].size));
    // Starts at stream 1, because the position of stream 0 has to wait until the variants below
    // have been sent.
    for (uint32_t s = 1; s < a.streamCount && s < 2; ++s)
        if (on & (kArrayBitVertex << s)) withArg(kArrayVertex0 + s, GL_VERTEX_STREAM0_KVL + s);
    for (uint32_t v = 0; v < 32; ++v)
        if (a.enabledVariantArrays & (1u << v)) withArg(kArrayVariant0 + v, a.arrayDescs[kArrayVariant0 + v].variantId);
    // The stream-0 vertex comes last: it completes the vertex.
    if (on & kArrayBitVertex) one(kArrayVertex0);
}

}  // namespace

void gcArrayElement(GLint index) { IssueElement(gcCurrentContext()->arrays, index); }

// The end is exclusive: first 4 and end 7 send elements 4, 5 and 6, and an end at or below first
// sends nothing.
void gcArrayElementRange(const ClientArrayState* arrays, GLint first, GLint end) {
    if (!arrays) return;
    for (GLint i = first; i < end; ++i) IssueElement(*arrays, i);
}

void gcDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* c = gcCurrentContext();
    const Begin begin = BeginStep(c);
    if (begin == Begin::Stop) return;
    // The arguments are still unchecked at this point, so the back end receives the call just as
    // it was made, errors included. Only the call that ran the validation is passed on from here.
    if (begin == Begin::Validated && Generation(c) >= 2 && HardwareVertexPath(c))
        if (auto hw = BackendCell(c, kSlot_DrawArrays, &gcDrawArrays)) return hw(mode, first, count);
    if (const GLenum error = gcDrawArraysError(mode, first, count)) return gcSetError(error);
    // Tested after the error check, so a bad mode is reported even when there is nothing to draw.
    if (count == 0) return;
    // The first generation draws its hardware path element by element.
    if (Generation(c) == 1 && HardwareVertexPath(c)) return EmulateRange(c, mode, first, count);
    if (Emulating(c)) return EmulateRange(c, mode, first, count);
    ClientArrayState& a = c->arrays;
    // An unlocked draw loads just its own elements, so the first one sits at position 0 of the
    // batch whatever first is.
    if (!Locked(c)) {
        if (!LoadBatch(c, first, static_cast<uint32_t>(count))) return EmulateRange(c, mode, first, count);
        return DrawBatch(c, mode, 0, static_cast<uint32_t>(count));
    }
    // A lock at 100 with 50 elements covers 100 to 149. Drawing 10 elements from 120 ends at 129
    // and starts at batch position 20. The range is tested before the load, so a draw that leaves
    // the locked range is emulated without filling the batch.
    const int64_t last = int64_t{first} + count - 1;
    if (first < a.lockFirst || last > int64_t{a.lockFirst} + a.lockCount - 1 || !LoadLockedBatch(c))
        return EmulateRange(c, mode, first, count);
    DrawBatch(c, mode, static_cast<uint32_t>(first - a.lockFirst), static_cast<uint32_t>(count));
}

void gcDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    GLContext* c = gcCurrentContext();
    const Begin begin = BeginStep(c);
    if (begin == Begin::Stop) return;
    // Follows gcDrawArrays here: a draw that has just been validated goes to the back end before
    // its arguments are checked.
    if (begin == Begin::Validated && Generation(c) >= 2 && HardwareVertexPath(c))
        if (auto hw = BackendCell(c, kSlot_DrawElements, &gcDrawElements)) return hw(mode, count, type, indices);
    if (const GLenum error = gcDrawElementsError(mode, count, type)) return gcSetError(error);
    if (count == 0) return;
    DrawIndices(c, mode, count, type, indices);
}

void gcDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices) {
    GLContext* c = gcCurrentContext();
    if (BeginStep(c) == Begin::Stop) return;
    // Equal start and end are allowed and mean a range of one element. The value errors come
    // before the enum errors.
    if (count < 0 || end < start) return gcSetError(GL_INVALID_VALUE);
    if (mode > GL_POLYGON || !ValidType(type)) return gcSetError(GL_INVALID_ENUM);
    if (count == 0) return;
    DrawRangeIndices(c, mode, start, end, count, type, indices);
}

void gcDrawElementArrayKVL(GLenum mode, GLsizei count) {
    GLContext* c = gcCurrentContext();
    // Checked ahead of BeginStep, so a refused call leaves a pending validation pending.
    if (!ElementArrayEnabled(c)) return gcSetError(GL_INVALID_OPERATION);
    if (BeginStep(c) == Begin::Stop) return;
    if (count < 0) return gcSetError(GL_INVALID_VALUE);
    if (mode > GL_POLYGON) return gcSetError(GL_INVALID_ENUM);
    if (count == 0) return;
    const VertexArrayDesc& e = c->arrays.arrayDescs[kArrayElement];
    if (NoIndices(e)) return gcSetError(GL_INVALID_OPERATION);
    // Type and list come from the element array's descriptor; from here on the draw is the same as
    // glDrawElements.
    DrawIndices(c, mode, count, e.type, e.pointer);
}

void gcDrawRangeElementArrayKVL(GLenum mode, GLuint start, GLuint end, GLsizei count) {
    GLContext* c = gcCurrentContext();
    if (BeginStep(c) == Begin::Stop) return;
    // Without an element array the call becomes a plain array draw of elements 0 to count - 1. The
    // range is ignored, and mode and count are left for that entry to check.
    if (!ElementArrayEnabled(c)) {
        reinterpret_cast<Gl11Proc_DrawArrays>(c->immediateTable.cells[kSlot_DrawArrays])(mode, 0, count);
        return;
    }
    if (count < 0 || end < start) return gcSetError(GL_INVALID_VALUE);
    if (mode > GL_POLYGON) return gcSetError(GL_INVALID_ENUM);
    if (count == 0) return;
    const VertexArrayDesc& e = c->arrays.arrayDescs[kArrayElement];
    if (NoIndices(e)) return gcSetError(GL_INVALID_OPERATION);
    DrawRangeIndices(c, mode, start, end, count, e.type, e.pointer);
}

void gcMultiDrawArraysEXT(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
    GLContext* c = gcCurrentContext();
    if (primcount < 0) return gcSetError(GL_INVALID_VALUE);
    // An empty call ends before BeginStep, so it neither validates nor reports being inside
    // glBegin.
    if (primcount == 0) return;
    if (mode > GL_POLYGON) return gcSetError(GL_INVALID_ENUM);
    const Begin begin = BeginStep(c);
    if (begin == Begin::Stop) return;
    using Proc = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
    if (begin == Begin::Validated)
        if (auto hw = BackendCell<Proc>(c, kSlotMultiDrawArrays, &gcMultiDrawArraysEXT))
            return hw(mode, first, count, primcount);
    // The cell is read after BeginStep, so a function the validation installed is the one used.
    // Each part then passes through that entry's own checks, and parts with a count of zero or
    // less are passed over.
    auto draw = reinterpret_cast<Gl11Proc_DrawArrays>(c->immediateTable.cells[kSlot_DrawArrays]);
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) draw(mode, first[i], count[i]);
}

void gcMultiDrawElementsEXT(GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,
                            GLsizei primcount) {
    GLContext* c = gcCurrentContext();
    if (primcount < 0) return gcSetError(GL_INVALID_VALUE);
    if (primcount == 0) return;
    // Mode and type apply to all parts, so they are checked once here, before any part is drawn.
    if (mode > GL_POLYGON || !ValidType(type)) return gcSetError(GL_INVALID_ENUM);
    const Begin begin = BeginStep(c);
    if (begin == Begin::Stop) return;
    using Proc = void (*)(GLenum, const GLsizei*, GLenum, const GLvoid* const*, GLsizei);
    if (begin == Begin::Validated)
        if (auto hw = BackendCell<Proc>(c, kSlotMultiDrawElements, &gcMultiDrawElementsEXT))
            return hw(mode, count, type, indices, primcount);
    // As in gcMultiDrawArraysEXT, the cell is read only after the validation has run.
    auto draw = reinterpret_cast<Gl11Proc_DrawElements>(c->immediateTable.cells[kSlot_DrawElements]);
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) draw(mode, count[i], type, indices[i]);
}

// ---- Validation steps ---------------------------------------------------------------

void gcComputeNeededAttributes(GLContext* c) {
    // Lists the attributes the current state reads, builds their mask and then binds the sources.
    // Both list and mask must be complete before the binders run, because BindCommon uses the mask
    // to decide which arrays are live.
    const GcState& g = c->gl;
    const uint32_t flags = g.enables, flags2 = g.en.enableFlags2;
    ClientArrayState& a = c->arrays;
    GcDrawState& d = c->draw;
    const bool lighting = flags & kEnableLighting;
    // With colour material under lighting each vertex's colour changes the material, so vertices
    // must go through the entry points one at a time; vertex programs and shaders are sent the
    // same way.
    const bool emulate = (lighting && (flags & kEnableColorMaterial)) ||
                         (flags2 & (kEnable2VertexProgram | kEnable2VertexShader));
    if (emulate) a.arrayFlags |= ARRAY_FLAG_EMULATE;
    else a.arrayFlags &= ~ARRAY_FLAG_EMULATE;

    // Lighting computes both colours itself, so neither the primary nor the secondary one is
    // fetched while it is on.
    const bool secondary = !lighting && ((flags & kEnableColorSum) ||
                                         (flags2 & (kEnable2TextureEnv | kEnable2FragmentLitColors)));
    const bool fogCoord = (flags & kEnableFog) && g.fog.coordSource == GL_FOG_COORDINATE_EXT;
    const bool blending = flags & kEnableVertexBlend;
    const uint32_t units = c->limits.maxTextureUnits < kTextureUnits ? c->limits.maxTextureUnits : kTextureUnits;
    d.neededCount = 0;
    if (g.renderMode == GL_FEEDBACK) {
        // Feedback reports every attribute, whatever the texture enables say.
        AddNeeded(d, kArrayVertex0);
        AddNeeded(d, kArrayNormal0);
        if (!lighting) AddNeeded(d, kArrayColor);
        if (secondary) AddNeeded(d, kArraySecondaryColor);
        if (fogCoord) AddNeeded(d, kArrayFogCoord);
        if (blending) {
            AddNeeded(d, kArrayVertex1);
            AddNeeded(d, kArrayNormal1);
            AddNeeded(d, kArrayWeights);
        }
        for (uint32_t u = 0; u < units; ++u) AddNeeded(d, kArrayTexCoord0 + u);
    } else {
        AddNeeded(d, kArrayVertex0);
        if (!lighting) AddNeeded(d, kArrayColor);
        if (secondary) AddNeeded(d, kArraySecondaryColor);
        if (fogCoord) AddNeeded(d, kArrayFogCoord);
        if (blending) {
            AddNeeded(d, kArrayVertex1);
            AddNeeded(d, kArrayWeights);
        }
        // The source of the mask is chosen in order: fragment program, then fragment shader, then
        // the texture enables. With units 0 and 2 enabled the mask is 101 in binary, and two
        // coordinate sets are added.
        uint32_t unitMask = 0;
        if (flags2 & kEnable2FragmentProgram) unitMask = progFragmentProgramUnitMask(c);
        else if (flags2 & kEnable2FragmentShader) unitMask = progFragmentShaderUnitMask(c);
        else
            for (uint32_t u = 0; u < units; ++u)
                if (g.en.textureEnables[u] & kTexEnableTargets) unitMask |= 1u << u;
        // The loop stops at the unit limit, so bits a program sets above it are left out.
        for (uint32_t u = 0; u < units; ++u)
            if (unitMask & (1u << u)) AddNeeded(d, kArrayTexCoord0 + u);
        // Texture generation from normals is not built yet: only lighting needs them.
        if (lighting) {
            AddNeeded(d, kArrayNormal0);
            if (blending) AddNeeded(d, kArrayNormal1);
        }
    }
    // Each id is used as a bit number, so the ids in the list must stay below 32.
    d.neededAttribMask = 0;
    for (uint32_t i = 0; i < d.neededCount; ++i) d.neededAttribMask |= 1u << d.neededAttribs[i];

    // Edge flags matter only when polygons are drawn as lines or points, and they are not among
    // the needed attributes a batch fetches, so such draws are emulated. The flag was set or
    // cleared above; this can only add it.
    if ((g.polygon.frontMode != GL_FILL || g.polygon.backMode != GL_FILL) && (a.enabledArrays & kArrayBitEdgeFlag))
        a.arrayFlags |= ARRAY_FLAG_EMULATE;
    if (blending) gcBindArraySourcesBlend(c);
    else gcBindArraySources(c);
}

void gcBindArraySources(GLContext* c) {
    ClientArrayState& a = c->arrays;
    const uint32_t live = BindCommon(c);
    c->sw.batch.transformIndex = ArrayTransformIndex(c);

    c->draw.arrayFetchRange = &gcFetchArrayRange;
    constexpr uint32_t kSetA = kArrayBitVertex | kArrayBitTexCoord | kArrayBitColor;
    constexpr uint32_t kSetB = kSetA | (kArrayBitTexCoord << 1);
    // The fast fetch needs live arrays whose formats are all fast and which are exactly one of the
    // two sets. Position, colour and unit 0 pick set A, and unit 1 added picks set B; position and
    // colour alone stay with the generic fetch.
    if (!a.enabledVariantArrays && (live & a.fastFormatArrays) == live) {
        if (live == kSetA) c->draw.arrayFetchRange = &FetchFast<false>;
        if (live == kSetB) c->draw.arrayFetchRange = &FetchFast<true>;
    }
    FinishBinding(c);
}

void gcBindArraySourcesBlend(GLContext* c) {
    const uint32_t live = BindCommon(c);
    // The second stream and the weights are bound only here. The fast sets do not contain them, so
    // this binder stays with the generic range fetch.
    for (uint32_t id : {uint32_t{kArrayVertex1}, uint32_t{kArrayNormal1}, uint32_t{kArrayWeights}}) BindOne(c, id, live);
    c->draw.arrayFetchRange = &gcFetchArrayRange;
    FinishBinding(c);
}

void gcArrayFlagsFixup(GLContext* c) {
    uint32_t& flags = c->arrays.arrayFlags;
    // Once the locked range has been loaded, this sends the draws to emulation. The flag holds
    // until gcComputeNeededAttributes works it out again.
    if ((flags & ARRAY_FLAG_LOCKED) && !(flags & ARRAY_FLAG_LOCK_STALE)) flags |= ARRAY_FLAG_EMULATE;
}

void gcFetchArrayRange(GLContext* c, uint32_t dest, int32_t first, int32_t count) {
    GcDrawState& d = c->draw;
    // The blend count and GL_WEIGHT_SUM_UNITY_ARB change without re-binding
    // the arrays: the weight fetch takes the ones in force at each draw.
    d.fetch.weightSumUnity = (c->gl.enables & kEnableWeightSumUnity) != 0;
    d.fetch.activeVertexUnits = c->transform.activeVertexUnits;
    // dest counts whole vertices. Each attribute is fetched for the entire range before the next
    // one begins, and its descriptor gives the place inside the vertex.
    auto* vertex = reinterpret_cast<uint8_t*>(c->sw.batch.vertices + dest);
    for (uint32_t i = 0; i < d.neededCount; ++i) {
        const VertexArrayDesc& desc = c->arrays.arrayDescs[d.neededAttribs[i]];
        // A disabled position has nothing to repeat; the draw emulates then.
        if (desc.rangeFetchProc && desc.activeProc) desc.rangeFetchProc(&d.fetch, &desc, vertex, first, count);
    }
}

void gcInitDrawState(GLContext* c) {
    c->draw = GcDrawState{};
    // FillBatch calls this pointer without a null test, so it needs a value even before the first
    // binding.
    c->draw.arrayFetchRange = &gcFetchArrayRange;
    swInitVertexBatch(c);
}

void gcFreeDrawState(GLContext* c) { swFreeVertexBatch(c); }

// ---- Display-list compile forms --------------------------------------------------

void dlArrayElement(GLint index) {
    // Compiles one element in the order IssueElement sends it and with the same extra arguments,
    // so a replayed list sets the attributes as a direct call would.
    GLContext* c = gcCurrentContext();
    const ClientArrayState& a = c->arrays;
    const uint32_t on = a.enabledArrays;
    for (uint32_t s = 0; s < a.streamCount && s < 2; ++s)
        if (on & (kArrayBitNormal << s)) CompileElement(a.arrayDescs[kArrayNormal0 + s], index, GL_VERTEX_STREAM0_KVL + s);
    if (on & kArrayBitColor) CompileElement(a.arrayDescs[kArrayColor], index, 0);
    for (uint32_t u = 0; u < kTextureUnits; ++u)
        if (on & (kArrayBitTexCoord << u)) CompileElement(a.arrayDescs[kArrayTexCoord0 + u], index, GL_TEXTURE0 + u);
    if (on & kArrayBitEdgeFlag) CompileElement(a.arrayDescs[kArrayEdgeFlag], index, 0);
    if (on & kArrayBitFogCoord) CompileElement(a.arrayDescs[kArrayFogCoord], index, 0);
    if (on & kArrayBitSecondaryColor) CompileElement(a.arrayDescs[kArraySecondaryColor], index, 0);
    if (on & kArrayBitWeight)
        CompileElement(a.arrayDescs[kArrayWeights], index, static_cast<uint32_t>(a.arrayDescs[kArrayWeights].size));
    for (uint32_t s = 1; s < a.streamCount && s < 2; ++s)
        if (on & (kArrayBitVertex << s)) CompileElement(a.arrayDescs[kArrayVertex0 + s], index, GL_VERTEX_STREAM0_KVL + s);
    for (uint32_t v = 0; v < 32; ++v)
        if (a.enabledVariantArrays & (1u << v))
            CompileElement(a.arrayDescs[kArrayVariant0 + v], index, a.arrayDescs[kArrayVariant0 + v].variantId);
    // Last for the same reason as in IssueElement: the position completes the vertex, so the other
    // attributes must be stored ahead of it.
    if (on & kArrayBitVertex) CompileElement(a.arrayDescs[kArrayVertex0], index, 0);
}

void dlDrawArrays(GLenum mode, GLint first, GLsizei count) {
    // The compile forms hand their errors to dlRecordError instead of raising them directly. A
    // count of zero passes the check and compiles an empty begin and end pair.
    if (const GLenum error = gcDrawArraysError(mode, first, count)) return dlRecordError(error);
    CompileRange(mode, static_cast<uint32_t>(count), 0, nullptr, first);
}

void dlDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    if (const GLenum error = gcDrawElementsError(mode, count, type)) return dlRecordError(error);
    CompileRange(mode, static_cast<uint32_t>(count), type, indices, 0);
}

void dlDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices) {
    // The range is checked only for its order; the indices are compiled as they are, without
    // comparing them with start and end.
    if (end < start) return dlRecordError(GL_INVALID_VALUE);
    dlDrawElements(mode, count, type, indices);
}

void dlDrawElementArrayKVL(GLenum mode, GLsizei count) {
    GLContext* c = gcCurrentContext();
    if (count < 0) return dlRecordError(GL_INVALID_VALUE);
    if (mode > GL_POLYGON) return dlRecordError(GL_INVALID_ENUM);
    // With no element array enabled, elements 0 to count - 1 are compiled in sequence.
    if (!ElementArrayEnabled(c)) return CompileRange(mode, static_cast<uint32_t>(count), 0, nullptr, 0);
    const VertexArrayDesc& e = c->arrays.arrayDescs[kArrayElement];
    if (!ValidType(e.type)) return dlRecordError(GL_INVALID_ENUM);
    // A null list must not reach CompileRange, which would take it as a request for consecutive
    // elements.
    if (count == 0 || !e.pointer) return;
    CompileRange(mode, static_cast<uint32_t>(count), e.type, e.pointer, 0);
}

void dlDrawRangeElementArrayKVL(GLenum mode, GLuint start, GLuint end, GLsizei count) {
    if (end < start) return dlRecordError(GL_INVALID_VALUE);
    dlDrawElementArrayKVL(mode, count);
}

void dlMultiDrawArraysEXT(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
    if (mode > GL_POLYGON) return dlRecordError(GL_INVALID_ENUM);
    for (GLsizei i = 0; i < primcount; ++i) {
        // Each part is checked just before it is compiled, so the parts ahead of a bad one stay in
        // the list and those after it are left out. Counts of 3, -1 and 4 compile the first part
        // only.
        if (first[i] < 0 || count[i] < 0) return dlRecordError(GL_INVALID_VALUE);
        CompileRange(mode, static_cast<uint32_t>(count[i]), 0, nullptr, first[i]);
    }
}

void dlMultiDrawElementsEXT(GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,
                            GLsizei primcount) {
    // Checked once for all parts, before anything is compiled; the loop then passes over parts
    // with a count of zero or less.
    if (mode > GL_POLYGON || !ValidType(type)) return dlRecordError(GL_INVALID_ENUM);
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) CompileRange(mode, static_cast<uint32_t>(count[i]), type, indices[i], 0);
}

// ---- Tables ------------------------------------------------------------------------

void gcFillDrawDispatch(DispatchTable& t) {
    // The EXT names share the functions of the core entries, so both slots must be changed
    // together.
    t.cells[kSlot_ArrayElement] = t.cells[kSlotArrayElementEXT] = dispCell(&gcArrayElement);
    t.cells[kSlot_DrawArrays] = t.cells[kSlotDrawArraysEXT] = dispCell(&gcDrawArrays);
    t.cells[kSlot_DrawElements] = dispCell(&gcDrawElements);
    t.cells[kSlotDrawRangeElements] = dispCell(&gcDrawRangeElements);
    t.cells[kSlotMultiDrawArrays] = dispCell(&gcMultiDrawArraysEXT);
    t.cells[kSlotMultiDrawElements] = dispCell(&gcMultiDrawElementsEXT);
    t.cells[kSlotDrawElementArrayKVL] = dispCell(&gcDrawElementArrayKVL);
    t.cells[kSlotDrawRangeElementArrayKVL] = dispCell(&gcDrawRangeElementArrayKVL);
}

void gcFillDrawCompileDispatch(DispatchTable& t) {
    // The compile table also receives glBegin and glEnd, which gcFillDrawDispatch leaves alone, so
    // that vertices sent one at a time are recorded too.
    t.cells[kSlot_Begin] = dispCell(&dlBegin);
    t.cells[kSlot_End] = dispCell(&dlEnd);
    t.cells[kSlot_ArrayElement] = t.cells[kSlotArrayElementEXT] = dispCell(&dlArrayElement);
    t.cells[kSlot_DrawArrays] = t.cells[kSlotDrawArraysEXT] = dispCell(&dlDrawArrays);
    t.cells[kSlot_DrawElements] = dispCell(&dlDrawElements);
    t.cells[kSlotDrawRangeElements] = dispCell(&dlDrawRangeElements);
    t.cells[kSlotMultiDrawArrays] = dispCell(&dlMultiDrawArraysEXT);
    t.cells[kSlotMultiDrawElements] = dispCell(&dlMultiDrawElementsEXT);
    t.cells[kSlotDrawElementArrayKVL] = dispCell(&dlDrawElementArrayKVL);
    t.cells[kSlotDrawRangeElementArrayKVL] = dispCell(&dlDrawRangeElementArrayKVL);
}
