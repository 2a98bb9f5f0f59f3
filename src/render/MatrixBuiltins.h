// The matrix_*, frustum_* and matrix_stack_* built-ins, and draw_flush.
#include <cstdint>
#pragma once

// Always registered: matrix_* and frustum_*; draw_flush after draw_texture_flush.
void RegisterMatrixBuiltins();
void RegisterDrawFlushBuiltins();
// Second-format games: matrix_stack_* (the stack's base becomes the identity).
void RegisterMatrixStackBuiltins();
// The stack's depth (tests).
int32_t MatrixStack_Depth();
