/*
 * Classifies an axis-aligned box against the clip volume by taking its eight corners through the
 * combined matrix and comparing clip x, y and z with -w and w. The answer is outside only when a
 * single plane rejects all eight corners. A box that misses the volume without such a plane is
 * still reported as straddling, so the test errs towards drawing. The scalar and SSE forms follow
 * the same rules, and hwSelectBoxTest picks between them from the CPU feature bits.
 */
#include "opengl/hw/box_test.h"

#include <xmmintrin.h>

#include <initializer_list>

#include "opengl/shell/blockcopy.h"
#include "opengl/shell/glcontext.h"

namespace {

// Column-major, translation in elements 12 to 14. The product is read as it stands, so it must be
// current before a test.
const float* CombinedMatrix(const GLContext* c) { return c->transform.modelviewStacks[0].top->combined.m; }

// Four corners left and four right give a nonzero `any` but a zero `all`: straddling.
uint32_t Classify(uint32_t any, uint32_t all) {
    if (!(any & kHwClipAll)) return kHwBoxInside;
    return (all & kHwClipAll) ? kHwBoxOutside : kHwBoxStraddling;
}

}  // namespace

uint32_t hwTestBoundingBox(const GLContext* context, const HwBox* box) {
    const float* m = CombinedMatrix(context);
    uint32_t any = 0, all = ~0u;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        // Corner 5 (binary 101) is max x, min y, max z.
        const float x = (corner & 1) ? box->max[0] : box->min[0];
        const float y = (corner & 2) ? box->max[1] : box->min[1];
        const float z = (corner & 4) ? box->max[2] : box->min[2];
        // The same order of operations as the packed form, so both round alike.
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
        const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
        uint32_t bits = 0;
        // The comparisons are strict, so a corner exactly on a plane counts as inside. With w =
        // -1, x = 0 sets both left and right.
        if (cx < -w) bits |= kHwClipLeft;
        if (cx > w) bits |= kHwClipRight;
        if (cy < -w) bits |= kHwClipBottom;
        if (cy > w) bits |= kHwClipTop;
        if (cz < -w) bits |= kHwClipNear;
        if (cz > w) bits |= kHwClipFar;
        any |= bits;
        all &= bits;
    }
    return Classify(any, all);
}

// Four corners a pass: the near face (zmin), then the far face (zmax).
uint32_t hwTestBoundingBoxSse(const GLContext* context, const HwBox* box) {
    const float* m = CombinedMatrix(context);
    const __m128 xs = _mm_setr_ps(box->min[0], box->max[0], box->min[0], box->max[0]);
    const __m128 ys = _mm_setr_ps(box->min[1], box->min[1], box->max[1], box->max[1]);
    const __m128 sign = _mm_set1_ps(-0.0f);
    // One lane mask per plane, ANDed over both faces: 0xF then 0x3 leaves 0x3, so that plane does
    // not reject the box.
    int outside[6] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    int any = 0;
    for (const float z : {box->min[2], box->max[2]}) {
        const __m128 zs = _mm_set1_ps(z);
        __m128 clip[4];
        for (int row = 0; row < 4; ++row) {
            __m128 sum = _mm_mul_ps(_mm_set1_ps(m[row]), xs);
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(m[4 + row]), ys));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(m[8 + row]), zs));
            clip[row] = _mm_add_ps(sum, _mm_set1_ps(m[12 + row]));
        }
        const __m128 w = clip[3];
        const __m128 negW = _mm_xor_ps(w, sign);
        for (int axis = 0; axis < 3; ++axis) {
            const int below = _mm_movemask_ps(_mm_cmplt_ps(clip[axis], negW));
            const int above = _mm_movemask_ps(_mm_cmpgt_ps(clip[axis], w));
            outside[2 * axis] &= below;
            outside[2 * axis + 1] &= above;
            any |= below | above;
        }
    }
    if (!any) return kHwBoxInside;
    for (const int plane : outside)
        if (plane == 0xF) return kHwBoxOutside;
    return kHwBoxStraddling;
}

HwBoxTestProc hwSelectBoxTest(uint32_t cpuFeatures) {
    return (cpuFeatures & kCpuSse) ? &hwTestBoundingBoxSse : &hwTestBoundingBox;
}
