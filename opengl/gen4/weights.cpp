#include "opengl/gen4/weights.h"

#include "opengl/core/color_forms.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/dispatch/cell.h"

namespace {

// A size no context accepts reaches the float form without weights: it
// raises the error there and nothing is read.
template <typename T>
void Normalised(GLint size, const T* weights) {
    if (size < 0 || static_cast<uint32_t>(size) > kMatrixVertexUnits || !weights) return gcWeightfvARB(size, nullptr);
    GLfloat converted[kMatrixVertexUnits];
    for (GLint i = 0; i < size; ++i) converted[i] = gccolor::ToColor(weights[i]);
    gcWeightfvARB(size, converted);
}

}  // namespace

void gen4WeightubvARB(GLint size, const GLubyte* weights) { Normalised(size, weights); }
void gen4WeightusvARB(GLint size, const GLushort* weights) { Normalised(size, weights); }

void gen4FillWeightDispatch(DispatchTable& table) {
    table.cells[kSlot_WeightubvARB] = dispCell(&gen4WeightubvARB);
    table.cells[kSlot_WeightusvARB] = dispCell(&gen4WeightusvARB);
}
