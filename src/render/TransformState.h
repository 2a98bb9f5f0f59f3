// The transform state of all drawing: view, projection and world matrices and the two
// derived ones. A change flushes the batch, goes at once to the current game shader
// and marks the built-in shaders' matrix constants.
#pragma once

#include "Matrix44.h"

#include <cstdint>

constexpr int32_t kMatrixView = 0;
constexpr int32_t kMatrixProjection = 1;
constexpr int32_t kMatrixWorld = 2;
constexpr int32_t kMatrixWorldView = 3;
constexpr int32_t kMatrixWorldViewProjection = 4;
constexpr int32_t kMatrixSlots = 5;

void GR_SetMatrix(int32_t type, const Matrix44& matrix);
// Null leaves a matrix as it is.
void GR_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
void GR_GetMatrix(int32_t type, Matrix44* out);
const Matrix44* GR_Matrices();
// Back to identities (start-up, tests).
void GR_ResetMatrices();

// The current game shader's engine matrix uniform: the shader registry installs it;
// it gets the five matrices in slot order after every change.
using MatrixUniformSender = void (*)(const Matrix44 matrices[kMatrixSlots]);
void GR_SetMatrixUniformSender(MatrixUniformSender sender);

// Always 1: the back end's fog set-up asks it.
int32_t GR_D3D_GetFogMode();
