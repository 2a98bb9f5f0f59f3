// The matrix_*, frustum_* and matrix_stack_* built-ins, and draw_flush.
#pragma once

#include <cstdint>

struct ScriptValue;

// Always registered: matrix_* and frustum_*, then draw_texture_flush and draw_flush.
void RegisterMatrixBuiltins();
void RegisterDrawFlushBuiltins();
// Second-format games: matrix_stack_* (the stack's base becomes the identity).
void RegisterMatrixStackBuiltins();
// The stack's depth (tests).
int32_t MatrixStack_Depth();
// The result becomes an array of count numbers.
void Matrix_ReturnNumbers(ScriptValue* result, const float* values, int32_t count);
void Matrix_ReturnReals(ScriptValue* result, const double* values, int32_t count);
