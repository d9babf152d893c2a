// The program front ends' set-up and teardown as the test build links them:
// each call is logged with the context it was made for; the variant setter
// logs the values it is handed; the vertex-program executor is a scripted
// program whose runs are logged.
#include "opengl/tests/recording_programs.h"

#include <cstring>

#include "opengl/programs/programs.h"
#include "opengl/programs/vertex_executor.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/transform.h"
#include "opengl/tests/neighbour_calls.h"

namespace {
VariantLog g_variants;
}  // namespace

VariantLog& progVariantLog() { return g_variants; }

// No vertex-shader symbol exists in the test build either.
uint32_t progSymbolElementCount(const GLContext*, uint32_t) { return 0; }
// The first kCapacity calls keep their values; later ones are only counted, so a reader must limit
// its index to the capacity as well as to count.
void progVariantfvEXT(uint32_t id, const float* values) {
    if (g_variants.count < VariantLog::kCapacity) {
        VariantCall& call = g_variants.calls[g_variants.count];
        call.id = id;
        // The size comes from the log's array, so the caller's values must be at least that long.
        std::memcpy(call.values, values, sizeof call.values);
    }
    ++g_variants.count;
}

void progInitVertexShaderState(GLContext* context) { neighbourCalls().add(context, "progInitVertexShaderState"); }
void progFreeVertexShaderState(GLContext* context) { neighbourCalls().add(context, "progFreeVertexShaderState"); }
void progBeginFragmentShader(GLContext* context) { neighbourCalls().add(context, "progBeginFragmentShader"); }
void progEndFragmentShader(GLContext* context) { neighbourCalls().add(context, "progEndFragmentShader"); }

namespace {

VertexExecutorLog g_executor;

// Copies the inputs by value because the script then writes into the same vertex. The slot pointer
// only identifies the vertex; what it points to goes on changing.
ProgramRunVertex Snapshot(const SwVertex& v) {
    ProgramRunVertex r{};
    r.slot = &v;
    r.flags = v.flags;
    std::memcpy(r.object, v.object, sizeof r.object);
    std::memcpy(r.color, v.color, sizeof r.color);
    std::memcpy(r.secondaryColor, v.secondaryColor, sizeof r.secondaryColor);
    std::memcpy(r.normal, v.normal, sizeof r.normal);
    r.fogCoord = v.fogCoord;
    std::memcpy(r.texCoord, v.texCoord, sizeof r.texCoord);
    std::memcpy(r.weights, v.weights, sizeof r.weights);
    r.sideWords = v.sideStorageWords;
    r.side0 = v.sideStorage && v.sideStorageWords > 0 ? v.sideStorage[0] : 0;
    return r;
}

// The default script: the object position becomes the clip position and the front colour is
// repeated on the back. The returned bits tell the batch loop which colours are now valid.
uint32_t PassThrough(GLContext*, SwVertex* v) {
    std::memcpy(v->clip, v->object, sizeof v->clip);
    std::memcpy(v->backColor, v->color, sizeof v->backColor);
    return kSwValidFrontColor | kSwValidBackColor;
}

// Sums and differences in double; a NaN sets no bit.
uint32_t Codes(const float* p) {
    // Each plane is tested by sign: x = 2, w = 1 gives w - x = -1 and sets 0x20000, while x = w
    // gives 0 and counts as inside. With w = -1 and x = 0 both x bits are set.
    const double x = p[0], y = p[1], z = p[2], w = p[3];
    uint32_t code = 0;
    if (w - x < 0.0) code |= 0x20000;
    if (w + x < 0.0) code |= 0x10000;
    if (w - y < 0.0) code |= 0x80000;
    if (w + y < 0.0) code |= 0x40000;
    if (w - z < 0.0) code |= 0x200000;
    if (w + z < 0.0) code |= 0x100000;
    return code;
}

}  // namespace

VertexExecutorLog& progVertexExecutorLog() { return g_executor; }

void swRunVertexProgramBatch(GLContext* context, SwVertexBatch* batch) {
    ProgramRun run{context, batch->firstUnprocessed, batch->unprocessedCount, {}};
    const ProgramScript script = g_executor.script ? g_executor.script : &PassThrough;
    for (uint32_t i = batch->firstUnprocessed; i < batch->firstUnprocessed + batch->unprocessedCount; ++i) {
        SwVertex& v = batch->vertices[i];
        // The snapshot must come before the script, or the log would show outputs in place of
        // inputs.
        run.vertices.push_back(Snapshot(v));
        const uint32_t written = script(context, &v);
        const uint32_t codes = Codes(v.clip);
        v.flags |= codes | kSwValidClip | written;
        // Projection runs after the script has left its clip position, and only when the context
        // asks for window coordinates.
        if (context->sw.vertexNeeds & kSwValidWindow) swProjectVertex(context, &v);
        // The loop only accumulates, so the starting values of both words come from the caller. A
        // bit left in clipAnd means each vertex was outside that plane.
        batch->clipOr |= codes;
        batch->clipAnd &= codes;
    }
    g_executor.runs.push_back(std::move(run));
}

void swPrepareProgramVertices(GLContext* context) {
    ++g_executor.prepares;
    const int32_t words = g_executor.sideWords;
    SwVertexBatch& b = context->sw.batch;
    if (words <= 0 || !b.vertices) return;
    for (uint32_t i = 0; i < b.capacity; ++i) {
        SwVertex& v = b.vertices[i];
        // Storage of the right size is kept with its contents, so repeated prepares do not
        // reallocate or lose captured words.
        if (v.sideStorage && v.sideStorageWords == words) continue;
        if (v.sideStorage) context->ws.free(v.sideStorage);
        v.sideStorage = static_cast<uint32_t*>(context->ws.alloc(static_cast<size_t>(words), sizeof(uint32_t)));
        // A failed allocation leaves a null pointer with zero words, the state that Snapshot and
        // progSwLoadVertexInputs check for before touching the storage.
        v.sideStorageWords = v.sideStorage ? words : 0;
        v.sideStorageBytes = v.sideStorageWords * 4;
    }
}

void progSwLoadVertexInputs(GLContext*, SwVertex* vertex) {
    ++g_executor.captures;
    // Stamps the running capture number, starting at 1, into the first side word. Snapshot later
    // copies it to side0, so a test can match a vertex in a run to its capture: the third capture
    // shows as 3.
    if (vertex->sideStorage && vertex->sideStorageWords > 0) vertex->sideStorage[0] = g_executor.captures;
}
